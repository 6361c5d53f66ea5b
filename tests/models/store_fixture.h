/*
 * Gives each model test a database of its own: the fixture opens a store in a temporary directory,
 * migrates it unless the test class opts out, and closes it at the end. The helpers turn a failed
 * statement into a test failure.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/migrate.h"
#include "pkg/db/store.h"
#include "support/temp_dir.h"

namespace models::testing {

// A query object of type T running on `h`, scope left empty.
template <typename T>
T On(pkg::db::Handle* h) {
  T t;
  t.Db = h;
  return t;
}

// A fresh database file with the six tables.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = pkg::db::Store::Open(dir_ / "quellin.db");
    ASSERT_TRUE(opened.ok()) << opened.message();
    store_ = std::move(*opened);
    if (MigrateOnSetUp()) RunMigrate();
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there may be no store to close.
    if (store_) (void)store_->Close();
  }
  virtual bool MigrateOnSetUp() const { return true; }

  void RunMigrate() {
    tavlib::common::utils::Status s = Migrate(store_.get());
    ASSERT_TRUE(s.ok()) << s.message();
  }

  void Exec(const std::string& sql, const std::vector<pkg::db::Value>& binds = {}) {
    auto s = store_->Exec(sql, binds);
    ASSERT_TRUE(s.ok()) << sql << ": " << s.message();
  }

  int64_t Count(const std::string& sql, const std::vector<pkg::db::Value>& binds = {}) {
    // Stays -1 if no row arrives, which count(*) cannot return.
    int64_t n = -1;
    auto s = store_->Query(sql, binds, [&](const pkg::db::Row& row) {
      n = row.Int("n");
      return tavlib::common::utils::Status::OK();
    });
    EXPECT_TRUE(s.ok()) << s.message();
    return n;
  }

  // Declared before store_, so it is destroyed after it.
  support::TempDir dir_;
  std::unique_ptr<pkg::db::Store> store_;
};

}  // namespace models::testing
