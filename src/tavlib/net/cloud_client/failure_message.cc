#include "tavlib/net/cloud_client/failure_message.h"

#include <strings.h>

#include <cmath>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "tavlib/net/cloud_client/status_text.h"

namespace tavlib::net::cloud_client {

namespace {

using json = nlohmann::ordered_json;

// Calls `take(field_index, value)` for each key of `obj` that names one of
// `fields`: the exact name first, otherwise regardless of letter case. Keys
// are visited in document order, so a later spelling of a field wins.
template <typename F>
void ForEachField(const json& obj, std::initializer_list<const char*> fields, F take) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    int found = -1;
    int i = 0;
    for (const char* f : fields) {
      if (key == f) {
        found = i;
        break;
      }
      ++i;
    }
    if (found < 0) {
      i = 0;
      for (const char* f : fields) {
        if (key.size() == std::char_traits<char>::length(f) && strncasecmp(key.c_str(), f, key.size()) == 0) {
          found = i;
          break;
        }
        ++i;
      }
    }
    if (found >= 0) take(found, it.value());
  }
}

std::string FromObject(const json& obj) {
  // As an error report: "error", "exception", "message", "path", "data", all texts.
  std::string message, data;
  ForEachField(obj, {"error", "exception", "message", "path", "data"}, [&](int i, const json& v) {
    if (!v.is_string()) return;
    if (i == 2) message = v.get<std::string>();
    if (i == 4) data = v.get<std::string>();
  });
  if (!data.empty()) return data;
  if (!message.empty()) return message;

  // As a result object: "code" a number, "data" anything, "msg" a text.
  bool readable = true;
  double code = 0;
  json result_data;
  ForEachField(obj, {"code", "data", "msg"}, [&](int i, const json& v) {
    if (v.is_null()) return;
    if (i == 0) {
      if (v.is_number())
        code = v.get<double>();
      else
        readable = false;
    } else if (i == 1) {
      result_data = v;
    } else if (!v.is_string()) {
      readable = false;
    }
  });
  if (!readable) return kServerBusyMessage;
  if (std::trunc(code) == 500 && result_data.is_string()) return result_data.get<std::string>();
  return kServerBusyMessage;
}

}  // namespace

bool FailedStatusReadsBody(int status) { return status != 401 && status != 403; }

std::string FailedStatusMessage(int status, std::string_view body) {
  if (!FailedStatusReadsBody(status)) return StatusText(status);
  json doc = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return StatusText(status);
  if (doc.is_string()) return doc.get<std::string>();
  if (doc.is_object()) return FromObject(doc);
  return kServerBusyMessage;
}

}  // namespace tavlib::net::cloud_client
