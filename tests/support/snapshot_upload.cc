/*
 * Builds the JSON of a one-image upload, with the image bytes as Base64 text, and collects the
 * regular files below an image folder as slash-rooted paths.
 */
#include "support/snapshot_upload.h"

#include <filesystem>

#include "tavlib/common/utils/base64.h"

namespace support {

nlohmann::ordered_json SnapshotUpload(const std::string& image, const std::string& image_content) {
  // A braced list of string-keyed pairs becomes a JSON object; the extra braces around the image
  // make imageDTOList an array of one.
  return {{"workerId", "W1"},
          {"computerName", "Front-PC"},
          {"imageDTOList",
           {{{"cameraName", "C1"},
             {"base64Image", tavlib::common::utils::Base64Encode(image)},
             {"shootingTime", "2022-05-23 10:11:12"},
             {"capacity", 0.5},
             {"imageContent", image_content}}}},
          {"operateType", "card"},
          {"content", "gate"},
          {"keyID", "k1"}};
}

std::set<std::string> StoredImages(const std::string& images) {
  namespace fs = std::filesystem;
  std::set<std::string> out;
  // The directory iterator would throw on a missing folder.
  if (!fs::is_directory(images)) return out;
  for (const auto& e : fs::recursive_directory_iterator(images))
    if (e.is_regular_file()) out.insert("/" + fs::relative(e.path(), images).generic_string());
  return out;
}

}  // namespace support
