/*
 * Runs the SQLite store against real database files to check value binding, transactions, pool
 * limits, lock waits and counts. Stores opened within one test share the same path, so two of them
 * act as separate pools that meet only in the file. Tests with threads order events through Stats,
 * atomics, a condition variable or a sleep, and they join a thread before reading the plain
 * variables it wrote.
 */
#include "pkg/db/store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/temp_dir.h"

namespace pkg::db {
namespace {

using tavlib::common::utils::ParseStoredTime;

class StoreTest : public ::testing::Test {
 protected:
  // Returns null after recording a failure, so a test has to check the pointer before using it. A
  // second call within a test opens the same file again.
  std::unique_ptr<Store> OpenStore(PoolSettings settings = {}) {
    auto store = Store::Open(dir_ / "test.db", settings);
    EXPECT_TRUE(store.ok()) << store.message();
    return store.ok() ? std::move(*store) : nullptr;
  }

  // Takes a Handle so that the count can run on the store or inside an open Tx, where it includes
  // the rows that transaction has not committed yet. The table text is pasted into the SQL, which
  // is why a subquery in parentheses works too.
  static int64_t Count(Handle& h, const std::string& table) {
    int64_t n = -1;
    Status s = h.Query("SELECT count(*) AS n FROM " + table, {}, [&](const Row& r) {
      n = r.Int("n");
      return Status::OK();
    });
    EXPECT_TRUE(s.ok()) << s.message();
    return n;
  }

  support::TempDir dir_;
};

TEST_F(StoreTest, BindsAndReadsEveryValueTypeByColumnName) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Exec("CREATE TABLE t (uid text, n integer, r real, at timestamp, PRIMARY KEY (uid))").ok());
  auto at = ParseStoredTime("2021-06-01 09:30:15.1234567+08:00");
  ASSERT_TRUE(at.ok());
  int64_t changes = 0;
  // The first value holds a quote and a DROP statement, yet it is stored as plain text because it
  // is bound and not pasted into the SQL. The value 1 << 40 does not fit in 32 bits, so a narrowed
  // integer would show.
  ASSERT_TRUE(store->Exec("INSERT INTO t VALUES (?, ?, ?, ?)", {std::string("a'); DROP TABLE t;--"), int64_t{1} << 40,
                                                                 2.5, TimeValue(*at)},
                          &changes)
                  .ok());
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(store->Exec("INSERT INTO t VALUES (?, ?, ?, ?)", {std::string("b"), nullptr, nullptr, TimeValue({})}).ok());

  int rows = 0;
  Status s = store->Query("SELECT uid AS id, n, r, at FROM t ORDER BY uid", {}, [&](const Row& row) {
    ++rows;
    EXPECT_TRUE(row.Has("id"));
    EXPECT_FALSE(row.Has("uid"));  // the alias names the column
    if (rows == 1) {
      EXPECT_EQ(row.Text("id"), "a'); DROP TABLE t;--");
      EXPECT_EQ(row.Int("n"), int64_t{1} << 40);
      EXPECT_DOUBLE_EQ(row.Real("r"), 2.5);
      // All seven fractional digits and the +08:00 offset must survive storage; a time cut to
      // microseconds would fail here.
      EXPECT_EQ(row.Text("at"), "2021-06-01 09:30:15.1234567+08:00");
      EXPECT_EQ(row.Time("at"), *at);
    } else {
      // A NULL reads as the zero value of the type asked for: 0, empty text or no time. A column
      // that the result lacks reads the same way and does not fail, so IsNull cannot tell a
      // misspelt name from a NULL.
      EXPECT_TRUE(row.IsNull("n"));
      EXPECT_EQ(row.Int("n"), 0);
      EXPECT_EQ(row.Text("r"), "");
      EXPECT_EQ(row.Time("at"), std::nullopt);
      EXPECT_EQ(row.Text("missing"), "");
      EXPECT_TRUE(row.IsNull("missing"));
    }
    return Status::OK();
  });
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(rows, 2);
}

