#include "tavlib/common/utils/json_decode.h"

#include <simdjson.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "tavlib/common/utils/utf8.h"

namespace tavlib::common::utils {

namespace {

namespace od = simdjson::ondemand;
using json_detail::Field;
using json_detail::Kind;

constexpr std::string_view kUnexpectedEnd = "unexpected end of JSON input";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDelimiter(char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\r': case ',': case ':':
    case '{': case '}': case '[': case ']': case '"':
      return true;
    default:
      return false;
  }
}

std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

void FoldAscii(std::string_view s, std::string* out) {
  out->assign(s);
  for (char& c : *out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// The offset after the closing quote of the string whose opening quote is at
// `i`, or the text's size when it is never closed.
size_t StringEnd(std::string_view t, size_t i) {
  const char* p = t.data();
  const size_t n = t.size();
  ++i;
  while (i < n) {
    const void* q = std::memchr(p + i, '"', n - i);
    if (q == nullptr) return n;
    const size_t j = static_cast<size_t>(static_cast<const char*>(q) - p);
    size_t k = j;
    while (k > i && p[k - 1] == '\\') --k;
    if ((j - k) % 2 == 0) return j + 1;
    i = j + 1;
  }
  return n;
}

// The end of the first JSON value, which starts at `i`: after the bracket
// that closes an object or array, after a string's closing quote, or before
// the delimiter that ends any other token. Unbalanced text ends at its end,
// where the parser then reports it. Only this prefix is parsed, so nothing
// after the first value is read.
size_t FirstValueEnd(std::string_view t, size_t i) {
  const char* p = t.data();
  const size_t n = t.size();
  if (p[i] == '"') return StringEnd(t, i);
  if (p[i] != '{' && p[i] != '[') {
    while (i < n && !IsDelimiter(p[i])) ++i;
    return i;
  }
  size_t depth = 0;
  while (i < n) {
    const char c = p[i];
    if (c == '"') {
      i = StringEnd(t, i);
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return i + 1;
    }
    ++i;
  }
  return n;
}

// The offset of the first byte that does not start a well-formed UTF-8
// sequence (overlong forms and surrogates included), or npos.
size_t FirstInvalidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t len = Utf8SequenceLength(s, i);
    if (len == 0) return i;
    i += len;
  }
  return std::string_view::npos;
}

// A byte as a failure text shows it: 'x', or '\xNN' when not printable.
std::string CharText(unsigned char c) {
  if (c >= 0x20 && c < 0x7F) return c == '\'' ? "'\\''" : std::string("'") + static_cast<char>(c) + "'";
  char buf[8];
  std::snprintf(buf, sizeof buf, "'\\x%02x'", c);
  return buf;
}

// The value of the four hexadecimal digits of `s` from `at`, or the index of
// the first one that is missing or not hexadecimal (as a negative: -1 - index).
long HexUnit(std::string_view s, size_t at) {
  long unit = 0;
  for (size_t k = at; k < at + 4; ++k) {
    if (k >= s.size()) return -1 - static_cast<long>(s.size() - 1);
    int digit = 0;
    if (std::from_chars(s.data() + k, s.data() + k + 1, digit, 16).ptr != s.data() + k + 1) {
      return -1 - static_cast<long>(k);
    }
    unit = unit * 16 + digit;
  }
  return unit;
}

// Where the escapes of a string token (quotes included) first go wrong: the
// character after a backslash that starts no escape, a \u digit that is not
// hexadecimal, or the backslash of a surrogate escape without its other
// half. The token's start when none is found.
const char* FirstBadEscape(std::string_view tok) {
  for (size_t i = 0; i + 1 < tok.size(); ++i) {
    if (tok[i] != '\\') continue;
    const size_t backslash = i++;
    if (tok[i] != 'u') {
      if (std::string_view("\"\\/bfnrt").find(tok[i]) == std::string_view::npos) return tok.data() + i;
      continue;
    }
    const long unit = HexUnit(tok, i + 1);
    if (unit < 0) return tok.data() + (-1 - unit);
    i += 4;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return tok.data() + backslash;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const bool escape_follows = i + 2 < tok.size() && tok[i + 1] == '\\' && tok[i + 2] == 'u';
      const long low = escape_follows ? HexUnit(tok, i + 3) : -1;
      if (low < 0xDC00 || low > 0xDFFF) return tok.data() + backslash;
      i += 6;
    }
  }
  return tok.data();
}

