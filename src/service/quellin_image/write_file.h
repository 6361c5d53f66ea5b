#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "tavlib/common/utils/status.h"

namespace service::quellin_image {

struct WriteFileResult {
  bool Ok = false;
  std::string Path;  // relative to the image folder, "/yyyyMMdd/<seconds><six digits>.<ext>"; "" on failure
};

// The day folder's name for a Unix time: its local date as yyyyMMdd.
std::string DayFolderName(std::time_t t);
// "<seconds><random>.<ext>" with `random` written as its decimal digits.
std::string ImageFileName(std::time_t seconds, int random, std::string_view ext);
// A six-digit number from 100000 to 999998, uniformly.
int DrawImageNumber();

// Why no image can be stored below `image_path` (unset, or missing), for the
// start-up log; OK when the folder is there.
tavlib::common::utils::Status CheckImageFolder(const std::string& image_path);

// Decodes `base64` (leniently) and stores it as a new file in today's folder
// under the configured image folder. Never replaces an existing file.
WriteFileResult WriteFile(std::string_view base64, std::string_view ext,
                          platform::Durability durability = platform::Durability::kNow);
// The same below `image_path`.
WriteFileResult WriteFileIn(const std::string& image_path, std::string_view base64, std::string_view ext,
                            platform::Durability durability = platform::Durability::kNow);

}  // namespace service::quellin_image