TEST_F(StoreTest, TimesWithoutOffsetReadAsUtc) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  // A stored offset is kept and a missing one counts as +00:00. Missing parts of the clock become
  // zero, so "2024-01-15 10:20" is written back as "2024-01-15 10:20:00+00:00". Text that is no
  // time reads as absent, while the query itself still succeeds.
  struct Case {
    std::string stored;
    std::string want;  // as written back, or "" for absent
  } cases[] = {
      {"2024-01-15 10:20:30.5+08:00", "2024-01-15 10:20:30.5+08:00"},
      {"2024-01-15 10:20:30.25", "2024-01-15 10:20:30.25+00:00"},
      {"2024-01-15T10:20:30Z", "2024-01-15 10:20:30+00:00"},
      {"2024-01-15 10:20", "2024-01-15 10:20:00+00:00"},
      {"2024-01-15", "2024-01-15 00:00:00+00:00"},
      {"yesterday", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::optional<tavlib::common::utils::Time> got;
    // Selecting the bound text straight back needs no table, and the column has no declared type
    // that could influence the reading.
    ASSERT_TRUE(store->Query("SELECT ? AS at", {c.stored}, [&](const Row& row) {
                       got = row.Time("at");
                       return Status::OK();
                     })
                    .ok());
    EXPECT_EQ(got ? tavlib::common::utils::FormatStoredTime(*got) : "", c.want);
  }
}

TEST_F(StoreTest, ReportsSqliteErrorsAndMisuse) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Exec("CREATE TABLE t (uid text, PRIMARY KEY (uid))").ok());
  ASSERT_TRUE(store->Exec("INSERT INTO t VALUES (?)", {std::string("k")}).ok());

  // The last two cases are wrong calls: one placeholder without a bind, and a second statement
  // behind the first. The final count of 1 shows that neither half of the double statement ran,
  // since the DELETE would have left 0 rows and the insert alone 2.
  struct Case {
    std::string sql;
    std::vector<Value> binds;
    std::string want;
  } cases[] = {
      {"INSERT INTO t VALUES (?)", {std::string("k")}, "UNIQUE constraint failed: t.uid"},
      {"SELECT * FROM nowhere", {}, "no such table: nowhere"},
      {"INSERT INTO t VALUES (?)", {}, "sql: expected 1 arguments, got 0"},
      {"INSERT INTO t VALUES ('x'); DELETE FROM t", {}, "sql: more than one statement given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(store->Exec(c.sql, c.binds).message(), c.want);
  }
  // A row callback's failure stops the query and comes back unchanged.
  Status s = store->Query("SELECT uid FROM t", {}, [](const Row&) { return Status::Error("stop"); });
  EXPECT_EQ(s.message(), "stop");
  EXPECT_EQ(Count(*store, "t"), 1);
}

TEST_F(StoreTest, TransactionsCommitRollBackAndRollBackWhenDropped) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Exec("CREATE TABLE t (uid text, PRIMARY KEY (uid))").ok());

  {
    auto tx = store->Begin();
    ASSERT_TRUE(tx.ok()) << tx.message();
    ASSERT_TRUE(tx->Exec("INSERT INTO t VALUES ('committed')").ok());
    // Counting through tx uses the transaction's own view, so its row shows before the commit.
    EXPECT_EQ(Count(*tx, "t"), 1);
    ASSERT_TRUE(tx->Commit().ok());
    // Checked while tx is still in scope, so it is the commit that hands the connection back and
    // not the destructor.
    EXPECT_EQ(store->Stats().idle, store->Stats().open);  // its connection is back
    EXPECT_FALSE(tx->Commit().ok());
    EXPECT_FALSE(tx->Rollback().ok());
    // A statement on an ended transaction must not run on its own outside it; the list of uids at
    // the end would contain 'late' if it did.
    EXPECT_FALSE(tx->Exec("INSERT INTO t VALUES ('late')").ok());
  }
  {
    auto tx = store->Begin();
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->Exec("INSERT INTO t VALUES ('rolled')").ok());
    // A failed statement inside leaves the transaction for its owner to end.
    EXPECT_EQ(tx->Exec("INSERT INTO t VALUES ('committed')").message(), "UNIQUE constraint failed: t.uid");
    // The duplicate key undid only its own statement, so 'rolled' was still pending until this
    // rollback removed it.
    ASSERT_TRUE(tx->Rollback().ok());
  }
  {
    auto tx = store->Begin();
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->Exec("INSERT INTO t VALUES ('dropped')").ok());
    // moved is destroyed before tx because it was declared later: its destructor rolls the insert
    // back, and after that tx's destructor runs on the emptied object.
    Tx moved = std::move(*tx);  // the moved-from shell must not end it
  }
  std::vector<std::string> uids;
  ASSERT_TRUE(store
                  ->Query("SELECT uid FROM t", {},
                          [&](const Row& r) {
                            uids.push_back(r.Text("uid"));
                            return Status::OK();
                          })
                  .ok());
  EXPECT_EQ(uids, std::vector<std::string>{"committed"});
  // Every connection came back clean and is reusable.
  EXPECT_EQ(store->Stats().open, store->Stats().idle);
}

