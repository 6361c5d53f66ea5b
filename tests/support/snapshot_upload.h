#pragma once

#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace support {

// The upload a shop's client sends for one snapshot: `image` from camera C1
// of Front-PC, described as `image_content`.
nlohmann::ordered_json SnapshotUpload(const std::string& image, const std::string& image_content = "img");

// The image files below the folder `images`, each as the path the service
// serves it under /images ("/<day>/<name>"); empty when the folder is missing.
std::set<std::string> StoredImages(const std::string& images);

}  // namespace support
