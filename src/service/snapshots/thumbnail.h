#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tavlib/common/utils/status.h"

// Small JPEGs of the snapshot images, for the work-log viewer's lists. They
// live in a folder beside the image folder (so its listings and the image
// URLs stay as they are), one file per image under the same relative path.
namespace service::snapshots {

// Thumbnails are at least this wide where the image is: the decoder scales
// by 1/2, 1/4 or 1/8 and stops before going narrower.
inline constexpr int kThumbnailMinWidth = 160;
inline constexpr int kThumbnailQuality = 72;
// Images larger than this, in bytes or in pixels, are not decoded for a
// thumbnail (the image is served instead): with the handler pool's threads all
// making thumbnails at once, memory stays within a few hundred megabytes.
inline constexpr std::size_t kThumbnailMaxSourceBytes = 8u << 20;
inline constexpr unsigned long long kThumbnailMaxPixels = 50'000'000ull;

// The thumbnail folder of `image_path`: its path without trailing separators, then ".thumbs".
std::string ThumbnailFolder(const std::string& image_path);
// The thumbnail of the image at `rel` ("/yyyyMMdd/name.jpeg" below the image folder).
std::string ThumbnailPath(const std::string& image_path, std::string_view rel);
// Whether `rel` names an image the way the service stores them: one folder
// level and a file name of letters, digits, '-', '_' and '.', ending in .jpeg or .jpg.
bool IsThumbnailName(std::string_view rel);

// The JPEG `jpeg` decoded at a reduced scale and encoded again, or the decoder's failure.
tavlib::common::utils::Result<std::string> ScaledJPEG(std::string_view jpeg);

// Makes the thumbnail of `rel` unless it exists; success means the file is there.
tavlib::common::utils::Status EnsureThumbnail(const std::string& image_path, std::string_view rel);

}  // namespace service::snapshots
