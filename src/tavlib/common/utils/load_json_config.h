#pragma once

#include <string>
#include <string_view>

#include "tavlib/common/utils/json_decode.h"
#include "tavlib/common/utils/status.h"

namespace tavlib::common::utils {

// The whole content of the file at `path`; the failure names the path and the
// system's cause ("open <path>: no such file or directory").
Result<std::string> ReadConfigFile(const std::string& path);

// Says where and what to do about a decoding failure of `text`, a
// configuration file: a failure at a byte offset also names its line and
// column (both from 1, the column in characters, as an editor counts them),
// and a file in a legacy code page is to be saved as UTF-8.
Status ExplainConfigFailure(Status decoded, std::string_view text);

// Opens `path` and decodes the first JSON value in it into `*out` through
// `fields`; whatever follows that value is not read. The failure carries the
// opening, parsing or decoding text.
template <typename T>
Status LoadJsonConfig(const std::string& path, const JsonFields<T>& fields, T* out) {
  auto text = ReadConfigFile(path);
  if (!text.ok()) return text.status();
  return ExplainConfigFailure(fields.Decode(*text, out), *text);
}

}  // namespace tavlib::common::utils