// A full file makes SQLite roll the whole transaction back by itself; what
// the owner runs next must not go to the file as a transaction of its own
// (a savepoint would begin one, its release commit it).
TEST_F(StoreTest, NothingRunsOnceSqliteRolledTheTransactionBack) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Exec("CREATE TABLE t (uid text, body blob)").ok());
  auto tx = store->Begin();
  ASSERT_TRUE(tx.ok()) << tx.message();
  // This insert succeeds, so there is earlier work that the later rollback has to take away as
  // well.
  ASSERT_TRUE(tx->Exec("INSERT INTO t VALUES ('first', NULL)").ok());
  int64_t pages = 0;
  ASSERT_TRUE(tx->Query("PRAGMA page_count", {}, [&](const Row& r) {
                  pages = r.Int("page_count");
                  return Status::OK();
                }).ok());
  // The cap equals the pages the file already has, so the next statement that needs a new page
  // fails as if the disk were full. At a page size of 4096, the blob of 1,000,000 bytes needs
  // about 245 pages.
  ASSERT_TRUE(tx->Exec("PRAGMA max_page_count = " + std::to_string(pages)).ok());
  EXPECT_EQ(tx->Exec("INSERT INTO t VALUES ('big', zeroblob(1000000))").message(), "database or disk is full");
  EXPECT_FALSE(tx->Exec("SAVEPOINT entry").ok());
  EXPECT_FALSE(tx->Exec("INSERT INTO t VALUES ('after', NULL)").ok());
  EXPECT_FALSE(tx->Exec("RELEASE entry").ok());
  EXPECT_FALSE(tx->Query("SELECT 1", {}, nullptr).ok());
  EXPECT_FALSE(tx->Commit().ok());
  // The commit failed and reports itself as undone. The count of 0 agrees: the row 'first' is gone
  // too, although its own insert had succeeded.
  EXPECT_TRUE(tx->FailedCommitUndone());
  EXPECT_EQ(Count(*store, "t"), 0);
  EXPECT_EQ(store->Stats().open, store->Stats().idle);
}