// JSON number grammar; `integral` tells whether it has no fraction or exponent.
bool IsNumberLiteral(std::string_view s, bool* integral) {
  size_t i = 0;
  const size_t n = s.size();
  auto digits = [&] {
    const size_t from = i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    return i > from;
  };
  if (i < n && s[i] == '-') ++i;
  if (i < n && s[i] == '0') {
    ++i;
  } else if (i < n && s[i] >= '1' && s[i] <= '9') {
    digits();
  } else {
    return false;
  }
  *integral = true;
  if (i < n && s[i] == '.') {
    *integral = false;
    ++i;
    if (!digits()) return false;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    *integral = false;
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == n;
}

const char* TypeWord(od::json_type t) {
  switch (t) {
    case od::json_type::object: return "object";
    case od::json_type::array: return "array";
    case od::json_type::string: return "string";
    case od::json_type::number: return "number";
    case od::json_type::boolean: return "bool";
    case od::json_type::null: return "null";
  }
  return "value";
}

// One pass over one document: writes values into records, keeps the first
// type mismatch (decoding goes on) and stops at the first syntax failure.
class Reader {
 public:
  // `text` is what the parser reads; `origin` the caller's input, to which
  // views of raw strings are turned (the parser may read a padded copy).
  Reader(std::string_view text, const char* origin, od::document* doc) : text_(text), origin_(origin), doc_(doc) {}

  Status Result() const { return failure_.ok() ? mismatch_ : failure_; }

  bool Fail(simdjson::error_code e) {
    if (!failure_.ok()) return false;
    switch (e) {
      case simdjson::UTF8_ERROR: {
        size_t at = FirstInvalidUtf8(text_);
        if (at == std::string_view::npos) at = text_.size();
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s: invalid byte 0x%02X at byte offset %zu", kNotUtf8.data(),
                      at < text_.size() ? static_cast<unsigned char>(text_[at]) : 0u, at);
        failure_ = Status::Error(buf);
        return false;
      }
      case simdjson::UNESCAPED_CHARS:
        return FailAt(FirstControlInString(), " in string literal");
      case simdjson::UNCLOSED_STRING:
      case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
      case simdjson::EMPTY:
        failure_ = Status::Error(std::string(kUnexpectedEnd));
        return false;
      default: {
        const char* at = nullptr;
        if (doc_ != nullptr && doc_->current_location().get(at) == simdjson::SUCCESS) return FailAt(at, "");
        failure_ = Status::Error(std::string(kUnexpectedEnd));
        return false;
      }
    }
  }

  // A syntax failure at `at` (a pointer into the text), `what` following the character.
  bool FailAt(const char* at, std::string_view what) {
    if (!failure_.ok()) return false;
    if (at == nullptr || at < text_.data() || at >= text_.data() + text_.size()) {
      failure_ = Status::Error(std::string(kUnexpectedEnd));
      return false;
    }
    const auto offset = static_cast<size_t>(at - text_.data());
    failure_ = Status::Error("invalid character " + CharText(static_cast<unsigned char>(*at)) + std::string(what) +
                             " at byte offset " + std::to_string(offset));
    return false;
  }

  // A key (its text starting at `key_at`, after the quote) that could not be
  // read: a bad escape is failed where it goes wrong.
  bool FailKey(const char* key_at, simdjson::error_code e) {
    if (e != simdjson::STRING_ERROR || key_at <= text_.data() || key_at > text_.data() + text_.size()) return Fail(e);
    const auto from = static_cast<size_t>(key_at - 1 - text_.data());
    size_t end = from + 1;
    while (end < text_.size() && text_[end] != '"') end += text_[end] == '\\' ? 2 : 1;
    return FailAt(FirstBadEscape(text_.substr(from, end + 1 - from)), " in string escape");
  }

  bool FailDepth(const char* at) {
    if (!failure_.ok()) return false;
    failure_ = Status::Error("exceeded max depth of " + std::to_string(kMaxJsonDepth) + " at byte offset " +
                             std::to_string(static_cast<size_t>(at - text_.data())));
    return false;
  }

  void Mismatch(std::string message) {
    if (mismatch_.ok()) mismatch_ = Status::Error(std::move(message));
  }
  void FieldMismatch(const JsonFieldTable& owner, const Field& f, std::string_view got, std::string_view want) {
    if (!mismatch_.ok()) return;
    Mismatch("json: cannot unmarshal " + std::string(got) + " into Go struct field " + owner.TypeName() + "." + f.key +
             " of type " + std::string(want));
  }

  // The members of object `obj` (at nesting `depth`) into `record`.
  bool Fields(od::object& obj, const JsonFieldTable& table, void* record, int depth) {
    for (auto item : obj) {
      od::field f;
      if (auto e = std::move(item).get(f)) return Fail(e);
      const char* key_at = f.key().raw();  // reading the key consumes it
      std::string_view key;
      if (auto e = f.unescaped_key().get(key)) return FailKey(key_at, e);
      const Field* field = table.Find(key, &fold_);
      od::value& v = f.value();
      if (!(field ? Read(table, *field, v, record, depth) : Skip(v, depth))) return false;
    }
    return true;
  }

  // Reads and checks one value that no field takes.
  bool Skip(od::value& v, int depth) {
    od::json_type t;
    if (auto e = v.type().get(t)) return Fail(e);
    switch (t) {
      case od::json_type::object: {
        const char* at = v.raw_json_token().data();
        if (depth + 1 > kMaxJsonDepth) return FailDepth(at);
        od::object obj;
        if (auto e = v.get_object().get(obj)) return Fail(e);
        for (auto item : obj) {
          od::field f;
          if (auto e = std::move(item).get(f)) return Fail(e);
          const char* key_at = f.key().raw();  // reading the key consumes it
          std::string_view key;
          if (auto e = f.unescaped_key().get(key)) return FailKey(key_at, e);
          if (!Skip(f.value(), depth + 1)) return false;
        }
        return true;
      }
      case od::json_type::array: {
        const char* at = v.raw_json_token().data();
        if (depth + 1 > kMaxJsonDepth) return FailDepth(at);
        od::array arr;
        if (auto e = v.get_array().get(arr)) return Fail(e);
        for (auto item : arr) {
          od::value element;
          if (auto e = std::move(item).get(element)) return Fail(e);
          if (!Skip(element, depth + 1)) return false;
        }
        return true;
      }
      case od::json_type::string: {
        std::string_view s;
        bool raw = false;
        return ReadString(v, &s, &raw);
      }
      case od::json_type::number: {
        bool integral = false;
        std::string_view tok = TrimEnd(v.raw_json_token());
        return IsNumberLiteral(tok, &integral) || FailAt(tok.data(), "");
      }
      case od::json_type::boolean:
      case od::json_type::null: {
        std::string_view tok = TrimEnd(v.raw_json_token());
        return tok == "true" || tok == "false" || tok == "null" || FailAt(tok.data(), "");
      }
    }
    return FailAt(v.raw_json_token().data(), "");
  }

  // A string value: `raw` tells that `*s` is the input's own bytes (no
  // escapes); otherwise it is the unescaped text in the parser's buffer.
  bool ReadString(od::value& v, std::string_view* s, bool* raw) {
    std::string_view tok = TrimEnd(v.raw_json_token());
    if (tok.size() < 2 || tok.front() != '"' || tok.back() != '"') return FailAt(tok.data(), "");
    std::string_view inner = tok.substr(1, tok.size() - 2);
    if (std::memchr(inner.data(), '\\', inner.size()) == nullptr) {
      // The first pass has checked its UTF-8 and control characters.
      *s = std::string_view(origin_ + (inner.data() - text_.data()), inner.size());
      *raw = true;
      return true;
    }
    *raw = false;
    if (v.get_string().get(*s) != simdjson::SUCCESS) return FailAt(FirstBadEscape(tok), " in string escape");
    return true;
  }

  bool Read(const JsonFieldTable& owner, const Field& f, od::value& v, void* record, int depth) {
    od::json_type t;
    if (auto e = v.type().get(t)) return Fail(e);
    if (t == od::json_type::null) return Skip(v, depth);  // null leaves the field
    void* out = f.locate ? f.locate(record) : nullptr;
    auto wrong = [&](std::string_view want) {
      FieldMismatch(owner, f, TypeWord(t), want);
      return Skip(v, depth);
    };
    switch (f.kind) {
      case Kind::kText:
      case Kind::kTextRef: {
        if (t != od::json_type::string) return wrong("string");
        std::string_view s;
        bool raw = false;
        if (!ReadString(v, &s, &raw)) return false;
        if (f.kind == Kind::kText) {
          static_cast<std::string*>(out)->assign(s.data(), s.size());
        } else if (raw) {
          static_cast<JsonText*>(out)->SetView(s);
        } else {
          *static_cast<JsonText*>(out) = std::string(s);
        }
        return true;
      }
      case Kind::kBool: {
        if (t != od::json_type::boolean) return wrong("bool");
        std::string_view tok = TrimEnd(v.raw_json_token());
        if (tok != "true" && tok != "false") return FailAt(tok.data(), "");
        *static_cast<bool*>(out) = tok == "true";
        return true;
      }
      case Kind::kInt32: {
        if (t != od::json_type::number) return wrong("int32");
        std::string_view tok = TrimEnd(v.raw_json_token());
        bool integral = false;
        if (!IsNumberLiteral(tok, &integral)) return FailAt(tok.data(), "");
        int64_t n = 0;
        auto [end, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), n);
        if (!integral || ec != std::errc() || end != tok.data() + tok.size() ||
            n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
          FieldMismatch(owner, f, "number " + std::string(tok), "int32");
          return true;
        }
        *static_cast<int32_t*>(out) = static_cast<int32_t>(n);
        return true;
      }
      case Kind::kFloat64: {
        if (t != od::json_type::number) return wrong("float64");
        std::string_view tok = TrimEnd(v.raw_json_token());
        bool integral = false;
        if (!IsNumberLiteral(tok, &integral)) return FailAt(tok.data(), "");
        double d = 0;
        auto [end, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), d);
        if (ec != std::errc() || end != tok.data() + tok.size()) {
          FieldMismatch(owner, f, "number " + std::string(tok), "float64");
          return true;
        }
        *static_cast<double*>(out) = d;
        return true;
      }
      case Kind::kTextList: {
        if (t != od::json_type::array) return wrong("slice");
        if (depth + 1 > kMaxJsonDepth) return FailDepth(v.raw_json_token().data());
        od::array arr;
        if (auto e = v.get_array().get(arr)) return Fail(e);
        std::vector<std::string> items;
        bool whole = true;
        for (auto item : arr) {
          od::value element;
          if (auto e = std::move(item).get(element)) return Fail(e);
          od::json_type et;
          if (auto e = element.type().get(et)) return Fail(e);
          if (et != od::json_type::string) {
            if (whole) Mismatch("json: cannot unmarshal " + std::string(TypeWord(et)) + " into Go value of type string");
            whole = false;
            if (!Skip(element, depth + 1)) return false;
            continue;
          }
          std::string_view s;
          bool raw = false;
          if (!ReadString(element, &s, &raw)) return false;
          items.emplace_back(s);
        }
        if (whole) *static_cast<std::vector<std::string>*>(out) = std::move(items);
        return true;
      }
      case Kind::kObject: {
        if (t != od::json_type::object) return wrong("struct");
        if (depth + 1 > kMaxJsonDepth) return FailDepth(v.raw_json_token().data());
        od::object obj;
        if (auto e = v.get_object().get(obj)) return Fail(e);
        return Fields(obj, *f.nested, out, depth + 1);
      }
      case Kind::kAnyObject:
        if (t != od::json_type::object) return wrong("struct");
        return Skip(v, depth);
      case Kind::kArray: {
        if (t != od::json_type::array) return wrong("slice");
        if (depth + 1 > kMaxJsonDepth) return FailDepth(v.raw_json_token().data());
        od::array arr;
        if (auto e = v.get_array().get(arr)) return Fail(e);
        f.clear(out);
        for (auto item : arr) {
          od::value element;
          if (auto e = std::move(item).get(element)) return Fail(e);
          void* record_out = f.append(out);
          od::json_type et;
          if (auto e = element.type().get(et)) return Fail(e);
          if (et == od::json_type::object) {
            if (depth + 2 > kMaxJsonDepth) return FailDepth(element.raw_json_token().data());
            od::object obj;
            if (auto e = element.get_object().get(obj)) return Fail(e);
            if (!Fields(obj, *f.nested, record_out, depth + 2)) return false;
            continue;
          }
          if (et != od::json_type::null)
            Mismatch("json: cannot unmarshal " + std::string(TypeWord(et)) + " into Go value of type " +
                     f.nested->TypeName());
          if (!Skip(element, depth + 1)) return false;
        }
        return true;
      }
    }
    return Skip(v, depth);
  }

 private:
  // Where the first control character inside a string is (the first pass
  // refused one without telling where).
  const char* FirstControlInString() const {
    bool in_string = false;
    for (size_t i = 0; i < text_.size(); ++i) {
      const char c = text_[i];
      if (in_string) {
        if (c == '\\') {
          ++i;
        } else if (c == '"') {
          in_string = false;
        } else if (static_cast<unsigned char>(c) < 0x20) {
          return text_.data() + i;
        }
      } else if (c == '"') {
        in_string = true;
      }
    }
    return nullptr;
  }

  std::string_view text_;
  const char* origin_;
  od::document* doc_;
  Status failure_ = Status::OK();
  Status mismatch_ = Status::OK();
  std::string fold_;
};

}  // namespace

