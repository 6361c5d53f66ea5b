/*
 * Prepares the texts of a work-log entry: camera names joined with commas, and text with spaces
 * trimmed at its ends or removed throughout. Only the space character counts, so tabs and line
 * breaks stay.
 */
#include "service/quellin_image/entry_text.h"

namespace service::quellin_image {

std::string JoinCameraNames(const std::vector<dto::ImagesDTO>& images) {
  std::string joined;
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string& name = images[i].CameraName;
    if (i == 0) {
      joined = name;
    } else if (joined.find(name) == std::string::npos) {
      joined += ",";
      joined += name;
    }
  }
  return joined;
}

std::string TrimSpaces(std::string_view text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return "";
  // For "  a b ", begin is 2 and end is 4, giving the three characters "a b".
  size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(begin, end - begin + 1));
}

std::string RemoveSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

}  // namespace service::quellin_image
