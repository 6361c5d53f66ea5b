/*
 * Ties a temp file to an object's lifetime: Create makes the file through the platform layer, and
 * destroying the returned object removes it, ignoring a failed removal.
 */
#include "service/work_log/temp_file.h"

#include "platform/files.h"

namespace service::work_log {

using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

Result<std::unique_ptr<TempFile>> TempFile::Create() {
  Result<platform::TempFileName> made = platform::CreateTempFile("quellin-log-");
  if (!made.ok()) return made.status();
  // The constructor is private, which std::make_unique could not reach, hence the plain new.
  return std::unique_ptr<TempFile>(new TempFile(std::move(made->path), std::move(made->folder)));
}

TempFile::TempFile(std::string path, std::string dir) : path_(std::move(path)), dir_(std::move(dir)) {}

TempFile::~TempFile() { (void)platform::RemoveFile(path_); }

}  // namespace service::work_log