TEST_F(StoreTest, ConcurrentReadThenWriteTransactionsAllSucceed) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Exec("CREATE TABLE t (uid text, seen integer, PRIMARY KEY (uid))").ok());

  // 32 threads with 2 rounds each make 64 transactions that read first and write afterwards. In
  // SQLite, a transaction that takes the write lock only at its first write can fail there if
  // another writer has committed since its read, so this pattern needs the lock from the start.
  constexpr int kThreads = 32;
  constexpr int kRounds = 2;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is copied because the loop goes on changing it while the thread runs. The other variables
    // are captured by reference and outlive the threads, which are joined below.
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        auto tx = store->Begin();
        if (!tx.ok()) {
          ++failures;
          ADD_FAILURE() << tx.message();
          continue;
        }
        // The row count this transaction finds, stored with its own row. Transactions that run one
        // after another find 0, 1, 2 and so on up to 63, which makes 64 distinct values. Two that
        // overlapped would store the same count, and the distinct total would fall below 64.
        int64_t seen = -1;
        Status s = tx->Query("SELECT count(*) AS n FROM t", {}, [&](const Row& r) {
          seen = r.Int("n");
          return Status::OK();
        });
        if (s.ok()) {
          // The key joins thread and round, as in "5-1", so no two inserts collide.
          s = tx->Exec("INSERT INTO t VALUES (?, ?)",
                       {std::to_string(i) + "-" + std::to_string(round), seen});
        }
        if (s.ok()) s = tx->Commit();
        if (!s.ok()) {
          ++failures;
          ADD_FAILURE() << s.message();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Count(*store, "t"), kThreads * kRounds);
  // Writers were serialised: each saw every row committed before it.
  EXPECT_EQ(Count(*store, "(SELECT DISTINCT seen FROM t)"), kThreads * kRounds);
}

TEST_F(StoreTest, WriterOfAnotherConnectionWaitsForTheLockInsteadOfFailing) {
  // Two stores on one file stand for two processes: only SQLite's own lock
  // is shared between them.
  auto a = OpenStore();
  auto b = OpenStore();
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->Exec("CREATE TABLE t (uid text, PRIMARY KEY (uid))").ok());
  auto tx = a->Begin();
  ASSERT_TRUE(tx.ok());
  ASSERT_TRUE(tx->Exec("INSERT INTO t VALUES ('a')").ok());
  // Starts as an error, so the check after the join passes only if the thread stored a successful
  // result.
  Status other = Status::Error("not run");
  // b has a pool of its own that knows nothing of a's transaction, so this insert can be held back
  // only by the lock on the file.
  std::thread writer([&] { other = b->Exec("INSERT INTO t VALUES ('b')"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it meet the lock
  ASSERT_TRUE(tx->Commit().ok());
  writer.join();
  EXPECT_TRUE(other.ok()) << other.message();
  EXPECT_EQ(Count(*a, "t"), 2);

  // Commits are durable: a write-ahead log with full sync.
  std::string journal;
  int64_t sync = -1;
  ASSERT_TRUE(b->Query("PRAGMA journal_mode", {}, [&](const Row& r) {
                 journal = r.Text("journal_mode");
                 return Status::OK();
               }).ok());
  ASSERT_TRUE(b->Query("PRAGMA synchronous", {}, [&](const Row& r) {
                 sync = r.Int("synchronous");
                 return Status::OK();
               }).ok());
  EXPECT_EQ(journal, "wal");
  // SQLite reports this setting as a number, and 2 is FULL.
  EXPECT_EQ(sync, 2);
}

TEST_F(StoreTest, CountsStayTrueAcrossEveryKindOfChange) {
  // `b` stands for another process writing to the same file.
  auto a = OpenStore();
  auto b = OpenStore();
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->Exec("CREATE TABLE t (uid text, kind integer)").ok());
  const std::string sql = "SELECT count(*) AS n FROM t WHERE kind = ?";
  // Uses the store's own Count, not the fixture's helper of the same name, since its answers must
  // follow every change below. A failure yields -1, which matches none of the expected counts.
  auto count = [&](int64_t kind) {
    Result<int64_t> n = a->Count(sql, {kind});
    EXPECT_TRUE(n.ok()) << n.message();
    return n.ok() ? *n : -1;
  };
  EXPECT_EQ(count(1), 0);
  EXPECT_EQ(count(1), 0);  // asked again with nothing changed
  ASSERT_TRUE(a->Exec("INSERT INTO t VALUES ('a', 1)").ok());
  EXPECT_EQ(count(1), 1);
  EXPECT_EQ(count(2), 0);  // other values, another count
  {
    auto tx = a->Begin();
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->Exec("INSERT INTO t VALUES ('b', 1)").ok());
    // The count runs outside tx, so row 'b' must stay hidden until the commit.
    EXPECT_EQ(count(1), 1);  // not committed yet
    ASSERT_TRUE(tx->Commit().ok());
  }
  EXPECT_EQ(count(1), 2);
  {
    auto tx = a->Begin();
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->Exec("INSERT INTO t VALUES ('c', 1)").ok());
    ASSERT_TRUE(tx->Rollback().ok());
  }
  // Row 'c' was rolled back, so the count stays at 2.
  EXPECT_EQ(count(1), 2);
  // This change does not pass through a, so a count that a remembered from its own writes would
  // now be stale. The delete takes the count from 2 to 1, and the update then moves the remaining
  // row to kind 2.
  ASSERT_TRUE(b->Exec("DELETE FROM t WHERE uid = 'a'").ok());
  EXPECT_EQ(count(1), 1);
  ASSERT_TRUE(b->Exec("UPDATE t SET kind = 2").ok());
  EXPECT_EQ(count(1), 0);
  EXPECT_EQ(count(2), 1);
  // A failing statement is a failure, never a cached number.
  EXPECT_FALSE(a->Count("SELECT count(*) AS n FROM missing", {}).ok());
}

