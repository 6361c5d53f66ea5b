#pragma once

// Decoding of JSON documents into plain records with the rules every input of
// this service follows (the configuration file and every request body):
//  - an object key is matched to a field by its exact name first, otherwise
//    without regard to letter case; keys that match no field are ignored;
//  - null leaves the field as it was;
//  - types are strict: a text field takes only a string, an integer field only
//    a number without fraction or exponent that fits in 32 bits, an object
//    field only an object, an array field only an array;
//  - a wrong value does not stop the decoding of the rest, but the first such
//    failure is returned;
//  - only the first JSON value of the input is read; a UTF-8 byte-order mark
//    is refused.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavlib/common/utils/status.h"

namespace tavlib::common::utils {

// Parses the first JSON value of `text`; whatever follows it is not read.
// Fails on empty input ("unexpected end of JSON input"), on a byte-order mark
// and on malformed JSON.
Result<nlohmann::ordered_json> ParseFirstJsonValue(std::string_view text);

// A table of the fields of one record. Build it with the field pointers, then
// call Decode on an object (or null, which leaves every field).
class JsonFields {
 public:
  // `type_name` names the record in failure texts, e.g. "AppConfig".
  explicit JsonFields(std::string type_name) : type_name_(std::move(type_name)) {}

  JsonFields& Text(std::string name, std::string* out);
  JsonFields& Int32(std::string name, int32_t* out);
  JsonFields& Bool(std::string name, bool* out);
  // An object field: `decode` gets the object value (never null).
  JsonFields& Object(std::string name, std::function<Status(const nlohmann::ordered_json&)> decode);
  // An array field: `decode` gets the array value (never null).
  JsonFields& Array(std::string name, std::function<Status(const nlohmann::ordered_json&)> decode);
  // A field that accepts any JSON value and keeps it unread.
  JsonFields& Any(std::string name);

  // Decodes `value` into the fields. Null is accepted and changes nothing;
  // any other non-object value fails.
  Status Decode(const nlohmann::ordered_json& value) const;

 private:
  enum class Kind { kText, kInt32, kBool, kObject, kArray, kAny };
  struct Field {
    std::string name;
    Kind kind;
    void* out;
    std::function<Status(const nlohmann::ordered_json&)> decode;
  };
  const Field* Find(const std::string& key) const;
  Status DecodeField(const Field& f, const nlohmann::ordered_json& v) const;

  std::string type_name_;
  std::vector<Field> fields_;
};

// Decodes an array of records: each element is decoded by `decode_one` into a
// fresh T appended to `out`, which is replaced. A non-array fails.
template <typename T>
Status DecodeArray(const nlohmann::ordered_json& value, std::vector<T>* out,
                   const std::function<Status(const nlohmann::ordered_json&, T*)>& decode_one,
                   std::string_view type_name) {
  if (value.is_null()) return Status::OK();
  if (!value.is_array())
    return Status::Error("json: cannot unmarshal " + std::string(value.type_name()) +
                         " into Go value of type []" + std::string(type_name));
  std::vector<T> items;
  items.reserve(value.size());
  Status first = Status::OK();
  for (const auto& element : value) {
    T item{};
    Status s = decode_one(element, &item);
    if (!s.ok() && first.ok()) first = s;
    items.push_back(std::move(item));
  }
  *out = std::move(items);
  return first;
}

// The JSON type word used in failure texts: "string", "number", "object", ...
std::string JsonTypeWord(const nlohmann::ordered_json& v);

}  // namespace tavlib::common::utils
