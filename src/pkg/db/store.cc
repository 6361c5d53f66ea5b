#include "pkg/db/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "pkg/db/statement.h"
#include "tavlib/common/log/logger.h"

namespace pkg::db {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kClosed = "sql: database is closed";
constexpr const char* kTxDone = "sql: transaction has already been committed or rolled back";
constexpr const char* kTxRolledBack = "sql: transaction was rolled back after an earlier failure";
// The failure of a Begin whose wait ran out, in SQLite's words for SQLITE_BUSY.
constexpr const char* kBusy = "database is locked";

// The process-wide store; Db points into it. Replaced only by Setup, which
// runs before any other thread exists.
std::unique_ptr<Store> owned_store;

}  // namespace

Store* Db = nullptr;

void SqliteCloser::operator()(sqlite3* c) const {
  // close_v2 never leaves the handle half-open, even with statements alive.
  sqlite3_close_v2(c);
}

// ---- Lease ----

Lease::Lease(Store* store, ConnPtr conn, Clock::time_point born)
    : store_(store), conn_(std::move(conn)), born_(born) {}

Lease::Lease(Lease&& o) noexcept : store_(o.store_), conn_(std::move(o.conn_)), born_(o.born_) {
  o.store_ = nullptr;
}

Lease& Lease::operator=(Lease&& o) noexcept {
  if (this != &o) {
    if (store_ != nullptr && conn_) store_->Release(std::move(conn_), born_);
    store_ = o.store_;
    conn_ = std::move(o.conn_);
    born_ = o.born_;
    o.store_ = nullptr;
  }
  return *this;
}

Lease::~Lease() {
  if (store_ != nullptr && conn_) store_->Release(std::move(conn_), born_);
}

// ---- Tx ----

namespace {

// Tries at the one small write that ends a failed commit, before its outcome
// is given up as unknown.
constexpr int kOverwriteAttempts = 3;

bool WrittenButNotFlushed(int extended_code) {
  return extended_code == SQLITE_IOERR_FSYNC || extended_code == SQLITE_IOERR_DIR_FSYNC;
}

}  // namespace

// A commit whose log sync failed has every frame of it in the write-ahead
// log already, only not marked as committed in memory: after a crash the
// log's recovery would find the frames whole and bring the transaction
// back, though its caller was told it failed. The next transaction writes
// its frames over that same place, which breaks the checksum chain of what
// is left of the failed one, so one small write (the schema's user version,
// set to what it is) ends it at once, while this connection still holds the
// writer gate. True when that write reached the log: the failed transaction
// can no longer come back.
bool Tx::OverwriteUnflushedCommit(sqlite3* conn) {
  for (int attempt = 0; attempt < kOverwriteAttempts; ++attempt) {
    if (!sqlite3_get_autocommit(conn)) return false;
    int64_t version = 0;
    if (!QueryOn(conn, "PRAGMA user_version", {}, [&](const Row& row) {
           version = row.Int("user_version");
           return Status::OK();
         }).ok())
      continue;
    if (!ExecOn(conn, "BEGIN IMMEDIATE", {}, nullptr).ok()) continue;
    if (!ExecOn(conn, "PRAGMA user_version = " + std::to_string(version), {}, nullptr).ok()) {
      (void)ExecOn(conn, "ROLLBACK", {}, nullptr);
      continue;
    }
    Status s = ExecOn(conn, "COMMIT", {}, nullptr);
    if (s.ok()) return true;
    const bool overwritten = WrittenButNotFlushed(sqlite3_extended_errcode(conn));
    if (!sqlite3_get_autocommit(conn)) (void)ExecOn(conn, "ROLLBACK", {}, nullptr);
    if (overwritten) return true;
    tavlib::common::log::Logger.Error("overwrite of a failed commit: " + s.message());
  }
  return false;
}

Tx::Tx(Lease lease, Store* gate) : lease_(std::move(lease)), gate_(gate) {}

Tx::Tx(Tx&& o) noexcept
    : lease_(std::move(o.lease_)), gate_(o.gate_), done_(o.done_), failed_commit_undone_(o.failed_commit_undone_) {
  o.gate_ = nullptr;
  o.done_ = true;
}

Tx& Tx::operator=(Tx&& o) noexcept {
  if (this != &o) {
    if (!done_) (void)Rollback();
    lease_ = std::move(o.lease_);
    gate_ = o.gate_;
    done_ = o.done_;
    failed_commit_undone_ = o.failed_commit_undone_;
    o.gate_ = nullptr;
    o.done_ = true;
  }
  return *this;
}

// Ends the transaction's hold on the store: its connection goes back to the
// pool at once, not when the Tx object goes away.
void Tx::Finish() {
  lease_ = Lease();
  if (gate_ != nullptr) gate_->LeaveWriteGate();
  gate_ = nullptr;
}

