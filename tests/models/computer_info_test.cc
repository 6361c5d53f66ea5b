/*
 * Checks lookup, update and delete of computer rows within one tenant and shop. Scope makes the
 * query object that sets those limits, and Computer makes the records, whose own tenant and shop
 * may differ from it so that foreign rows can be planted. Row counts read straight from the table
 * show whether a foreign row survived, which the scoped methods could not reveal.
 */
#include "models/computer_info.h"

#include <gtest/gtest.h>

#include "models/record_sql.h"
#include "store_fixture.h"

namespace models {
namespace {

class ComputerInfoTest : public testing::StoreTest {
 protected:
  ComputerInfo Scope(const std::string& tenant, const std::string& shop) {
    ComputerInfo q;
    q.Db = store_.get();
    q.TenantID = tenant;
    q.ShopCode = shop;
    return q;
  }
  static ComputerInfo Computer(const std::string& uid, const std::string& tenant, const std::string& shop,
                               const std::string& sn) {
    ComputerInfo c;
    c.UID = uid;
    c.TenantID = tenant;
    c.ShopCode = shop;
    c.ComputerSN = sn;
    c.ComputerName = "前台";
    return c;
  }
};

TEST_F(ComputerInfoTest, LookupBySerialIsScopedAndEmptyWhenMissing) {
  auto q = Scope("7", "S1");
  ASSERT_TRUE(q.SaveComputer(Computer("p1", "7", "S1", "PC1")).ok());
  ASSERT_TRUE(q.SaveComputer(Computer("p2", "7", "S2", "PC2")).ok());

  auto found = q.GetComputerInfo("PC1");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->UID, "p1");
  EXPECT_EQ(found->ComputerName, "前台");

  // PC2 exists but in shop S2, "nope" exists nowhere, and the empty serial must not match a row by
  // accident. All three give success with a blank record.
  for (const char* sn : {"PC2", "nope", ""}) {
    auto none = q.GetComputerInfo(sn);
    ASSERT_TRUE(none.ok()) << sn;
    EXPECT_EQ(none->UID, "") << sn;
    EXPECT_EQ(none->ComputerSN, "") << sn;
  }
}

TEST_F(ComputerInfoTest, UpdateUpsertsByUid) {
  auto q = Scope("7", "S1");
  ComputerInfo pc = Computer("p1", "7", "S1", "PC1");
  // No row exists yet, so this update inserts; the next one finds the UID and replaces the name,
  // leaving one row.
  ASSERT_TRUE(q.UpdateComputer(pc).ok());
  pc.ComputerName = "后台";
  ASSERT_TRUE(q.UpdateComputer(pc).ok());
  EXPECT_EQ(Count("SELECT count(*) AS n FROM computer_info WHERE uid='p1' AND computer_name='后台'"), 1);
  EXPECT_EQ(Count("SELECT count(*) AS n FROM computer_info"), 1);
}

TEST_F(ComputerInfoTest, UpdateNeverRewritesAnotherShopsRow) {
  ASSERT_TRUE(Scope("7", "S1").SaveComputer(Computer("p1", "7", "S1", "PC1")).ok());
  // Each pair changes one half of the scope: first the tenant with the same shop code, then the
  // shop under the same tenant. A check of just one half would let one of them through.
  for (const auto& [tenant, shop] : {std::pair{"8", "S1"}, std::pair{"7", "S2"}}) {
    auto s = Scope(tenant, shop).UpdateComputer(Computer("p1", tenant, shop, "PC9"));
    EXPECT_FALSE(s.ok()) << tenant << shop;
    EXPECT_EQ(s.message(), kUIDOfAnotherScope);
  }
  // The row must still hold its first owner and serial PC1, not the PC9 that both refused updates
  // carried.
  EXPECT_EQ(Count("SELECT count(*) AS n FROM computer_info WHERE uid='p1' AND tenant_id='7' AND shop_code='S1' "
                  "AND computer_sn='PC1'"),
            1);
  EXPECT_EQ(Count("SELECT count(*) AS n FROM computer_info"), 1);
}

TEST_F(ComputerInfoTest, DeleteOnlyTouchesTheOwnShop) {
  auto own = Scope("7", "S1");
  ASSERT_TRUE(own.SaveComputer(Computer("p1", "7", "S1", "PC1")).ok());
  // Saved through the S1 object, yet the row belongs to S2 because the record says so.
  ASSERT_TRUE(own.SaveComputer(Computer("p2", "7", "S2", "PC2")).ok());

  ASSERT_TRUE(own.DeleteComputer("p2").ok());  // another shop's row: kept, no failure
  EXPECT_EQ(Count("SELECT count(*) AS n FROM computer_info WHERE uid='p2'"), 1);
  ASSERT_TRUE(own.DeleteComputer("p1").ok());
  EXPECT_EQ(Count("SELECT count(*) AS n FROM computer_info WHERE uid='p1'"), 0);
  EXPECT_TRUE(own.DeleteComputer("p1").ok());  // already gone
}

}  // namespace
}  // namespace models
