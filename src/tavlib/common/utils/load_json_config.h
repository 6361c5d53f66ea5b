#pragma once

#include <string>

#include "tavlib/common/utils/json_decode.h"
#include "tavlib/common/utils/status.h"

namespace tavlib::common::utils {

// Opens `path` and decodes the first JSON value in it into `fields`; whatever
// follows that value is not read. The failure carries the opening, parsing or
// decoding text.
Status LoadJsonConfig(const std::string& path, const JsonFields& fields);

}  // namespace tavlib::common::utils
