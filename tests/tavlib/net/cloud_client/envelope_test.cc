/*
 * Feeds answer bodies to AcceptedResultData, which gives the payload under data.resultData when
 * both status fields say success, and no value otherwise. Bodies that are empty, not JSON or of
 * another shape are refused without a fault.
 */
#include "tavlib/net/cloud_client/envelope.h"

#include <gtest/gtest.h>

namespace tavlib::net::cloud_client {
namespace {

// The two codes differ in type: the outer one must be a number, so 200.0 passes and "200" fails,
// while the inner one must be text. Keys match in any case, and a later null "Code" does not undo
// the 200.
TEST(AcceptedResultDataTest, AcceptsOnlyCodeNumber200AndResultCodeText200) {
  struct Case {
    const char* body;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"code":200,"data":{"resultCode":"200","resultData":{"a":1}}})", true},
      {R"({"code":200.0,"data":{"resultCode":"200","resultData":{"a":1}}})", true},
      {R"({"code":"200","data":{"resultCode":"200","resultData":{"a":1}}})", false},
      {R"({"code":200,"data":{"resultCode":200,"resultData":{"a":1}}})", false},
      {R"({"code":200,"data":{"resultCode":"500","resultData":"x"}})", false},
      {R"({"code":500,"data":{"resultCode":"200","resultData":{}}})", false},
      {R"({"Code":200,"DATA":{"ResultCode":"200","resultdata":{"a":1}}})", true},
      {R"({"code":200,"Code":null,"data":{"resultCode":"200","resultData":{"a":1}}})", true},
      {R"({"code":200,"data":"x"})", false},
      {R"({"code":200})", false},
      {R"([200])", false},
      {"", false},
      {"not json", false},
  };
  for (const auto& c : cases) {
    auto got = AcceptedResultData(c.body);
    EXPECT_EQ(got.has_value(), c.accepted) << c.body;
    if (got && c.accepted) {
      EXPECT_EQ(*got, nlohmann::ordered_json::parse(R"({"a":1})")) << c.body;
    }
  }
  auto no_payload = AcceptedResultData(R"({"code":200,"data":{"resultCode":"200"}})");
  ASSERT_TRUE(no_payload.has_value());
  // A missing payload is still a success and arrives as JSON null, which callers must tell apart
  // from no value.
  EXPECT_TRUE(no_payload->is_null());
}

}  // namespace
}  // namespace tavlib::net::cloud_client