Tx::~Tx() {
  if (!done_) (void)Rollback();
}

Status Tx::Commit() {
  if (done_ || !lease_.get()) return Status::Error(kTxDone);
  done_ = true;
  sqlite3* conn = lease_.get();
  Status s = ExecOn(conn, "COMMIT", {}, nullptr);
  if (!s.ok()) {
    const int code = sqlite3_extended_errcode(conn);
    if (!sqlite3_get_autocommit(conn)) {
      // A commit that could not finish leaves the transaction open; undo it so
      // the connection goes back to the pool clean.
      (void)ExecOn(conn, "ROLLBACK", {}, nullptr);
    }
    // Any failure before the flush (a full disk, a failed write, a lock)
    // means the commit record was never written whole, which the log's
    // recovery ignores; only a failed flush leaves one written.
    failed_commit_undone_ = !WrittenButNotFlushed(code) || OverwriteUnflushedCommit(conn);
  }
  Finish();
  return s;
}

Status Tx::Rollback() {
  if (done_ || !lease_.get()) return Status::Error(kTxDone);
  done_ = true;
  sqlite3* conn = lease_.get();
  // SQLite rolls back by itself after some failures (a full disk, an I/O
  // error); the work is undone either way.
  Status s = sqlite3_get_autocommit(conn) ? Status::OK() : ExecOn(conn, "ROLLBACK", {}, nullptr);
  Finish();
  return s;
}

// After some failures (no memory, a full disk, an I/O error) SQLite rolls
// the whole transaction back by itself; a statement run after that would be
// a transaction of its own, committed at once (a savepoint would begin one,
// its release commit it), so none runs.
Status Tx::Exec(std::string_view sql, const std::vector<Value>& binds, int64_t* changes) {
  if (done_ || !lease_.get()) return Status::Error(kTxDone);
  if (sqlite3_get_autocommit(lease_.get())) return Status::Error(kTxRolledBack);
  return ExecOn(lease_.get(), sql, binds, changes);
}

Status Tx::Query(std::string_view sql, const std::vector<Value>& binds, const RowFn& on_row) {
  if (done_ || !lease_.get()) return Status::Error(kTxDone);
  if (sqlite3_get_autocommit(lease_.get())) return Status::Error(kTxRolledBack);
  return QueryOn(lease_.get(), sql, binds, on_row);
}

