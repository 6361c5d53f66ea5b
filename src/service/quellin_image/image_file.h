#pragma once

#include <string>
#include <string_view>

#include "tavlib/common/utils/status.h"

// The file-system steps behind storing a snapshot, one per operating system.
namespace service::quellin_image {

// True unless a status query of `path` reports that it does not exist; any
// other failure of the query counts as existing.
bool IsFileExist(const std::string& path);

// Creates one folder level with full access for everybody (less the umask).
// The parent is made durable too, so the new entry survives a power cut.
tavlib::common::utils::Status MakeDayFolder(const std::string& path);

enum class CreateOutcome { kWritten, kTaken, kFailed };

// Creates `path` exclusively (never replacing a file) with read and write
// access for everybody (less the umask), writes all of `bytes` and flushes
// the file and its folder entry to the disk before returning kWritten.
// kTaken when the name already exists; on kFailed `error` gets the cause and
// nothing is left behind.
CreateOutcome CreateFileExclusive(const std::string& path, std::string_view bytes, std::string* error);

}  // namespace service::quellin_image
