#pragma once

#include <memory>
#include <string>

#include "tavlib/common/utils/status.h"

namespace service::work_log {

// A new private file in the system temp folder (its owner's only),
// removed when this goes out of scope whatever happened in between. Whoever
// opens it by name must close it before that.
class TempFile {
 public:
  static tavlib::common::utils::Result<std::unique_ptr<TempFile>> Create();
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  // The folder the file is in.
  const std::string& dir() const { return dir_; }

 private:
  TempFile(std::string path, std::string dir);
  std::string path_;
  std::string dir_;
};

}  // namespace service::work_log
