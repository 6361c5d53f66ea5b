/*
 * Saves one message record in a fresh, migrated store and reads the row back, to show which fields
 * the save sets itself and which it keeps.
 */
#include "models/send_message_record.h"

#include <gtest/gtest.h>

#include "store_fixture.h"

namespace models {
namespace {

using tavlib::common::utils::Status;

class SendMessageRecordTest : public testing::StoreTest {};

TEST_F(SendMessageRecordTest, SaveGivesNewUidAndCreationTime) {
  SendMessageRecord q;
  q.Db = store_.get();
  SendMessageRecord msg;
  // This text has 13 characters, so a save that kept the caller's UID would fail the check for 36
  // below.
  msg.UID = "caller-chosen";
  msg.TenantID = "7";
  msg.ShopCode = "S1";
  msg.Content = "磁盘空间不足";
  msg.MessageType = "disk";
  ASSERT_TRUE(q.SaveMessageRecord(msg).ok());
  EXPECT_EQ(msg.UID.size(), 36u);
  ASSERT_TRUE(msg.CreateTime.has_value());

  SendMessageRecord got;
  auto s = store_->Query("SELECT * FROM send_message_record", {}, [&](const pkg::db::Row& row) {
    got = SendMessageRecord::FromRow(row);
    return Status::OK();
  });
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(got.UID, msg.UID);
  EXPECT_EQ(got.Content, "磁盘空间不足");
  EXPECT_EQ(got.MessageType, "disk");
  EXPECT_EQ(got.CreateTime, msg.CreateTime);  // the same instant and offset after the round trip
}

}  // namespace
}  // namespace models