const Field* JsonFieldTable::Find(std::string_view key, std::string* fold) const {
  if (auto it = exact_.find(key); it != exact_.end()) return &fields_[it->second];
  FoldAscii(key, fold);
  if (auto it = folded_.find(std::string_view(*fold)); it != folded_.end()) return &fields_[it->second];
  return nullptr;
}

void JsonFieldTable::Add(Field field) {
  const size_t index = fields_.size();
  std::string folded;
  FoldAscii(field.key, &folded);
  exact_.emplace(field.key, index);  // an earlier field of the same name wins
  folded_.emplace(std::move(folded), index);
  fields_.push_back(std::move(field));
}

Status JsonFieldTable::DecodeRecord(JsonInput input, void* record) const {
  const std::string_view text = input.text;
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return Status::Error("invalid character 'ï' looking for beginning of value");
  }
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  if (start == text.size()) return Status::Error("EOF");
  const size_t end = FirstValueEnd(text, start);

  // The parser reads up to SIMDJSON_PADDING bytes past the end: the input's
  // own spare capacity serves when it has enough, else one padded copy.
  simdjson::padded_string copy;
  simdjson::padded_string_view view;
  if (input.capacity >= end + simdjson::SIMDJSON_PADDING) {
    view = simdjson::padded_string_view(text.data(), end, input.capacity);
  } else {
    copy = simdjson::padded_string(text.data(), end);
    view = copy;
  }
  const std::string_view first(view.data(), end);
  const std::string_view token = TrimEnd(first.substr(start));

  od::parser parser;
  od::document doc;
  Reader reader(first, text.data(), &doc);
  if (auto e = parser.iterate(view).get(doc)) {
    Reader early(first, text.data(), nullptr);
    (void)early.Fail(e);
    return early.Result();
  }
  od::json_type type;
  if (auto e = doc.type().get(type)) {
    (void)reader.Fail(e);
    return reader.Result();
  }
  switch (type) {
    case od::json_type::object: {
      od::object obj;
      if (auto e = doc.get_object().get(obj)) {
        (void)reader.Fail(e);
      } else {
        (void)reader.Fields(obj, *this, record, 1);
      }
      return reader.Result();
    }
    case od::json_type::null:
      if (token != "null") (void)reader.FailAt(token.data(), "");
      return reader.Result();
    case od::json_type::array: {
      od::array arr;
      if (auto e = doc.get_array().get(arr)) {
        (void)reader.Fail(e);
        return reader.Result();
      }
      for (auto item : arr) {
        od::value element;
        if (auto e = std::move(item).get(element)) {
          (void)reader.Fail(e);
          return reader.Result();
        }
        if (!reader.Skip(element, 1)) return reader.Result();
      }
      break;
    }
    case od::json_type::string: {
      std::string_view s;
      if (doc.get_string().get(s) != simdjson::SUCCESS) {
        (void)reader.FailAt(FirstBadEscape(token), " in string escape");
        return reader.Result();
      }
      break;
    }
    case od::json_type::number: {
      bool integral = false;
      if (!IsNumberLiteral(token, &integral)) {
        (void)reader.FailAt(token.data(), "");
        return reader.Result();
      }
      break;
    }
    case od::json_type::boolean:
      if (token != "true" && token != "false") {
        (void)reader.FailAt(token.data(), "");
        return reader.Result();
      }
      break;
  }
  reader.Mismatch("json: cannot unmarshal " + std::string(TypeWord(type)) + " into Go value of type " + TypeName());
  return reader.Result();
}

}  // namespace tavlib::common::utils
