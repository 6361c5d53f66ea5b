/*
 * Runs argument lists through a FlagSet with one bool option and checks the outcome, the printed
 * text, the option's value and the arguments left over. ParseArgs builds a new FlagSet per call,
 * so no state passes from one case to the next. Accepted lists must print nothing, faulty ones a
 * complaint followed by the usage text, and help requests the usage text alone.
 */
#include "tavlib/common/utils/flags.h"

#include <gtest/gtest.h>

namespace tavlib::common::utils {
namespace {

constexpr const char* kUsage = "Usage of ./quellin:\n  -debug\n    \tisDebug\n";

struct Parsed {
  FlagSet::ParseResult result;
  bool debug;
  std::vector<std::string> rest;
};

// The locals end on return, so Parsed carries its own copies of the option's value and the
// leftover arguments.
Parsed ParseArgs(const std::vector<std::string>& args) {
  bool debug = true;  // BoolVar must reset it to the default
  FlagSet flags("./quellin");
  flags.BoolVar(&debug, "debug", false, "isDebug");
  auto result = flags.Parse(args);
  return {result, debug, flags.Args()};
}

TEST(FlagSet, AcceptedForms) {
  struct Case {
    std::vector<std::string> args;
    bool debug;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, false, {}},
      {{"-debug"}, true, {}},
      {{"--debug"}, true, {}},
      {{"-debug=false"}, false, {}},
      {{"--debug=true"}, true, {}},
      {{"-debug=1"}, true, {}},
      {{"-debug=0"}, false, {}},
      {{"-debug=t"}, true, {}},
      {{"-debug=T"}, true, {}},
      {{"-debug=f"}, false, {}},
      {{"-debug=F"}, false, {}},
      {{"-debug=TRUE"}, true, {}},
      {{"-debug=True"}, true, {}},
      {{"-debug=FALSE"}, false, {}},
      {{"-debug=False"}, false, {}},
      {{"-debug", "-debug=false"}, false, {}},
      // Parsing stops at the first non-option or after "--".
      {{"run", "-debug"}, false, {"run", "-debug"}},
      {{"-", "-debug"}, false, {"-", "-debug"}},
      {{"--", "-debug"}, false, {"-debug"}},
      {{"-debug", "x", "-nope"}, true, {"x", "-nope"}},
      // A bool option never takes the next argument as its value.
      {{"-debug", "false"}, true, {"false"}},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    // Repeated options are applied in order and the last one wins: "-debug" followed by
    // "-debug=false" ends as false.
    Parsed p = ParseArgs(c.args);
    EXPECT_EQ(p.result.outcome, FlagSet::Outcome::kOk) << label;
    EXPECT_EQ(p.result.output, "") << label;
    EXPECT_EQ(p.debug, c.debug) << label;
    EXPECT_EQ(p.rest, c.rest) << label;
  }
}

TEST(FlagSet, ComplaintThenUsage) {
  struct Case {
    std::string arg;
    std::string complaint;
  } cases[] = {
      {"-x", "flag provided but not defined: -x"},
      {"--verbose=1", "flag provided but not defined: -verbose"},
      {"-Debug", "flag provided but not defined: -Debug"},
      {"-debug=maybe", "invalid boolean value \"maybe\" for -debug: parse error"},
      {"-debug=", "invalid boolean value \"\" for -debug: parse error"},
      {"-debug=yes\t", "invalid boolean value \"yes\\t\" for -debug: parse error"},
      {"---debug", "bad flag syntax: ---debug"},
      {"-=1", "bad flag syntax: -=1"},
  };
  for (const auto& c : cases) {
    // The valid -debug after the faulty argument must neither turn the error into success nor add
    // to the output.
    Parsed p = ParseArgs({c.arg, "-debug"});
    EXPECT_EQ(p.result.outcome, FlagSet::Outcome::kError) << c.arg;
    EXPECT_EQ(p.result.output, c.complaint + "\n" + kUsage) << c.arg;
  }
}

TEST(FlagSet, HelpPrintsUsageOnly) {
  // ParseArgs registers neither h nor help, so FlagSet has to know them itself; the value in -h=1
  // makes no difference.
  for (const char* arg : {"-h", "-help", "--help", "-h=1"}) {
    Parsed p = ParseArgs({arg});
    EXPECT_EQ(p.result.outcome, FlagSet::Outcome::kHelp) << arg;
    EXPECT_EQ(p.result.output, kUsage) << arg;
  }
}

TEST(QuoteForMessage, EscapesLikeAGoQuotedString) {
  EXPECT_EQ(QuoteForMessage("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(QuoteForMessage("真\n"), "\"真\\n\"");
  // 0xff cannot occur in UTF-8, so it is written as a hex escape, while the valid multi-byte
  // character above is kept as it stands.
  EXPECT_EQ(QuoteForMessage(std::string("\x01\xff", 2)), "\"\\x01\\xff\"");
}

}  // namespace
}  // namespace tavlib::common::utils
