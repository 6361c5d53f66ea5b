#pragma once

// One-pass decoding of JSON text straight into plain records, with the rules
// every input of this service follows (the configuration file and every
// request body):
//  - an object key is matched to a field by its exact name first, otherwise
//    without regard to ASCII letter case; keys that match no field are skipped;
//  - keys are applied in the order they come, so a later one wins;
//  - null leaves the field as it was;
//  - types are strict: a text field takes only a string, an integer field only
//    a number without fraction or exponent that fits in 32 bits, an object
//    field only an object, an array field only an array;
//  - a wrong value does not stop the decoding of the rest, but the first such
//    failure is returned; malformed JSON anywhere in the first value fails;
//  - only the first JSON value of the input is read; a UTF-8 byte-order mark
//    is refused; nesting deeper than kMaxJsonDepth is refused.
// No document tree is built: the reader walks the text once and writes each
// value into its field.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tavlib/common/utils/status.h"

namespace tavlib::common::utils {

// Objects and arrays nested deeper than this are refused.
inline constexpr int kMaxJsonDepth = 512;
// The start of the failure text of input that is not UTF-8.
inline constexpr std::string_view kNotUtf8 = "not UTF-8";

// The text to decode. Built from a std::string, the bytes past its end up to
// its capacity may be read (never changed), which spares a padded copy.
struct JsonInput {
  JsonInput(const std::string& s) : text(s), capacity(s.capacity()) {}  // NOLINT: implicit on purpose
  JsonInput(std::string_view s) : text(s), capacity(s.size()) {}        // NOLINT
  JsonInput(const char* s) : JsonInput(std::string_view(s)) {}           // NOLINT
  std::string_view text;
  size_t capacity;
};

// A text field that refers to the decoded input when the JSON string has no
// escapes (no copy of a large base64 image), else owns its unescaped text.
// A view is valid only as long as the decoded input is.
class JsonText {
 public:
  JsonText() = default;
  JsonText(std::string s) : owned_(std::move(s)) {}  // NOLINT: assigned from texts
  JsonText(const char* s) : owned_(s) {}              // NOLINT
  JsonText& operator=(std::string s) {
    owned_ = std::move(s);
    is_view_ = false;
    return *this;
  }
  void SetView(std::string_view v) {
    owned_.clear();
    view_ = v;
    is_view_ = true;
  }
  std::string_view view() const { return is_view_ ? view_ : std::string_view(owned_); }
  operator std::string_view() const { return view(); }  // NOLINT
  bool empty() const { return view().empty(); }
  size_t size() const { return view().size(); }
  friend bool operator==(const JsonText& a, std::string_view b) { return a.view() == b; }

 private:
  std::string owned_;
  std::string_view view_;
  bool is_view_ = false;
};

class JsonFieldTable;

namespace json_detail {
enum class Kind { kText, kTextRef, kInt32, kBool, kFloat64, kTextList, kObject, kArray, kAnyObject };
struct Field {
  std::string key;
  Kind kind;
  std::function<void*(void*)> locate;   // the record to the field's member
  const JsonFieldTable* nested = nullptr;  // kObject; kArray: its element's table
  void (*clear)(void*) = nullptr;          // kArray: empties the vector
  void* (*append)(void*) = nullptr;        // kArray: appends a zero element, returns it
};
struct TransparentHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
}  // namespace json_detail

// The field table of one record type, without the type: built once, then only
// read (shared by every thread). Use JsonFields<T> below.
class JsonFieldTable {
 public:
  explicit JsonFieldTable(std::string type_name) : type_name_(std::move(type_name)) {}
  JsonFieldTable(JsonFieldTable&&) = default;  // tables that others refer to must stay put
  JsonFieldTable& operator=(JsonFieldTable&&) = default;

  // Names the record in failure texts, e.g. "AppConfig".
  const std::string& TypeName() const { return type_name_; }
  // The field of `key`: exact name first, then the first field whose name
  // equals it without regard to ASCII case. `fold` is scratch space.
  const json_detail::Field* Find(std::string_view key, std::string* fold) const;

 protected:
  void Add(json_detail::Field field);
  // Decodes the first JSON value of `input` into the record at `record`.
  Status DecodeRecord(JsonInput input, void* record) const;

 private:
  std::string type_name_;
  std::vector<json_detail::Field> fields_;
  std::unordered_map<std::string, size_t, json_detail::TransparentHash, std::equal_to<>> exact_;
  std::unordered_map<std::string, size_t, json_detail::TransparentHash, std::equal_to<>> folded_;
};

// The table of record T: one line per JSON key and member. Keep tables in
// function-local statics so that each is built once.
template <typename T>
class JsonFields : public JsonFieldTable {
 public:
  using Kind = json_detail::Kind;
  explicit JsonFields(std::string type_name) : JsonFieldTable(std::move(type_name)) {}

  JsonFields& Text(std::string key, std::string T::*m) { return Member(std::move(key), Kind::kText, m); }
  JsonFields& TextRef(std::string key, JsonText T::*m) { return Member(std::move(key), Kind::kTextRef, m); }
  JsonFields& Int32(std::string key, int32_t T::*m) { return Member(std::move(key), Kind::kInt32, m); }
  JsonFields& Bool(std::string key, bool T::*m) { return Member(std::move(key), Kind::kBool, m); }
  JsonFields& Float64(std::string key, double T::*m) { return Member(std::move(key), Kind::kFloat64, m); }
  // An array of texts; any element of another type leaves the whole list as it was.
  JsonFields& TextList(std::string key, std::vector<std::string> T::*m) {
    return Member(std::move(key), Kind::kTextList, m);
  }
  // A nested object decoded by `fields` (which must outlive this table).
  template <typename U>
  JsonFields& Object(std::string key, U T::*m, const JsonFields<U>& fields) {
    json_detail::Field f = MemberField(std::move(key), Kind::kObject, m);
    f.nested = &fields;
    Add(std::move(f));
    return *this;
  }
  // An array of records, each decoded by `element` (which must outlive this
  // table); the array replaces the vector's content.
  template <typename U>
  JsonFields& Array(std::string key, std::vector<U> T::*m, const JsonFields<U>& element) {
    json_detail::Field f = MemberField(std::move(key), Kind::kArray, m);
    f.nested = &element;
    f.clear = [](void* v) { static_cast<std::vector<U>*>(v)->clear(); };
    f.append = [](void* v) -> void* { return &static_cast<std::vector<U>*>(v)->emplace_back(); };
    Add(std::move(f));
    return *this;
  }
  // A key whose value must be an object (or null) and is otherwise not read.
  JsonFields& AnyObject(std::string key) {
    Add({std::move(key), Kind::kAnyObject, nullptr});
    return *this;
  }

  // Decodes the first JSON value of `input` (an object, or null which changes
  // nothing) into `*out`.
  Status Decode(JsonInput input, T* out) const { return DecodeRecord(input, out); }

 private:
  template <typename M>
  static json_detail::Field MemberField(std::string key, Kind kind, M T::*m) {
    return {std::move(key), kind, [m](void* record) -> void* { return &(static_cast<T*>(record)->*m); }};
  }
  template <typename M>
  JsonFields& Member(std::string key, Kind kind, M T::*m) {
    Add(MemberField(std::move(key), kind, m));
    return *this;
  }
};

}  // namespace tavlib::common::utils