TEST_F(StoreTest, WaitsForAFreeConnectionAtTheOpenLimit) {
  PoolSettings settings;
  // With a single connection allowed, a second caller can go on only once the first has given it
  // back.
  settings.max_open = 1;
  auto store = OpenStore(settings);
  ASSERT_TRUE(store);

  // The holder keeps the only connection busy inside its row callback until told.
  std::mutex m;
  std::condition_variable cv;
  bool holding = false, release = false;
  std::thread holder([&] {
    Status s = store->Query("SELECT 1", {}, [&](const Row&) {
      std::unique_lock<std::mutex> lock(m);
      holding = true;
      cv.notify_all();
      // Waiting releases m, so the main thread can lock it to see holding and later to set
      // release. The predicate keeps the callback from returning on a spurious wake-up.
      cv.wait(lock, [&] { return release; });
      return Status::OK();
    });
    EXPECT_TRUE(s.ok()) << s.message();
  });
  {
    std::unique_lock<std::mutex> lock(m);
    // The second thread may start only once the connection is taken. Otherwise it could get the
    // connection first and never wait, and the loop on Stats would not end.
    cv.wait(lock, [&] { return holding; });
  }
  std::atomic<bool> done{false};
  Status waited = Status::Error("not run");
  std::thread blocked([&] {
    waited = store->Exec("SELECT 1");
    done = true;
  });
  while (store->Stats().waiting == 0) std::this_thread::yield();
  // Stats has already reported a waiter, so done is false because Exec is held up in the pool and
  // not because the thread is slow to start.
  EXPECT_FALSE(done.load());
  EXPECT_EQ(store->Stats().open, 1);
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  holder.join();
  blocked.join();
  EXPECT_TRUE(waited.ok()) << waited.message();
  // The waiter was served with no more than the one connection.
  EXPECT_EQ(store->Stats().open, 1);
}

