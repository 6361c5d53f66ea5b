#pragma once

#include <string>
#include <vector>

namespace tavlib::common::utils {

// A command-line parser for boolean options with the conventions of the
// service's other tools: "-name" or "--name" alone sets true, "-name=value"
// takes 1/0/t/f/T/F/true/false/TRUE/FALSE/True/False; parsing stops at the
// first argument that is not an option or after "--".
class FlagSet {
 public:
  // `program` is shown in the usage text ("Usage of <program>:").
  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  // Registers a boolean option; `*out` is set to `default_value` now.
  void BoolVar(bool* out, std::string name, bool default_value, std::string usage);

  enum class Outcome { kOk, kHelp, kError };
  struct ParseResult {
    Outcome outcome = Outcome::kOk;
    // What belongs on standard error: the complaint line (errors only) and the usage text.
    std::string output;
  };
  // Parses `args` (without the program name). On kHelp or kError the caller
  // writes `output` to standard error and ends with status 2.
  ParseResult Parse(const std::vector<std::string>& args);

  std::string Usage() const;
  // The arguments after the options.
  const std::vector<std::string>& Args() const { return rest_; }

 private:
  struct Flag {
    std::string name;
    std::string usage;
    bool* out;
    bool default_value;
  };
  const Flag* Find(const std::string& name) const;

  std::string program_;
  std::vector<Flag> flags_;
  std::vector<std::string> rest_;
};

// Parses a truth value as the options accept it; false when `text` is none.
bool ParseBool(const std::string& text, bool* out);

// `text` in double quotes with Go-style escapes, as used in complaint lines.
std::string QuoteForMessage(const std::string& text);

}  // namespace tavlib::common::utils