int Tx::MaxBoundParameters() {
  if (!lease_.get()) return 0;
  return sqlite3_limit(lease_.get(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
}

// ---- Store ----

Store::Store(std::string path, PoolSettings settings) : path_(std::move(path)), settings_(settings) {}

Store::~Store() { (void)Close(); }

Result<std::unique_ptr<Store>> Store::Open(const std::string& path, PoolSettings settings) {
  std::unique_ptr<Store> store(new Store(path, settings));
  // Prove the file is a usable database now rather than on the first request.
  Result<Lease> lease = store->Acquire();
  if (!lease.ok()) return lease.status();
  Status s = QueryOn(lease->get(), "SELECT count(*) FROM sqlite_master", {}, nullptr);
  if (!s.ok()) return s;
  // A write-ahead log, set once for the file (it stays with it): a commit is
  // one appended log write plus its sync instead of journal, database and
  // folder syncs, and readers no longer hold writers up. With synchronous=FULL
  // on every connection each acknowledged commit survives a power cut.
  s = QueryOn(lease->get(), "PRAGMA journal_mode = WAL", {}, nullptr);
  if (!s.ok()) {
    // Still durable with the rollback journal, only slower.
    tavlib::common::log::Logger.Error("journal mode: " + s.message());
  }
  store->max_bound_parameters_ = sqlite3_limit(lease->get(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  return store;
}

Result<ConnPtr> Store::OpenConnection() {
  sqlite3* raw = nullptr;
  // One thread uses a connection at a time (the pool hands it out alone).
  int rc = sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  ConnPtr conn(raw);
  if (rc != SQLITE_OK) {
    return Status::Error(raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  }
  sqlite3_extended_result_codes(raw, 1);
  // Concurrent writers queue on the file lock instead of failing at once.
  sqlite3_busy_timeout(raw, static_cast<int>(settings_.busy_timeout.count()));
  // Every commit reaches the disk before it is reported.
  if (Status s = ExecOn(raw, "PRAGMA synchronous = FULL", {}, nullptr); !s.ok()) return s;
  // 512 KiB of page cache per connection instead of SQLite's 2 MiB: the pool
  // may hold 50 connections, and a read of a whole table (the export) fills
  // its connection's cache with pages no later query asks for again. Listing
  // and upload measured no slower; the operating system caches the file.
  if (Status s = ExecOn(raw, "PRAGMA cache_size = -512", {}, nullptr); !s.ok()) return s;
  return conn;
}

bool Store::Expired(Clock::time_point born) const {
  return Clock::now() - born >= settings_.max_lifetime;
}

Result<Lease> Store::Acquire(std::optional<Clock::time_point> deadline) {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (closed_) return Status::Error(kClosed);
    while (!idle_.empty()) {
      Idle idle = std::move(idle_.back());
      idle_.pop_back();
      if (!Expired(idle.born)) return Lease(this, std::move(idle.conn), idle.born);
      --open_;
      lock.unlock();
      idle.conn.reset();
      lock.lock();
      if (closed_) return Status::Error(kClosed);
    }
    if (open_ < settings_.max_open) {
      ++open_;
      lock.unlock();
      Result<ConnPtr> conn = OpenConnection();
      if (!conn.ok()) {
        lock.lock();
        --open_;
        cv_.notify_one();
        return conn.status();
      }
      return Lease(this, std::move(*conn), Clock::now());
    }
    ++waiting_;
    bool timed_out = false;
    if (deadline) {
      timed_out = cv_.wait_until(lock, *deadline) == std::cv_status::timeout;
    } else {
      cv_.wait(lock);
    }
    --waiting_;
    if (timed_out) return Status::Error(kBusy);
  }
}

void Store::Release(ConnPtr conn, Clock::time_point born) {
  // A connection left inside a transaction would leak its locks to the next
  // user; such a connection is closed instead of kept.
  bool keep = sqlite3_get_autocommit(conn.get()) != 0 && !Expired(born);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (keep && !closed_ && static_cast<int>(idle_.size()) < settings_.max_idle) {
      idle_.push_back(Idle{std::move(conn), born});
      cv_.notify_one();
      return;
    }
    --open_;
    cv_.notify_one();
  }
  conn.reset();
}

Status Store::Checkpoint() {
  Result<Lease> lease = Acquire();
  if (!lease.ok()) return lease.status();
  int64_t busy = 0;
  Status s = QueryOn(lease->get(), "PRAGMA wal_checkpoint(TRUNCATE)", {}, [&](const Row& row) {
    busy = row.Int("busy");
    return Status::OK();
  });
  if (!s.ok()) return s;
  if (busy != 0) return Status::Error("checkpoint: the write-ahead log is still in use");
  return Status::OK();
}

Status Store::Close() {
  std::vector<Idle> idle;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return Status::Error(kClosed);
    closed_ = true;
    idle.swap(idle_);
    open_ -= static_cast<int>(idle.size());
    cv_.notify_all();
  }
  std::string failures;
  for (Idle& i : idle) {
    sqlite3* raw = i.conn.release();
    if (sqlite3_close(raw) != SQLITE_OK) {
      if (!failures.empty()) failures += "; ";
      failures += sqlite3_errmsg(raw);
      sqlite3_close_v2(raw);
    }
  }
  if (!failures.empty()) return Status::Error(failures);
  return Status::OK();
}

PoolStats Store::Stats() {
  std::lock_guard<std::mutex> lock(mu_);
  return PoolStats{open_, static_cast<int>(idle_.size()), waiting_};
}

bool Store::EnterWriteGate(Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!write_cv_.wait_until(lock, deadline, [&] { return !writing_ || closed_; })) return false;
  if (closed_) return false;
  writing_ = true;
  return true;
}

void Store::LeaveWriteGate() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    writing_ = false;
  }
  write_cv_.notify_one();
}

Result<Tx> Store::Begin() {
  // One deadline for the whole wait: the writer gate, a free connection and
  // SQLite's busy handler share it, so the wait never adds up past it.
  const Clock::time_point deadline = Clock::now() + settings_.busy_timeout;
  // Only one transaction of this process can hold the write lock; the others
  // wait their turn here, without holding a connection. Other processes on
  // the same file are held off by SQLite's busy handler below.
  if (!EnterWriteGate(deadline)) {
    std::lock_guard<std::mutex> lock(mu_);
    return Status::Error(closed_ ? kClosed : kBusy);
  }
  Store* gate = this;
  auto leave = [&] { LeaveWriteGate(); };
  Result<Lease> lease = Acquire(deadline);
  if (!lease.ok()) {
    leave();
    return lease.status();
  }
  // IMMEDIATE takes the write lock now, so a read-then-write transaction never
  // fails later on a lock upgrade that another writer holds up. The busy
  // handler gets only what is left of the wait.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  sqlite3_busy_timeout(lease->get(), static_cast<int>(std::max<int64_t>(left.count(), 1)));
  Status began = ExecOn(lease->get(), "BEGIN IMMEDIATE", {}, nullptr);
  sqlite3_busy_timeout(lease->get(), static_cast<int>(settings_.busy_timeout.count()));
  if (!began.ok()) {
    leave();
    return began;
  }
  return Tx(std::move(*lease), gate);
}

