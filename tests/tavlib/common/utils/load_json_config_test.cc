/*
 * Writes small files into a temporary folder and checks that LoadJsonConfig fills a record from
 * the first JSON value or returns a Status naming the failed step and path.
 */
#include "tavlib/common/utils/load_json_config.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tavlib::common::utils {
namespace {

struct C {
  std::string Name;
  int32_t Count = 0;
};

const JsonFields<C>& Fields() {
  static const JsonFields<C> fields = [] {
    JsonFields<C> f("C");
    f.Text("Name", &C::Name).Int32("Count", &C::Count);
    return f;
  }();
  return fields;
}

TEST(LoadJsonConfig, ReadsTheFirstValueIntoTheFields) {
  support::TempDir dir;
  // Neither the second object nor the comment line, which is not JSON, may change the result or
  // cause an error.
  support::WriteFile(dir / "c.json", "{\"Name\":\"a\",\"Count\":3}\n{\"Name\":\"ignored\"}\n// trailing");
  C c;
  ASSERT_TRUE(LoadJsonConfig(dir / "c.json", Fields(), &c).ok());
  EXPECT_EQ(c.Name, "a");
  EXPECT_EQ(c.Count, 3);
}

TEST(LoadJsonConfig, FailuresCarryTheCause) {
  support::TempDir dir;
  C c;
  std::string missing = dir / "missing.json";
  Status s = LoadJsonConfig(missing, Fields(), &c);
  EXPECT_EQ(s.message(), "open " + missing + ": no such file or directory");

  // A folder fails at a different step from a missing file: the message starts with "read", not
  // "open".
  Status d = LoadJsonConfig(dir.path(), Fields(), &c);
  EXPECT_EQ(d.message(), "read " + dir.path() + ": is a directory");

  support::WriteFile(dir / "empty.json", "");
  EXPECT_FALSE(LoadJsonConfig(dir / "empty.json", Fields(), &c).ok());
}

}  // namespace
}  // namespace tavlib::common::utils
