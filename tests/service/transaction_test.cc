/*
 * Checks that the transaction wrapper commits or rolls back by what its work returns. Each case
 * empties the table, inserts one row inside the transaction and returns a chosen outcome, so the
 * row count afterwards tells a commit from a rollback. A null store is tried last.
 */
#include "service/transaction.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "models/store_fixture.h"

namespace service {
namespace {

class TransactionTest : public models::testing::StoreTest {
 protected:
  // The test creates the one table it needs, so no schema is set up.
  bool MigrateOnSetUp() const override { return false; }
};

// The work's own outcome decides: a value is committed, a failure (cut off or
// not) rolled back and answered as it is; no store fails as a begin.
TEST_F(TransactionTest, CommitsAValueAndRollsAFailureBack) {
  Exec("CREATE TABLE t (v TEXT)");
  const struct {
    const char* name;
    std::function<Result<Done>()> outcome;
    int64_t rows;
    // Compared only when the call fails, so the kind in the "value" row is a mere filler.
    ErrorKind kind;
    const char* message;
  } cases[] = {
      {"value", [] { return Result<Done>(Done{}); }, 1, ErrorKind::kFailed, ""},
      {"failure", [] { return Result<Done>(Failed("保存电脑信息失败")); }, 0, ErrorKind::kFailed, "保存电脑信息失败"},
      {"cut off", [] { return Result<Done>(Interrupted()); }, 0, ErrorKind::kInterrupted, ""},
  };
  for (const auto& c : cases) {
    Exec("DELETE FROM t");
    auto r = InTransaction<Done>(store_.get(), kSaveCameraTexts, [&](pkg::db::Tx* tx) -> Result<Done> {
      if (auto s = tx->Exec("INSERT INTO t (v) VALUES ('x')"); !s.ok()) return Failed(s.message());
      return c.outcome();
    });
    EXPECT_EQ(Count("SELECT count(*) AS n FROM t"), c.rows) << c.name;
    EXPECT_EQ(r.ok(), c.rows == 1) << c.name;
    if (!r.ok()) {
      EXPECT_EQ(r.error().Kind, c.kind) << c.name;
      EXPECT_EQ(r.error().Message, c.message) << c.name;
    }
  }

  // Shows that the work is not even started without a store; the message belongs to the operation
  // passed in.
  bool ran = false;
  auto none = InTransaction<Done>(nullptr, kDeleteCameraTexts, [&](pkg::db::Tx*) -> Result<Done> {
    ran = true;
    return Done{};
  });
  EXPECT_FALSE(ran);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Message, "删除摄像头信息开启事务失败");
}

}  // namespace
}  // namespace service
