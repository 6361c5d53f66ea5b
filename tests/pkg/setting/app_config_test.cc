/*
 * Feeds small JSON texts to the configuration reader and checks what it accepts, refuses and fills
 * in. A helper writes the text to a temporary file, reads it into a record that already holds an
 * old value, and returns status and record together. The LoadJsonConfig tests cover the
 * process-wide path instead, which fills global state and ends the process if the file cannot be
 * opened.
 */
#include "pkg/setting/app_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pkg/common/identity.h"
#include "support/temp_dir.h"
#include "tavlib/common/log/logger.h"

namespace pkg::setting {
namespace {

struct Loaded {
  tavlib::common::utils::Status status = tavlib::common::utils::Status::OK();
  AppConfigRecord config;
};

Loaded Read(const std::string& content) {
  support::TempDir dir;
  support::WriteFile(dir / "quellin.json", content);
  Loaded out;
  out.config.Port = "stale";  // the reader starts from zero values
  out.status = ReadAppConfig(dir / "quellin.json", &out.config);
  return out;
}

TEST(ReadAppConfig, EmptyObjectOrNullGiveZeroValuesAndDefaultUrls) {
  // A top-level null counts as an empty object. In the last text the URLs are present but empty or
  // null, and both count as not given, so the defaults take their place.
  for (const char* content : {"{}", "null", "  {}  ", "{\"Url\":{\"QuellinUrl\":\"\",\"DevopsUrl\":null}}"}) {
    Loaded l = Read(content);
    ASSERT_TRUE(l.status.ok()) << content << ": " << l.status.message();
    EXPECT_EQ(l.config.ImagePath, "") << content;
    EXPECT_EQ(l.config.Port, "") << content;
    EXPECT_EQ(l.config.BrowserPort, 0) << content;
    EXPECT_EQ(l.config.TenantID, 0) << content;
    EXPECT_EQ(l.config.LocalIp, "") << content;
    EXPECT_EQ(l.config.ShopCode, "") << content;
    EXPECT_EQ(l.config.Url.QuellinUrl, "https://quellin.cloud.example.com/saas-quellin-service") << content;
    EXPECT_EQ(l.config.Url.DevopsUrl, "https://devops.cloud.example.com/saas-devops-service") << content;
  }
}

TEST(ReadAppConfig, KeysMatchWithoutRegardToLetterCase) {
  // The names differ from the fields in letter case alone, inside the nested Url object as well.
  Loaded l = Read(R"({"imagepath":"/srv/img","PORT":"8080","browserPORT":9090,"tenantid":-7,
    "LOCALIP":"192.168.1.5","url":{"quellinURL":"http://q","devopsurl":"http://d"},"shopcode":"S01"})");
  ASSERT_TRUE(l.status.ok()) << l.status.message();
  EXPECT_EQ(l.config.ImagePath, "/srv/img");
  EXPECT_EQ(l.config.Port, "8080");
  EXPECT_EQ(l.config.BrowserPort, 9090);
  EXPECT_EQ(l.config.TenantID, -7);
  EXPECT_EQ(l.config.LocalIp, "192.168.1.5");
  EXPECT_EQ(l.config.Url.QuellinUrl, "http://q");
  EXPECT_EQ(l.config.Url.DevopsUrl, "http://d");
  EXPECT_EQ(l.config.ShopCode, "S01");
}

TEST(ReadAppConfig, AcceptedEdgeValues) {
  // The first two cases are the ends of the int32 range. Reading stops after the first complete
  // JSON value, so a second object, a comment or plain words behind it are ignored. Unknown keys
  // are skipped along with their contents: the Port inside Nested does not reach the top-level
  // field.
  struct Case {
    const char* content;
    int32_t tenant;
    const char* port;
  } cases[] = {
      {R"({"TenantID":2147483647})", 2147483647, ""},
      {R"({"TenantID":-2147483648})", -2147483648, ""},
      {R"({"TenantID":null,"Port":null})", 0, ""},
      {R"({"Port":"8080"} {"Port":"1"})", 0, "8080"},
      {"{\"Port\":\"8080\"}\n// a comment line", 0, "8080"},
      {"{\"Port\":\"8080\"} not json at all", 0, "8080"},
      {R"({"Unknown":[1,2],"Nested":{"Port":"1"},"Port":"81"})", 0, "81"},
      {R"({"MongoConfig":{"Uri":"x"},"Sentry":{},"AcmConfig":null,"TenantID":3})", 3, ""},
  };
  for (const auto& c : cases) {
    Loaded l = Read(c.content);
    ASSERT_TRUE(l.status.ok()) << c.content << ": " << l.status.message();
    EXPECT_EQ(l.config.TenantID, c.tenant) << c.content;
    EXPECT_EQ(l.config.Port, c.port) << c.content;
  }
}

TEST(ReadAppConfig, RefusedFiles) {
  // The file must hold an object with no byte order mark before it, and known keys must have the
  // right type. TenantID has to be written as a whole number within int32: 2147483648 is one too
  // many, and 1e3 is refused although it equals 1000. One wrong element is enough to refuse a
  // list.
  const char* cases[] = {
      "",
      "   \n",
      "\xEF\xBB\xBF{}",
      "{\"Port\":",
      "[]",
      "\"text\"",
      "42",
      "true",
      R"({"Port":8080})",
      R"({"TenantID":1.5})",
      R"({"TenantID":1e3})",
      R"({"TenantID":"12"})",
      R"({"TenantID":2147483648})",
      R"({"TenantID":-2147483649})",
      R"({"BrowserPort":true})",
      R"({"Url":"http://q"})",
      R"({"Url":{"QuellinUrl":1}})",
      R"({"ImagePath":["a"]})",
      R"({"RedisConfig":"redis://x"})",
      R"({"AllowedHosts":"quellin-server"})",
      R"({"AllowedHosts":["a",1]})",
      R"({"AllowedOrigins":{"a":"b"}})",
  };
  for (const char* content : cases) EXPECT_FALSE(Read(content).status.ok()) << content;
}

TEST(ReadAppConfig, HostAndOriginListsAreArraysOfStrings) {
  Loaded l = Read(R"({"allowedhosts":["quellin-server","Q.shop.lan"],"ALLOWEDORIGINS":["http://pos:8080"]})");
  ASSERT_TRUE(l.status.ok()) << l.status.message();
  // Only key names ignore letter case; the capital Q in the value is kept.
  EXPECT_EQ(l.config.AllowedHosts, (std::vector<std::string>{"quellin-server", "Q.shop.lan"}));
  EXPECT_EQ(l.config.AllowedOrigins, (std::vector<std::string>{"http://pos:8080"}));
  EXPECT_TRUE(Read("{}").config.AllowedHosts.empty());
}

TEST(ReadAppConfig, AWrongValueStillFailsWhenLaterKeysAreGood) {
  Loaded l = Read(R"({"Port":8080,"ImagePath":"/img"})");
  EXPECT_EQ(l.status.message(),
            "json: cannot unmarshal number into Go struct field AppConfig.Port of type string");
  // The type error is held back until the rest has been read, so later keys are still filled. A
  // filled record therefore does not prove success; the status decides.
  EXPECT_EQ(l.config.ImagePath, "/img");
}

TEST(LoadJsonConfig, FillsTheProcessWideRecordAndTenantText) {
  support::TempDir dir;
  support::WriteFile(dir / "quellin.json", R"({"TenantID":-12,"ShopCode":"S9"})");
  LoadJsonConfig(dir / "quellin.json");
  EXPECT_EQ(AppConfig.ShopCode, "S9");
  EXPECT_EQ(pkg::common::CurTenantIDStr, "-12");
  // A second load replaces the first: without a TenantID the text becomes "0" and does not stay at
  // "-12".
  support::WriteFile(dir / "quellin.json", "{}");
  LoadJsonConfig(dir / "quellin.json");
  EXPECT_EQ(pkg::common::CurTenantIDStr, "0");
}

TEST(LoadJsonConfig, UnreadableFileEndsTheProcessWithTheFatalLine) {
  support::TempDir dir;
  std::string log = dir / "out.log";
  std::string missing = dir / "quellin.json";
  // The block runs in a child process, because the loader ends the process it runs in. The logger
  // writes to a file there, since changes to the child's memory never reach the parent, which
  // reads the file afterwards.
  EXPECT_EXIT(
      {
        int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        tavlib::common::log::Logger.SetOutput(fd);
        LoadJsonConfig(missing);
      },
      ::testing::ExitedWithCode(1), "");
  std::string text = support::ReadFile(log);
  EXPECT_NE(text.find("\tfatal\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\t打开配置文件报错：open " + missing + ": no such file or directory\n"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace pkg::setting
