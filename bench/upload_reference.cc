// The work of one upload without HTTP: decode three base64 images, write each
// as a new file made durable (fsync of the file and of its folder), then one
// durable SQLite transaction with the entry and its three image rows. This is
// the limit of the disk and of SQLite on this machine for the upload route.
//
//   quellin_upload_reference --dir D --threads N --seconds S --body-file F
//                            [--journal delete|wal]
//
// Prints: rps=<n> p50_ms=<n> p99_ms=<n> ok=<n>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavlib/common/utils/base64.h"

namespace {

using Clock = std::chrono::steady_clock;

// Ends the whole process, even when called from one worker thread, so a failed upload stops the
// run without a result line.
void Die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) Die(std::string(sql) + ": " + (err ? err : ""));
}

// Flushes the directory entry: syncing a new file alone does not guarantee that its name survives
// a power loss.
void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

// Returns once the data and then the name have been flushed. O_EXCL makes an existing path end the
// run instead of being overwritten.
void WriteDurable(const std::string& folder, const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) Die("open " + path);
  size_t done = 0;
  // A write may take fewer bytes than asked, so it goes on from where the last one stopped.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) Die("write " + path);
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) Die("fsync " + path);
  ::close(fd);
  SyncFolder(folder);
}

// SQLite copies the text during the call, so temporaries may be passed. Parameters count from 1.
void Bind(sqlite3_stmt* st, int i, const std::string& v) { sqlite3_bind_text(st, i, v.c_str(), -1, SQLITE_TRANSIENT); }

}  // namespace

