#include "service/quellin_image/write_file.h"

#include <cstdio>

#include "pkg/setting/app_config.h"
#include "platform/files.h"
#include "platform/native_path.h"
#include "tavlib/common/tavlog/logger.h"
#include "tavlib/common/utils/base64.h"
#include "tavlib/common/utils/random.h"

namespace service::quellin_image {

namespace {

using tavlib::common::tavlog::Logger;

// Names drawn before giving up on a second whose names all seem taken.
constexpr int kMaxNameAttempts = 1000;

}  // namespace

std::string DayFolderName(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return buf;
}

std::string ImageFileName(std::time_t seconds, int random, std::string_view ext) {
  return std::to_string(static_cast<long long>(seconds)) + std::to_string(random) + "." + std::string(ext);
}

int DrawImageNumber() { return tavlib::common::utils::RandomInt(899999) + 100000; }

tavlib::common::utils::Status CheckImageFolder(const std::string& image_path) {
  using tavlib::common::utils::Status;
  if (image_path.empty()) return Status::Error("图片目录ImagePath未配置，带图片的上传都将失败");
  if (!platform::IsFileExist(image_path)) return Status::Error("图片目录不存在，带图片的上传都将失败：" + image_path);
  return Status::OK();
}

WriteFileResult WriteFile(std::string_view base64, std::string_view ext, platform::Durability durability) {
  return WriteFileIn(setting::AppConfig.ImagePath, base64, ext, durability);
}

WriteFileResult WriteFileIn(const std::string& image_path, std::string_view base64, std::string_view ext,
                            platform::Durability durability) {
  if (image_path.empty()) {
    // Without a configured folder the day folder would land at the root of the file system.
    Logger.Error("ImagePath is not configured");
    return {false, ""};
  }
  const std::string day = DayFolderName(std::time(nullptr));
  const std::string folder = image_path + "/" + day;
  if (!platform::IsFileExist(folder)) {
    // Ignored on purpose: two requests may race to create it, and a folder
    // that cannot be made shows up as a failed write below.
    (void)platform::MakeFolder(folder);
  }
  const std::string bytes = tavlib::common::utils::Base64Decode(base64);
  std::string error = "no free file name";
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const std::string relative = "/" + day + "/" + ImageFileName(std::time(nullptr), DrawImageNumber(), ext);
    const std::string full = image_path + relative;
    platform::CreateOutcome outcome = platform::CreateFileExclusive(full, bytes, &error, durability);
    if (outcome == platform::CreateOutcome::kWritten) {
      Logger.Info("path:" + platform::NativePath(full));
      return {true, relative};
    }
    if (outcome == platform::CreateOutcome::kFailed) break;
    // kTaken: another image of the same second has this name; draw again.
  }
  Logger.Error(error);
  return {false, ""};
}

}  // namespace service::quellin_image
