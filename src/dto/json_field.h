#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavlib/common/utils/json_decode.h"
#include "tavlib/common/utils/status.h"

namespace dto {

// A member of T that holds a list of records, each read and written by its
// own type's table (made by ListOf below).
template <typename T>
struct JsonList {
  void (*AddTo)(tavlib::common::utils::JsonFields<T>* fields, const char* key);
  nlohmann::ordered_json (*Write)(const T& record);
};

// The member a JSON key maps to; its type is the key's type rule: a string, a
// string that may refer to the decoded body, a 32-bit integer, a number, or a
// list of records.
template <typename T>
using JsonMember = std::variant<std::string T::*, tavlib::common::utils::JsonText T::*, int32_t T::*, double T::*,
                                JsonList<T>>;

// One key of a record exchanged as JSON: the shape of such a record is written
// once, as a table of these, and its request decoder and its JSON writer both
// walk it. A record T gives its table as T::Fields() and names itself in
// decoding failures as T::kTypeName.
template <typename T>
struct JsonField {
  const char* Key;
  JsonMember<T> Member;
};

// A record's table of keys, in the order the writer puts them.
template <typename T>
using JsonTable = std::span<const JsonField<T>>;

// A number as JSON: whole numbers without a fraction ("5", not "5.0").
nlohmann::ordered_json NumberJson(double v);

// Below; the list entries of a table call them for their elements.

template <typename T>
const tavlib::common::utils::JsonFields<T>& DecoderOf();
template <typename T>
nlohmann::ordered_json JsonOf(const T& record);

namespace json_detail {

template <typename M>
struct MemberOf;
template <typename T, typename U>
struct MemberOf<std::vector<U> T::*> {
  using Owner = T;
  using Element = U;
};

template <auto M>
struct ListField {
  using Owner = typename MemberOf<decltype(M)>::Owner;
  using Element = typename MemberOf<decltype(M)>::Element;
  static void AddTo(tavlib::common::utils::JsonFields<Owner>* fields, const char* key) {
    fields->Array(key, M, DecoderOf<Element>());
  }
  static nlohmann::ordered_json Write(const Owner& record) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Element& element : record.*M) list.push_back(JsonOf(element));
    return list;
  }
};

template <typename T>
void AddField(tavlib::common::utils::JsonFields<T>* f, const char* key, std::string T::*m) { f->Text(key, m); }
template <typename T>
void AddField(tavlib::common::utils::JsonFields<T>* f, const char* key, tavlib::common::utils::JsonText T::*m) {
  f->TextRef(key, m);
}
template <typename T>
void AddField(tavlib::common::utils::JsonFields<T>* f, const char* key, int32_t T::*m) { f->Int32(key, m); }
template <typename T>
void AddField(tavlib::common::utils::JsonFields<T>* f, const char* key, double T::*m) { f->Float64(key, m); }
template <typename T>
void AddField(tavlib::common::utils::JsonFields<T>* f, const char* key, JsonList<T> list) { list.AddTo(f, key); }

inline nlohmann::ordered_json Shown(const std::string& v) { return v; }
inline nlohmann::ordered_json Shown(const tavlib::common::utils::JsonText& v) { return std::string(v.view()); }
inline nlohmann::ordered_json Shown(int32_t v) { return v; }
inline nlohmann::ordered_json Shown(double v) { return NumberJson(v); }

}  // namespace json_detail

// The list member M (a std::vector of records) as a table entry.
template <auto M>
constexpr JsonList<typename json_detail::ListField<M>::Owner> ListOf() {
  return {&json_detail::ListField<M>::AddTo, &json_detail::ListField<M>::Write};
}

// A request decoder of the keys `fields`, naming the record `type_name` in
// its failures. Keep it in a function-local static, built once.
template <typename T>
tavlib::common::utils::JsonFields<T> DecoderFor(const char* type_name, JsonTable<T> fields) {
  tavlib::common::utils::JsonFields<T> f(type_name);
  for (const JsonField<T>& field : fields)
    std::visit([&](auto member) { json_detail::AddField(&f, field.Key, member); }, field.Member);
  return f;
}

// The request decoder of T's whole table, built once (then only read, by any
// thread).
template <typename T>
const tavlib::common::utils::JsonFields<T>& DecoderOf() {
  static const tavlib::common::utils::JsonFields<T> kDecoder = DecoderFor<T>(T::kTypeName, T::Fields());
  return kDecoder;
}

// Decodes a body into `*out` with the rules of every request body (see
// tavlib/common/utils/json_decode.h). The record may refer to `body`, which
// must outlive it.
template <typename T>
tavlib::common::utils::Status DecodeJson(tavlib::common::utils::JsonInput body, T* out) {
  return DecoderOf<T>().Decode(body, out);
}

// The record as one JSON object, keys in table order.
template <typename T>
nlohmann::ordered_json JsonOf(const T& record) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const JsonField<T>& field : T::Fields()) {
    std::visit(
        [&](auto member) {
          if constexpr (std::is_same_v<decltype(member), JsonList<T>>) {
            j[field.Key] = member.Write(record);
          } else {
            j[field.Key] = json_detail::Shown(record.*member);
          }
        },
        field.Member);
  }
  return j;
}

}  // namespace dto