// The whole wait of Begin is one bound: a writer that waited its time at the
// in-process gate must not wait as long again in SQLite's busy handler, or
// its request would pass the write deadline before it is answered. The
// holder ends 1.5 bounds after the waiter started: within a doubled wait,
// outside a single one.
TEST_F(StoreTest, BeginWaitsAtMostTheBusyTimeoutInAll) {
  PoolSettings settings;
  // With a bound of 1000 ms and a commit at about 1500 ms, a single wait has already failed when
  // the lock comes free, whereas a doubled wait of 2000 ms would still be running and succeed.
  settings.busy_timeout = std::chrono::milliseconds(1000);
  auto store = OpenStore(settings);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Exec("CREATE TABLE t (x integer)").ok());
  auto held = store->Begin();
  ASSERT_TRUE(held.ok()) << held.message();

  std::atomic<bool> released{false};
  std::atomic<bool> released_before_answer{false};
  Status waited = Status::OK();
  std::thread writer([&] {
    auto tx = store->Begin();
    // Read directly after Begin returns, to record whether the answer came before the holder let
    // go.
    released_before_answer = released.load();
    waited = tx.status();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Set before the commit, so a Begin that succeeds because of the commit is certain to read true.
  released = true;
  ASSERT_TRUE(held->Commit().ok());
  writer.join();
  EXPECT_EQ(waited.message(), "database is locked");
  EXPECT_FALSE(released_before_answer.load());

  // Once free, the next writer begins at once.
  auto next = store->Begin();
  ASSERT_TRUE(next.ok()) << next.message();
  EXPECT_TRUE(next->Rollback().ok());
}

// Another process holding the file lock: the busy handler waits, then fails.
TEST_F(StoreTest, BeginFailsWhileAnotherConnectionHoldsTheWriteLock) {
  PoolSettings settings;
  // Kept short because the failing Begin waits this time out.
  settings.busy_timeout = std::chrono::milliseconds(200);
  // Two stores are needed: within one store the second Begin would wait at the in-process gate and
  // not at the file lock.
  auto store = OpenStore(settings);
  auto other = OpenStore(settings);
  ASSERT_TRUE(store && other);
  auto held = other->Begin();
  ASSERT_TRUE(held.ok()) << held.message();
  auto tx = store->Begin();
  EXPECT_FALSE(tx.ok());
  EXPECT_NE(tx.message().find("locked"), std::string::npos) << tx.message();
  ASSERT_TRUE(held->Rollback().ok());
  // The failed Begin must not leave anything behind that blocks the store once the lock is free.
  auto after = store->Begin();
  EXPECT_TRUE(after.ok()) << after.message();
}

TEST_F(StoreTest, KeepsIdleConnectionsWithinLimitsAndLifetime) {
  struct Case {
    int max_idle;
    std::chrono::seconds lifetime;
    int want_idle;
  } cases[] = {{50, std::chrono::seconds(300), 1}, {0, std::chrono::seconds(300), 0}, {50, std::chrono::seconds(0), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_idle);
    PoolSettings settings;
    settings.max_idle = c.max_idle;
    settings.max_lifetime = c.lifetime;
    auto store = OpenStore(settings);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Exec("SELECT 1").ok());
    PoolStats stats = store->Stats();
    EXPECT_EQ(stats.idle, c.want_idle);
    // Nothing is running, so open equals idle. A higher number would mean that a connection left
    // the idle list without being closed or counted out.
    EXPECT_EQ(stats.open, c.want_idle);
  }
}

TEST_F(StoreTest, ClosedStoreRefusesWork) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Close().ok());
  // The object outlives Close and answers with an error status, so callers that still hold it get
  // a failure they can handle.
  EXPECT_EQ(store->Exec("SELECT 1").message(), "sql: database is closed");
  EXPECT_FALSE(store->Begin().ok());
  EXPECT_EQ(store->Stats().open, 0);
}

TEST_F(StoreTest, SetupCreatesTheFileAndFailsOnUnusablePaths) {
  ASSERT_TRUE(pkg::db::Setup(dir_ / "new.db").ok());
  ASSERT_NE(Db, nullptr);
  EXPECT_TRUE(support::FileExists(dir_ / "new.db"));
  EXPECT_TRUE(Db->Exec("CREATE TABLE t (uid text)").ok());
  CloseDB();
  // CloseDB leaves Db pointing at a closed store and does not reset it to null, so a late call
  // gets an error status.
  EXPECT_FALSE(Db->Exec("SELECT 1").ok());

  // SQLite looks at a file's header when it first reads from it, not when it opens it. A Setup
  // that merely opened this file would therefore report success.
  support::WriteFile(dir_ / "junk.db", std::string(4096, 'x'));
  ASSERT_EQ(mkdir((dir_ / "folder").c_str(), 0700), 0);
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {dir_ / "missing/dir/q.db", "unable to open database file"},
      {dir_ / "folder", "unable to open database file"},
      {dir_ / "junk.db", "file is not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pkg::db::Setup(c.path).message(), c.want);
  }
}

}  // namespace
}  // namespace pkg::db
