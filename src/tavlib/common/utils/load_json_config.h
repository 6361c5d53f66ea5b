#pragma once

#include <string>

#include "tavlib/common/utils/json_decode.h"
#include "tavlib/common/utils/status.h"

namespace tavlib::common::utils {

// The whole content of the file at `path`; the failure names the path and the
// system's cause ("open <path>: no such file or directory").
Result<std::string> ReadConfigFile(const std::string& path);

// Says what to do about a decoding failure of a configuration file (a file
// in a legacy code page is to be saved as UTF-8); other failures pass as they are.
Status ExplainConfigFailure(Status decoded);

// Opens `path` and decodes the first JSON value in it into `*out` through
// `fields`; whatever follows that value is not read. The failure carries the
// opening, parsing or decoding text.
template <typename T>
Status LoadJsonConfig(const std::string& path, const JsonFields<T>& fields, T* out) {
  auto text = ReadConfigFile(path);
  if (!text.ok()) return text.status();
  return ExplainConfigFailure(fields.Decode(*text, out));
}

}  // namespace tavlib::common::utils
