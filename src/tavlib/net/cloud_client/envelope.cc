#include "tavlib/net/cloud_client/envelope.h"

#include <strings.h>

namespace tavlib::net::cloud_client {

namespace {

using json = nlohmann::ordered_json;

// The value a record field named `name` takes from `obj`: keys match without
// regard to letter case, a null leaves what an earlier key gave, and the last
// matching key wins. Null when no key gives a value.
const json* FieldValue(const json& obj, const char* name) {
  const json* found = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (strcasecmp(it.key().c_str(), name) != 0 || it.key().find('\0') != std::string::npos) continue;
    if (!it.value().is_null()) found = &it.value();
  }
  return found;
}

}  // namespace

std::optional<nlohmann::ordered_json> AcceptedResultData(std::string_view body) {
  json doc = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const json* code = FieldValue(doc, "code");
  if (code == nullptr || !code->is_number() || code->get<double>() != 200) return std::nullopt;
  const json* data = FieldValue(doc, "data");
  if (data == nullptr || !data->is_object()) return std::nullopt;
  const json* rc = FieldValue(*data, "resultCode");
  if (rc == nullptr || !rc->is_string() || rc->get<std::string>() != "200") return std::nullopt;
  const json* rd = FieldValue(*data, "resultData");
  return rd == nullptr ? json() : *rd;
}

}  // namespace tavlib::net::cloud_client
