/*
 * Makes an empty, uniquely named file in the temp folder for others to open by name, and deletes
 * it with its owning object.
 */
#include "service/quellin_log_manage/temp_file.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace service::quellin_log_manage {

using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

Result<std::unique_ptr<TempFile>> TempFile::Create() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  std::string pattern = (dir / "quellin-log-XXXXXX").string();
  // Replaces the X's in place, so `pattern` then holds the real path.
  int fd = mkstemp(pattern.data());
  if (fd < 0) return Status::Error("mkstemp failed");
  close(fd);  // the writers open the file by name
  return std::unique_ptr<TempFile>(new TempFile(std::move(pattern), dir.string()));
}

TempFile::TempFile(std::string path, std::string dir) : path_(std::move(path)), dir_(std::move(dir)) {}

TempFile::~TempFile() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, as a destructor needs.
  std::filesystem::remove(path_, ec);
}

}  // namespace service::quellin_log_manage
