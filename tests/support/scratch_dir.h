#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/files.h"

// For tests built for Linux and for Windows (run under Wine): a fresh folder
// in the system temp folder made with the platform file layer, removed with
// its contents, and whole-file helpers on the same layer. Nothing of the
// POSIX-only test support. Header-only: the test links the platform layer.
namespace support {

inline std::filesystem::path NativePath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

class ScratchDir {
 public:
  ScratchDir() {
    auto made = platform::CreateTempFile("quellin-test-");
    if (!made.ok() || !platform::RemoveFile(made->path).ok() || !platform::MakeFolder(made->path).ok()) {
      ADD_FAILURE() << "no temp folder";
      return;
    }
    path_ = made->path;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(NativePath(path_), ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadWhole(const std::string& path) {
  auto bytes = platform::ReadWholeFile(path);
  return bytes.ok() ? *bytes : std::string("<unreadable>");
}

inline void WriteWhole(const std::string& path, const std::string& content) {
  auto out = platform::OutputFile::Open(path);
  ASSERT_TRUE(out.ok()) << out.status().message();
  ASSERT_TRUE(out->Write(content).ok());
  ASSERT_TRUE(out->Close().ok());
}

}  // namespace support