int main(int argc, char** argv) {
  std::string dir, body_file, journal = "delete";
  int threads = 1;
  double seconds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--dir") dir = argv[i + 1];
    else if (k == "--threads") threads = std::atoi(argv[i + 1]);
    else if (k == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (k == "--body-file") body_file = argv[i + 1];
    else if (k == "--journal") journal = argv[i + 1];
  }
  if (dir.empty() || body_file.empty()) Die("usage: --dir D --threads N --seconds S --body-file F [--journal J]");
  std::ifstream in(body_file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string body_text = ss.str();

  const std::string db_path = dir + "/reference.db";
  const std::string images = dir + "/images";
  ::mkdir(images.c_str(), 0777);
  {
    sqlite3* db = nullptr;
    if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) Die("open db");
    // WAL mode is stored in the database file, so the workers' own connections pick it up from
    // this one setting.
    Exec(db, ("PRAGMA journal_mode=" + journal).c_str());
    Exec(db,
         "CREATE TABLE IF NOT EXISTS daily_record (uid text, tenant_id text, shop_code text, worker_id text, content "
         "text, state integer, image_origin text, trigger_condition text, key_id text, create_time timestamp, "
         "checkout_time datetime, is_upload integer, PRIMARY KEY (uid))");
    Exec(db,
         "CREATE TABLE IF NOT EXISTS image (uid text, file_key text, tenant_id text, shop_code text, local_image_path "
         "text, oss_image_url text, capacity real, daily_record_uid text, shooting_time text, image_content text, "
         "PRIMARY KEY (uid))");
    // The inserts below keep both indexes up to date, so that upkeep is part of the measured time.
    Exec(db, "CREATE INDEX IF NOT EXISTS ri1 ON image (daily_record_uid)");
    Exec(db, "CREATE INDEX IF NOT EXISTS ri2 ON daily_record (tenant_id, shop_code, state, create_time)");
    // The setup connection is closed before the workers open theirs.
    sqlite3_close(db);
  }

  // Shared by all threads, so each upload draws a distinct number for its uid and file names.
  std::atomic<long> seq{0};
  std::mutex mu;
  std::vector<double> latencies;
  const auto start = Clock::now();
  const auto until = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      sqlite3* db = nullptr;
      // NOMUTEX drops SQLite's lock on the connection, which is allowed because each thread opens
      // and uses its own.
      if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        Die("open db");
      // SQLite has one writer at a time; a worker waits up to 30 seconds for its turn instead of
      // failing at once with a busy error.
      sqlite3_busy_timeout(db, 30000);
      // Unlike WAL mode this is not kept in the file, so each connection must set it. FULL makes a
      // commit wait for its flush.
      Exec(db, "PRAGMA synchronous=FULL");
      sqlite3_stmt *rec = nullptr, *img = nullptr;
      sqlite3_prepare_v2(db,
                         "INSERT INTO daily_record (uid, tenant_id, shop_code, worker_id, content, state, "
                         "image_origin, trigger_condition, key_id, create_time, is_upload) VALUES "
                         "(?,?,?,?,?,0,?,?,?,?,0)",
                         -1, &rec, nullptr);
      // Three rows in one statement: 27 parameters, nine per image.
      sqlite3_prepare_v2(db,
                         "INSERT INTO image (uid, file_key, tenant_id, shop_code, oss_image_url, capacity, "
                         "daily_record_uid, shooting_time, image_content) VALUES (?,?,?,?,?,?,?,?,?),"
                         "(?,?,?,?,?,?,?,?,?),(?,?,?,?,?,?,?,?,?)",
                         -1, &img, nullptr);
      std::vector<double> mine;
      // The deadline is checked between uploads only; one already begun is finished and counted.
      while (Clock::now() < until) {
        auto t0 = Clock::now();
        long n = seq++;
        // The decoding of the request body is part of the work, as in the service.
        auto body = nlohmann::ordered_json::parse(body_text);
        std::vector<std::string> paths;
        for (auto& image : body["imageDTOList"]) {
          std::string bytes = tavlib::common::utils::Base64Decode(image["base64Image"].get<std::string>());
          // Thread 2, upload 17, first image gives "/2-17-0.jpeg".
          std::string rel = "/" + std::to_string(t) + "-" + std::to_string(n) + "-" + std::to_string(paths.size()) +
                            ".jpeg";
          WriteDurable(images, images + rel, bytes);
          paths.push_back(rel);
        }
        // The number starts at 0 in each run and uid is the primary key, so a reference.db that
        // already holds these entries makes the insert fail.
        std::string uid = "rec-" + std::to_string(n);
        // Takes the write lock at once, so waiting for other writers happens here. The images are
        // already durable by now, so committed rows refer to flushed files, and the slow file work
        // runs outside the lock.
        Exec(db, "BEGIN IMMEDIATE");
        // Must follow the order of the nine placeholders in rec; state and is_upload are literals
        // there. The body's values have to be JSON strings, or the conversion throws.
        const std::string fields[] = {uid, "1", "S1", body["workerId"], body["content"], "PC/cam",
                                      body["operateType"], body["keyID"], "2022-05-23 10:11:12.5+08:00"};
        for (int i = 0; i < 9; ++i) Bind(rec, i + 1, fields[i]);
        if (sqlite3_step(rec) != SQLITE_DONE) Die(sqlite3_errmsg(db));
        sqlite3_reset(rec);
        for (size_t i = 0; i < 3 && i < paths.size(); ++i) {
          // Start of this image's nine parameters: the second image has b = 9 and fills 10 to 18.
          int b = static_cast<int>(i) * 9;
          Bind(img, b + 1, uid + "-" + std::to_string(i));
          Bind(img, b + 2, "");
          Bind(img, b + 3, "1");
          Bind(img, b + 4, "S1");
          Bind(img, b + 5, paths[i]);
          sqlite3_bind_double(img, b + 6, 0.5);
          Bind(img, b + 7, uid);
          Bind(img, b + 8, "2022-05-23 10:11:12");
          Bind(img, b + 9, "c");
        }
        if (sqlite3_step(img) != SQLITE_DONE) Die(sqlite3_errmsg(db));
        sqlite3_reset(img);
        // The commit's flush falls inside the timed span, as do the decoding and the file writes.
        Exec(db, "COMMIT");
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
      sqlite3_finalize(rec);
      sqlite3_finalize(img);
      sqlite3_close(db);
      // Samples are merged once per thread, after its last upload.
      std::lock_guard<std::mutex> lock(mu);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  for (auto& t : pool) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(latencies.begin(), latencies.end());
  // Nearest sample by rank: nine samples and p = 0.5 give index 4, the fifth smallest. No samples
  // give 0.
  auto pct = [&](double p) {
    return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<size_t>(p * latencies.size()))];
  };
  // The number of samples serves as ok, since a failed upload ends the process before this line.
  std::printf("rps=%.1f p50_ms=%.2f p99_ms=%.2f ok=%zu\n", latencies.size() / elapsed, pct(0.5), pct(0.99),
              latencies.size());
  return 0;
}
