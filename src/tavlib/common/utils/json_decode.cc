#include "tavlib/common/utils/json_decode.h"

#include <limits>
#include <sstream>

namespace tavlib::common::utils {

namespace {

using Json = nlohmann::ordered_json;

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The literal of a number as it would be written back, for failure texts.
std::string NumberText(const Json& v) { return v.dump(); }

}  // namespace

std::string JsonTypeWord(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "value";
  }
}

Result<Json> ParseFirstJsonValue(std::string_view text) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return Status::Error("invalid character 'ï' looking for beginning of value");
  }
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  if (i == text.size()) return Status::Error("EOF");
  try {
    std::istringstream in{std::string(text)};
    Json value;
    in >> value;  // reads one value and leaves the rest unread
    return value;
  } catch (const Json::exception& e) {
    return Status::Error(e.what());
  }
}

JsonFields& JsonFields::Text(std::string name, std::string* out) {
  fields_.push_back({std::move(name), Kind::kText, out, nullptr});
  return *this;
}
JsonFields& JsonFields::Int32(std::string name, int32_t* out) {
  fields_.push_back({std::move(name), Kind::kInt32, out, nullptr});
  return *this;
}
JsonFields& JsonFields::Bool(std::string name, bool* out) {
  fields_.push_back({std::move(name), Kind::kBool, out, nullptr});
  return *this;
}
JsonFields& JsonFields::Object(std::string name, std::function<Status(const Json&)> decode) {
  fields_.push_back({std::move(name), Kind::kObject, nullptr, std::move(decode)});
  return *this;
}
JsonFields& JsonFields::Array(std::string name, std::function<Status(const Json&)> decode) {
  fields_.push_back({std::move(name), Kind::kArray, nullptr, std::move(decode)});
  return *this;
}
JsonFields& JsonFields::Any(std::string name) {
  fields_.push_back({std::move(name), Kind::kAny, nullptr, nullptr});
  return *this;
}

const JsonFields::Field* JsonFields::Find(const std::string& key) const {
  for (const auto& f : fields_)
    if (f.name == key) return &f;
  for (const auto& f : fields_)
    if (EqualFoldAscii(f.name, key)) return &f;
  return nullptr;
}

Status JsonFields::DecodeField(const Field& f, const Json& v) const {
  if (v.is_null()) return Status::OK();
  auto mismatch = [&](const std::string& got, const std::string& want) {
    return Status::Error("json: cannot unmarshal " + got + " into Go struct field " + type_name_ + "." +
                         f.name + " of type " + want);
  };
  switch (f.kind) {
    case Kind::kText:
      if (!v.is_string()) return mismatch(JsonTypeWord(v), "string");
      *static_cast<std::string*>(f.out) = v.get<std::string>();
      return Status::OK();
    case Kind::kBool:
      if (!v.is_boolean()) return mismatch(JsonTypeWord(v), "bool");
      *static_cast<bool*>(f.out) = v.get<bool>();
      return Status::OK();
    case Kind::kInt32: {
      if (!v.is_number()) return mismatch(JsonTypeWord(v), "int32");
      if (v.is_number_float()) return mismatch("number " + NumberText(v), "int32");
      if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
          return mismatch("number " + NumberText(v), "int32");
        *static_cast<int32_t*>(f.out) = static_cast<int32_t>(u);
        return Status::OK();
      }
      auto n = v.get<int64_t>();
      if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
        return mismatch("number " + NumberText(v), "int32");
      *static_cast<int32_t*>(f.out) = static_cast<int32_t>(n);
      return Status::OK();
    }
    case Kind::kObject:
      if (!v.is_object()) return mismatch(JsonTypeWord(v), "struct");
      return f.decode(v);
    case Kind::kArray:
      if (!v.is_array()) return mismatch(JsonTypeWord(v), "slice");
      return f.decode(v);
    case Kind::kAny:
      return Status::OK();
  }
  return Status::OK();
}

Status JsonFields::Decode(const Json& value) const {
  if (value.is_null()) return Status::OK();
  if (!value.is_object())
    return Status::Error("json: cannot unmarshal " + JsonTypeWord(value) + " into Go value of type " + type_name_);
  Status first = Status::OK();
  for (auto it = value.begin(); it != value.end(); ++it) {
    const Field* f = Find(it.key());
    if (!f) continue;
    Status s = DecodeField(*f, it.value());
    if (!s.ok() && first.ok()) first = s;
  }
  return first;
}

}  // namespace tavlib::common::utils
