/*
 * Runs the JSON text through a SAX parser and keeps a stack of levels, one for each open object or
 * array, instead of a document tree. Keys gather in the level of their object and are compared
 * when it closes, so the groups of an inner object come before those of the object around it.
 */
#include "tavlib/common/utils/json_duplicate_keys.h"

#include <map>

#include <nlohmann/json.hpp>

namespace tavlib::common::utils {

namespace {

// Folds ASCII letters only; other bytes stay as they are, so non-ASCII letters that differ in case
// count as different keys.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// Walks the document's events, one key table per open object.
class KeyCollector : public nlohmann::json::json_sax_t {
 public:
  std::vector<std::string> found;

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override {
    levels_.push_back({Prefix(), {}, {}, true});
    return true;
  }
  bool key(string_t& k) override {
    Level& level = levels_.back();
    // Set before the key's value arrives, because Prefix() reads it when that value opens an
    // object or array.
    level.current = k;
    auto& spellings = level.keys[Lower(k)];
    bool known = false;
    // An exact repeat adds no spelling: "A", "a", "A" gives "A, a", and "A", "A" gives no entry.
    for (const auto& s : spellings) known = known || s == k;
    if (!known) spellings.push_back(k);
    return true;
  }
  bool end_object() override {
    Level level = std::move(levels_.back());
    levels_.pop_back();
    for (const auto& [lower, spellings] : level.keys) {
      if (spellings.size() < 2) continue;
      std::string line;
      for (const auto& s : spellings) line += (line.empty() ? "" : ", ") + level.prefix + s;
      found.push_back(line);
    }
    return Value();
  }
  bool start_array(std::size_t) override {
    // Objects in the array take its prefix unchanged, without an index: {"a":[{"B":1,"b":2}]}
    // gives "a.B, a.b".
    levels_.push_back({Prefix(), {}, {}, false});
    return true;
  }
  bool end_array() override {
    levels_.pop_back();
    return Value();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    found.clear();
    // Returning false stops the parser.
    return false;
  }

 private:
  struct Level {
    std::string prefix;
    std::string current;
    std::map<std::string, std::vector<std::string>> keys;
    bool object;
  };
  // The name the next value's keys are shown under.
  std::string Prefix() const {
    if (levels_.empty()) return "";
    const Level& up = levels_.back();
    return up.object ? up.prefix + up.current + "." : up.prefix;
  }
  bool Value() { return true; }
  std::vector<Level> levels_;
};

}  // namespace

std::vector<std::string> KeysDifferingOnlyInCase(std::string_view text) {
  KeyCollector collector;
  // Not strict: whatever follows the first value is not read.
  nlohmann::json::sax_parse(text, &collector, nlohmann::json::input_format_t::json, false);
  return collector.found;
}

}  // namespace tavlib::common::utils
