#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dto/upload_images_dto.h"

// How the texts of an upload become the texts of its work-log entry.
namespace service::snapshots {

// The first camera name as given (even empty), then each later name after a
// comma unless it already occurs anywhere in the text built so far.
std::string JoinCameraNames(const std::vector<dto::ImagesDTO>& images);
// Without U+0020 spaces at both ends; inner spaces and other blanks stay.
std::string TrimSpaces(std::string_view text);
// Without any U+0020 space.
std::string RemoveSpaces(std::string_view text);

}  // namespace service::snapshots
