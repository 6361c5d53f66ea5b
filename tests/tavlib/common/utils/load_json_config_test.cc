#include "tavlib/common/utils/load_json_config.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tavlib::common::utils {
namespace {

TEST(LoadJsonConfig, ReadsTheFirstValueIntoTheFields) {
  support::TempDir dir;
  support::WriteFile(dir / "c.json", "{\"Name\":\"a\",\"Count\":3}\n{\"Name\":\"ignored\"}\n// trailing");
  std::string name;
  int32_t count = 0;
  JsonFields fields("C");
  fields.Text("Name", &name).Int32("Count", &count);
  ASSERT_TRUE(LoadJsonConfig(dir / "c.json", fields).ok());
  EXPECT_EQ(name, "a");
  EXPECT_EQ(count, 3);
}

TEST(LoadJsonConfig, FailuresCarryTheCause) {
  support::TempDir dir;
  JsonFields fields("C");
  std::string missing = dir / "missing.json";
  Status s = LoadJsonConfig(missing, fields);
  EXPECT_EQ(s.message(), "open " + missing + ": no such file or directory");

  Status d = LoadJsonConfig(dir.path(), fields);
  EXPECT_EQ(d.message(), "read " + dir.path() + ": is a directory");

  support::WriteFile(dir / "empty.json", "");
  EXPECT_FALSE(LoadJsonConfig(dir / "empty.json", fields).ok());
}

}  // namespace
}  // namespace tavlib::common::utils
