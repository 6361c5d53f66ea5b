#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pkg/db/handle.h"

struct sqlite3;

namespace pkg::db {

struct SqliteCloser {
  void operator()(sqlite3* c) const;
};
using ConnPtr = std::unique_ptr<sqlite3, SqliteCloser>;

class Store;

// A pooled connection, returned to its pool when destroyed.
class Lease {
 public:
  Lease() = default;
  Lease(Store* store, ConnPtr conn, std::chrono::steady_clock::time_point born);
  Lease(Lease&&) noexcept;
  Lease& operator=(Lease&&) noexcept;
  ~Lease();
  sqlite3* get() const { return conn_.get(); }

 private:
  friend class Store;
  Store* store_ = nullptr;
  ConnPtr conn_;
  std::chrono::steady_clock::time_point born_{};
};

// One transaction on its own pooled connection. Move-only; ends in exactly one
// Commit() or Rollback(); the destructor rolls back if neither ran.
class Tx : public Handle {
 public:
  Tx(Tx&&) noexcept;
  Tx& operator=(Tx&&) noexcept;
  ~Tx() override;

  // A failed commit may still be in the write-ahead log, written but not
  // flushed; Commit then overwrites it at once (see FailedCommitUndone).
  Status Commit();
  Status Rollback();
  // After a failed Commit: true when the transaction surely cannot come back
  // after a crash or restart, false when that is not known.
  bool FailedCommitUndone() const { return failed_commit_undone_; }

  Status Exec(std::string_view sql, const std::vector<Value>& binds = {}, int64_t* changes = nullptr) override;
  Status Query(std::string_view sql, const std::vector<Value>& binds, const RowFn& on_row) override;
  int MaxBoundParameters() override;

 private:
  friend class Store;
  Tx(Lease lease, Store* gate);
  void Finish();
  static bool OverwriteUnflushedCommit(sqlite3* conn);
  Lease lease_;
  Store* gate_ = nullptr;  // the store whose writer gate this transaction holds
  bool done_ = false;
  bool failed_commit_undone_ = false;
};

// A snapshot of the pool, for tests and diagnostics.
struct PoolStats {
  int open = 0;     // connections open, idle or in use
  int idle = 0;     // connections kept for reuse
  int waiting = 0;  // callers blocked until a connection frees up
};

struct PoolSettings {
  int max_open = 50;
  int max_idle = 50;
  std::chrono::seconds max_lifetime{300};
  // The longest wait for a locked file; for Begin, the bound of its whole wait
  // (writer gate, a free connection and the file lock together), so that a
  // request that cannot write fails well inside its 15 s write deadline.
  std::chrono::milliseconds busy_timeout{10000};
};

// The pool of connections behind the process-wide store handle. Thread-safe;
// every Lease and Tx must end before the store itself is destroyed.
class Store : public Handle {
 public:
  // Opens `path` (created when missing) and checks that it can be read.
  static Result<std::unique_ptr<Store>> Open(const std::string& path, PoolSettings settings = {});
  ~Store() override;

  // Begins an IMMEDIATE transaction, so that a read-then-write cannot fail
  // later on a lock upgrade. Waits at most busy_timeout in all, then fails.
  Result<Tx> Begin();

  Status Exec(std::string_view sql, const std::vector<Value>& binds = {}, int64_t* changes = nullptr) override;
  Status Query(std::string_view sql, const std::vector<Value>& binds, const RowFn& on_row) override;
  int MaxBoundParameters() override;
  Result<int64_t> Count(std::string_view sql, const std::vector<Value>& binds) override;

  // Copies every committed transaction from the write-ahead log into the
  // main file and empties the log, waiting (up to the busy timeout) for
  // readers and a writer still at work; fails when they held it up.
  Status Checkpoint();

  // Closes every idle connection; later calls fail, and connections still in
  // use are closed when they come back.
  Status Close();

  PoolStats Stats();

 private:
  friend class Lease;
  friend class Tx;
  Store(std::string path, PoolSettings settings);
  // Waits for a free connection, until `deadline` when one is given.
  Result<Lease> Acquire(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  void Release(ConnPtr conn, std::chrono::steady_clock::time_point born);
  Result<ConnPtr> OpenConnection();
  bool Expired(std::chrono::steady_clock::time_point born) const;
  // The in-process writer gate: transactions of this process queue here
  // rather than in SQLite's sleeping busy handler. False when `deadline`
  // passed or the store closed.
  bool EnterWriteGate(std::chrono::steady_clock::time_point deadline);
  void LeaveWriteGate();

  const std::string path_;
  const PoolSettings settings_;
  std::mutex mu_;
  std::condition_variable cv_;
  struct Idle {
    ConnPtr conn;
    std::chrono::steady_clock::time_point born;
  };
  std::vector<Idle> idle_;  // guarded by mu_
  int open_ = 0;            // guarded by mu_
  int waiting_ = 0;         // guarded by mu_
  bool writing_ = false;    // guarded by mu_
  std::condition_variable write_cv_;
  bool closed_ = false;     // guarded by mu_
  int max_bound_parameters_ = 0;  // set by Open

  // Counts already made, by statement and bound values. An entry holds while
  // the connection that made it reads the same data version: SQLite changes
  // that number with every commit by any connection, this process's or not.
  struct CachedCount {
    sqlite3* conn = nullptr;
    std::chrono::steady_clock::time_point born{};  // with conn, tells a reopened connection apart
    unsigned data_version = 0;
    int64_t n = 0;
  };
  std::mutex count_mu_;
  std::unordered_map<std::string, CachedCount> counts_;  // guarded by count_mu_
};

// The process-wide store handle, set by Setup before any thread starts.
extern Store* Db;

// Opens "./quellin.db" (or `path`) into Db; logs the failure at error level.
Status Setup(const std::string& path = "./quellin.db");
// Checkpoints Db (so that quellin.db alone holds every commit) and closes its
// pool; a failure is logged at error level.
void CloseDB();

}  // namespace pkg::db
