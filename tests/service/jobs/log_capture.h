#pragma once

// Sends the process logger's lines to a temp file for the life of the object.

#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tavlib/common/log/logger.h"

namespace service::jobs::testing {

class LogCapture {
 public:
  LogCapture() : path_(dir_ / "log.txt") {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    saved_ = tavlib::common::log::Logger.Output();
    tavlib::common::log::Logger.SetOutput(fd_);
  }
  ~LogCapture() {
    tavlib::common::log::Logger.SetOutput(saved_);
    ::close(fd_);
  }

  std::string Text() const { return support::ReadFile(path_); }

  // The message field of every line (the fourth tab-separated field), for
  // the level given; stack lines after errors are left out.
  std::vector<std::string> Messages(const std::string& level) const {
    std::vector<std::string> out;
    std::istringstream in(Text());
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      size_t start = 0;
      for (size_t tab; (tab = line.find('\t', start)) != std::string::npos && f.size() < 3; start = tab + 1) {
        f.push_back(line.substr(start, tab - start));
      }
      if (f.size() == 3 && f[1] == level) out.push_back(line.substr(start));
    }
    return out;
  }

 private:
  support::TempDir dir_;
  std::string path_;
  int fd_ = -1;
  int saved_ = 1;
};

}  // namespace service::jobs::testing
