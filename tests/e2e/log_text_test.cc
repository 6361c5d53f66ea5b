// The log is UTF-8 throughout, the system's own failure texts included (on
// Windows they come in the language of the system, Chinese in a Chinese one).

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/service_process.h"
#include "tavlib/common/utils/base64.h"

namespace {

using namespace std::chrono_literals;

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing past U+10FFFF.
bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n = 0;
    unsigned cp = 0;
    if ((c & 0xe0) == 0xc0) {
      n = 1, cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      n = 2, cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    const unsigned least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n + 1;
  }
  return true;
}

TEST(LogText, Utf8CheckerItself) {
  EXPECT_TRUE(IsUtf8("open ./图片/a.jpeg: 系统找不到指定的路径。"));
  EXPECT_TRUE(IsUtf8(""));
  EXPECT_FALSE(IsUtf8("\xd5\xd2\xb2\xbb\xb5\xbd"));  // "找不到" in GBK
  EXPECT_FALSE(IsUtf8("\xe5\x9b"));          // cut short
  EXPECT_FALSE(IsUtf8("\xc0\xaf"));          // overlong '/'
  EXPECT_FALSE(IsUtf8("\xed\xa0\x80"));      // a surrogate
}

TEST(LogText, AnOperatingSystemFailureIsLoggedInUtf8) {
  // An image folder that does not exist: writing the image fails with the
  // system's own text.
  support::ServiceFixture f([](nlohmann::ordered_json& c) { c["ImagePath"] = std::string(c["ImagePath"]) + "-无此"; });
  ASSERT_TRUE(f.started);
  nlohmann::ordered_json image = {{"cameraName", "cam1"},
                                  {"base64Image", tavlib::common::utils::Base64Encode("x")},
                                  {"shootingTime", "2022-05-23 10:11:12"},
                                  {"capacity", 0.5},
                                  {"imageContent", "door1"}};
  nlohmann::ordered_json body = {{"workerId", "u1"},    {"computerName", "Front-PC"},
                                 {"imageDTOList", {image}}, {"operateType", "card"},
                                 {"content", "gate"},   {"keyID", "k1"}};
  // The path as the system writes it: on Windows with backslashes only.
  const std::string below = std::string("-无此") + (support::TestsWindowsBinary() ? "\\" : "/");
  for (int i = 0; i < 100 && !f.proc.WaitForLog(below, 100ms); ++i) {
    (void)support::HttpRequest(f.port, "POST", "/api/v1/quellin/uploadImages", body.dump(), support::Identity());
  }
  const std::string log = f.proc.Log();
  const auto at = log.find(below);
  ASSERT_NE(at, std::string::npos) << log;
  const auto end = log.find('\n', at);
  EXPECT_NE(log.substr(at, end - at).find(": "), std::string::npos) << "the failure carries its reason";
  EXPECT_TRUE(IsUtf8(log)) << log;
}

}  // namespace
