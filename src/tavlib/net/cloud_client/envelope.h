#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavlib::net::cloud_client {

// The payload of an accepted cloud answer: the body is a JSON object whose
// "code" is the number 200 and whose "data" is an object with "resultCode" the
// text "200". Gives its "resultData" (null when absent), or nothing when the
// answer is not accepted.
std::optional<nlohmann::ordered_json> AcceptedResultData(std::string_view body);

}  // namespace tavlib::net::cloud_client
