/*
 * Checks the attachment header built from a start and an end time, in its quoted ASCII form and
 * its percent-encoded UTF-8 form.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "routers/api/v1/work_log_api.h"

namespace routers::api::v1 {
namespace {

TEST(ContentDispositionTest, QuotedAsciiFallbackAndPercentEncodedUtf8) {
  // Each time is cut to its first ten bytes: "2022-05-01 00:00:00" keeps its date, and "2022年05月"
  // breaks inside its last character, which leaves a lone %E6.
  const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> cases = {
      {{"2022-05-01 00:00:00", "2022-05-31"},
       "attachment;filename=\"%E9%9D%92%E5%B2%9A 2022-05-01-2022-05-31.xlsx\";"
       "filename*=utf-8''%E9%9D%92%E5%B2%9A%202022-05-01-2022-05-31.xlsx"},
      // Quotes, backslashes, separators and bytes beyond ASCII never leave the parameter.
      {{"2022\"05\\01;x", "2022年05月"},
       "attachment;filename=\"%E9%9D%92%E5%B2%9A 2022_05_01-2022___05_.xlsx\";"
       "filename*=utf-8''%E9%9D%92%E5%B2%9A%202022%2205%5C01-2022%E5%B9%B405%E6.xlsx"},
  };
  for (const auto& [times, header] : cases) EXPECT_EQ(ContentDisposition(times.first, times.second), header);
}

}  // namespace
}  // namespace routers::api::v1