Status Store::Exec(std::string_view sql, const std::vector<Value>& binds, int64_t* changes) {
  Result<Lease> lease = Acquire();
  if (!lease.ok()) return lease.status();
  return ExecOn(lease->get(), sql, binds, changes);
}

Status Store::Query(std::string_view sql, const std::vector<Value>& binds, const RowFn& on_row) {
  Result<Lease> lease = Acquire();
  if (!lease.ok()) return lease.status();
  return QueryOn(lease->get(), sql, binds, on_row);
}

int Store::MaxBoundParameters() { return max_bound_parameters_; }

namespace {

// Counts kept at most, and the longest key (statement and values) kept: a
// search text of a request is part of the key.
constexpr size_t kMaxCachedCounts = 256;
constexpr size_t kMaxCountKeyBytes = 4096;

// The statement and its values as one text; each value tagged with its kind
// and length, so that no two different lists give the same text.
std::string CountKey(std::string_view sql, const std::vector<Value>& binds) {
  std::string key(sql);
  for (const Value& v : binds) {
    key.push_back('\0');
    if (std::holds_alternative<std::nullptr_t>(v)) {
      key += "n";
    } else if (const int64_t* i = std::get_if<int64_t>(&v)) {
      key += "i" + std::to_string(*i);
    } else if (const double* d = std::get_if<double>(&v)) {
      key += "d" + std::to_string(*d);
    } else {
      const std::string& text = std::get<std::string>(v);
      key += "s" + std::to_string(text.size()) + ":" + text;
    }
  }
  return key;
}

Result<int64_t> CountOn(sqlite3* conn, std::string_view sql, const std::vector<Value>& binds) {
  int64_t n = 0;
  Status s = QueryOn(conn, sql, binds, [&](const Row& row) {
    n = row.Int("n");
    return Status::OK();
  });
  if (!s.ok()) return s;
  return n;
}

}  // namespace

Result<int64_t> Store::Count(std::string_view sql, const std::vector<Value>& binds) {
  Result<Lease> lease = Acquire();
  if (!lease.ok()) return lease.status();
  sqlite3* conn = lease->get();
  std::string key = CountKey(sql, binds);
  if (key.size() > kMaxCountKeyBytes) return CountOn(conn, sql, binds);

  // One read transaction for the version and the count, so the count belongs
  // to the version it is kept with. Its first read starts the snapshot.
  if (Status s = ExecOn(conn, "BEGIN", {}, nullptr); !s.ok()) return s;
  struct EndRead {
    sqlite3* conn;
    ~EndRead() { (void)ExecOn(conn, "COMMIT", {}, nullptr); }
  } end_read{conn};
  Status started = QueryOn(conn, "SELECT 1 FROM sqlite_master LIMIT 1", {}, [](const Row&) { return Status::OK(); });
  if (!started.ok()) return started;
  unsigned version = 0;
  if (sqlite3_file_control(conn, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) {
    return CountOn(conn, sql, binds);
  }
  {
    std::lock_guard<std::mutex> lock(count_mu_);
    auto it = counts_.find(key);
    if (it != counts_.end() && it->second.conn == conn && it->second.born == lease->born_ &&
        it->second.data_version == version) {
      return it->second.n;
    }
  }
  Result<int64_t> n = CountOn(conn, sql, binds);
  if (!n.ok()) return n;
  std::lock_guard<std::mutex> lock(count_mu_);
  if (counts_.size() >= kMaxCachedCounts && counts_.find(key) == counts_.end()) counts_.clear();
  counts_[std::move(key)] = CachedCount{conn, lease->born_, version, *n};
  return n;
}

// ---- process-wide handle ----

Status Setup(const std::string& path) {
  Result<std::unique_ptr<Store>> store = Store::Open(path);
  if (!store.ok()) {
    tavlib::common::log::Logger.Error(store.message());
    return store.status();
  }
  owned_store = std::move(*store);
  Db = owned_store.get();
  return Status::OK();
}

void CloseDB() {
  if (Db == nullptr) {
    tavlib::common::log::Logger.Error(kClosed);
    return;
  }
  // After a stop the main file alone is the database: a copy of quellin.db
  // without its -wal file then lacks nothing.
  if (Status s = Db->Checkpoint(); !s.ok()) tavlib::common::log::Logger.Error(s.message());
  // The store itself stays allocated: a job still running may return a
  // connection to it, which is then closed.
  if (Status s = Db->Close(); !s.ok()) tavlib::common::log::Logger.Error(s.message());
}

}  // namespace pkg::db
