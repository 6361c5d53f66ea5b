/*
 * Unwraps a JSON answer, giving its resultData only when the outer numeric code and the inner
 * string resultCode both say 200.
 */
#include "tavlib/net/tavhttp/envelope.h"

namespace tavlib::net::tavhttp {

std::optional<nlohmann::ordered_json> AcceptedResultData(std::string_view body) {
  using json = nlohmann::ordered_json;
  json doc = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto code = doc.find("code");
  if (code == doc.end() || !code->is_number() || code->get<double>() != 200) return std::nullopt;
  auto data = doc.find("data");
  if (data == doc.end() || !data->is_object()) return std::nullopt;
  auto rc = data->find("resultCode");
  if (rc == data->end() || !rc->is_string() || rc->get<std::string>() != "200") return std::nullopt;
  auto rd = data->find("resultData");
  // A missing resultData still counts as accepted and gives JSON null, distinct from the nullopt
  // of a refusal.
  return rd == data->end() ? json() : *rd;
}

}  // namespace tavlib::net::tavhttp
