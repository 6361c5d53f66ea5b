/*
 * Registers boolean options, parses arguments against them and builds the usage and complaint
 * texts. BoolVar keeps the caller's pointer and Parse writes through it, so options are registered
 * before parsing and their variables must still exist then. Options take effect as they are met:
 * those ahead of a bad argument stay set when Parse fails. Nothing is printed here; the text goes
 * back in the result.
 */
#include "tavlib/common/utils/flags.h"

#include <algorithm>
#include <cstdio>

#include "tavlib/common/utils/utf8.h"

namespace tavlib::common::utils {

bool ParseBool(const std::string& text, bool* out) {
  static const char* const kTrue[] = {"1", "t", "T", "true", "TRUE", "True"};
  static const char* const kFalse[] = {"0", "f", "F", "false", "FALSE", "False"};
  for (const char* t : kTrue)
    if (text == t) return *out = true, true;
  for (const char* f : kFalse)
    if (text == f) return *out = false, true;
  // `*out` is left untouched when the text is no truth value.
  return false;
}

std::string QuoteForMessage(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char buf[8];
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\a': out += "\\a"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\v': out += "\\v"; ++i; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (size_t len = Utf8SequenceLength(text, i)) {
      out.append(text, i, len);
      i += len;
    } else {
      // A byte that starts no well-formed UTF-8 sequence is escaped alone and scanning resumes at
      // the next byte, so 0xFF shows as \xff and valid text after it survives.
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
      ++i;
    }
  }
  return out + "\"";
}

void FlagSet::BoolVar(bool* out, std::string name, bool default_value, std::string usage) {
  *out = default_value;
  flags_.push_back({std::move(name), std::move(usage), out, default_value});
}

// The first option registered under a name wins. The pointer leads into `flags_`, so a later
// BoolVar may invalidate it.
const FlagSet::Flag* FlagSet::Find(const std::string& name) const {
  for (const auto& f : flags_)
    if (f.name == name) return &f;
  return nullptr;
}

std::string FlagSet::Usage() const {
  std::string out = "Usage of " + program_ + ":\n";
  std::vector<const Flag*> sorted;
  for (const auto& f : flags_) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  for (const Flag* f : sorted) {
    std::string line = "  -" + f->name;
    // A one-letter option such as "  -v" is four characters long and keeps its description on the
    // same line; longer names push it to the next.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    for (char c : f->usage) {
      line += c;
      if (c == '\n') line += "    \t";
    }
    if (f->default_value) line += " (default true)";
    out += line + "\n";
  }
  return out;
}

FlagSet::ParseResult FlagSet::Parse(const std::vector<std::string>& args) {
  auto fail = [this](const std::string& complaint) {
    return ParseResult{Outcome::kError, complaint + "\n" + Usage()};
  };
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& s = args[i];
    // A lone "-" counts as an ordinary argument and ends the options.
    if (s.size() < 2 || s[0] != '-') break;
    size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) {  // "--" ends the options and is dropped
        ++i;
        break;
      }
    }
    std::string name = s.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + s);
    bool has_value = false;
    std::string value;
    // Only the first "=" splits, so "-a=b=c" has the value "b=c".
    if (size_t eq = name.find('=', 1); eq != std::string::npos) {
      has_value = true;
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const Flag* flag = Find(name);
    if (!flag) {
      // Help is answered only when no option of that name is registered, so a program can define
      // its own "h".
      if (name == "help" || name == "h") return ParseResult{Outcome::kHelp, Usage()};
      return fail("flag provided but not defined: -" + name);
    }
    // A bare option means true and does not consume the next argument: "-v false" sets v to true
    // and leaves "false" among the remaining arguments.
    bool parsed = true;
    if (has_value && !ParseBool(value, &parsed))
      return fail("invalid boolean value " + QuoteForMessage(value) + " for -" + name + ": parse error");
    *flag->out = parsed;
  }
  // Reached only on success; after help or an error Args() still returns what it held before.
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(std::min(i, args.size())), args.end());
  return ParseResult{};
}

}  // namespace tavlib::common::utils
