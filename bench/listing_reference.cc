// The work-log tables at shop scale, and the listing's queries run straight
// on SQLite as the reference for the listing route.
//
//   quellin_listing_reference populate --db F --entries N [--images-per K]
//       fills the (already created) daily_record and image tables
//   quellin_listing_reference query --db F [--runs R]
//       one page of 10 entries with the images of each, and the count, as the
//       route runs them; prints page_ms=<median> count_ms=<median> total_ms=<median>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Prints the reason and exits with status 1, so callers go on as if their call had succeeded. With
// a null db the reason is left empty.
void Die(sqlite3* db, const char* what) {
  std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "");
  std::exit(1);
}

// The SQL doubles as the label of a failure, so the message shows which statement broke.
void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Die(db, sql);
}

// A failed compile ends the process in Die, so callers use the statement unchecked.
sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) Die(db, sql);
  return st;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so temporaries such as "W" +
// number may be gone before the step. Parameters count from 1.
void Text(sqlite3_stmt* st, int i, const std::string& v) { sqlite3_bind_text(st, i, v.c_str(), -1, SQLITE_TRANSIENT); }

// Months have 28 days here, so every date is valid, and fixed-width fields make text order equal
// time order, which the listing's ORDER BY create_time relies on. For i = 90061, day is 1 and sec
// 3661, giving "2022-01-02 01:01:01.5+08:00".
std::string StoredTime(long i) {
  // One entry a second from 2022-01-01 on, in the stored text form.
  long day = i / 86400, sec = i % 86400;
  char buf[64];
  std::snprintf(buf, sizeof buf, "2022-%02ld-%02ld %02ld:%02ld:%02ld.5+08:00", 1 + (day / 28) % 12, 1 + day % 28,
                sec / 3600, (sec / 60) % 60, sec % 60);
  // Years roll over every 336 days so the text stays ordered by i.
  std::string out = buf;
  // Day 335 is 2022-12-28; at day 336 the month wraps to 01 and the year becomes 2023.
  out.replace(0, 4, std::to_string(2022 + day / 336));
  return out;
}

int Populate(const std::string& path, long entries, int per) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Die(db, "open");
  // Holds for this connection only: commits no longer wait for the disk, so a power loss during
  // the fill can damage the file.
  Exec(db, "PRAGMA synchronous=OFF");
  // One transaction spans the whole fill; without it each insert would commit separately. If Die
  // ends the process midway, none of the rows are kept.
  Exec(db, "BEGIN");
  sqlite3_stmt* rec = Prepare(db,
                              "INSERT INTO daily_record (uid, tenant_id, shop_code, worker_id, content, state, "
                              "image_origin, trigger_condition, key_id, create_time, is_upload) VALUES "
                              "(?,'1','S1',?,'gate 3',0,'PC/cam1','card','12 34',?,0)");
  sqlite3_stmt* img = Prepare(db,
                              "INSERT INTO image (uid, file_key, tenant_id, shop_code, oss_image_url, capacity, "
                              "daily_record_uid, shooting_time, image_content) VALUES (?,'','1','S1',?,0.2,?,"
                              "'2022-05-23 10:11:12','front')");
  for (long i = 0; i < entries; ++i) {
    char uid[64];
    // The entry number in hex makes the uid unique within a run: 255 gives
    // 000000ff-0000-4000-8000-0000000000ff.
    std::snprintf(uid, sizeof uid, "%08lx-0000-4000-8000-%012lx", i, i);
    Text(rec, 1, uid);
    Text(rec, 2, "W" + std::to_string(i % 500));
    Text(rec, 3, StoredTime(i));
    if (sqlite3_step(rec) != SQLITE_DONE) Die(db, "insert entry");
    // A stepped statement must be reset before new values can be bound for the next row.
    sqlite3_reset(rec);
    for (int k = 0; k < per; ++k) {
      char iuid[64];
      std::snprintf(iuid, sizeof iuid, "%08lx-%04x-4000-9000-%012lx", i, k, i);
      Text(img, 1, iuid);
      // Numbers run on across entries: with 3 images each, entry 2 gets 6, 7 and 8.
      Text(img, 2, "/20220523/" + std::to_string(i * per + k) + ".jpeg");
      Text(img, 3, uid);
      if (sqlite3_step(img) != SQLITE_DONE) Die(db, "insert image");
      sqlite3_reset(img);
    }
  }
  Exec(db, "COMMIT");
  sqlite3_finalize(rec);
  sqlite3_finalize(img);
  // Stores table and index statistics in the file, which the planner of a later query run reads.
  Exec(db, "ANALYZE");
  sqlite3_close(db);
  std::printf("entries=%ld images=%ld\n", entries, entries * per);
  return 0;
}

// Takes a copy, so sorting leaves the caller's samples in order. For an even count it picks the
// upper middle: 20 runs give the 11th smallest.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int Query(const std::string& path, int runs) {
  sqlite3* db = nullptr;
  // Read-only opening also refuses to create a missing file, so a wrong --db fails here.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) Die(db, "open");
  sqlite3_stmt* page = Prepare(db,
                               "SELECT uid, create_time, image_origin, trigger_condition, worker_id, content, key_id "
                               "FROM daily_record WHERE tenant_id = ? AND shop_code = ? AND state = 0 ORDER BY "
                               "create_time DESC LIMIT ? OFFSET ?");
  sqlite3_stmt* images = Prepare(db,
                                 "SELECT shooting_time, oss_image_url, image_content FROM image WHERE "
                                 "daily_record_uid = ? AND tenant_id = ? AND shop_code = ?");
  sqlite3_stmt* count = Prepare(db,
                                "SELECT count(*) AS n FROM daily_record WHERE tenant_id = ? AND shop_code = ? AND "
                                "state = 0");
  std::vector<double> page_ms, count_ms, total_ms;
  long n = 0;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    Text(page, 1, "1");
    Text(page, 2, "S1");
    sqlite3_bind_int64(page, 3, 10);
    sqlite3_bind_int64(page, 4, 0);
    // The uids are copied because SQLite's text pointer lasts only until the next step.
    std::vector<std::string> uids;
    while (sqlite3_step(page) == SQLITE_ROW) uids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(page, 0)));
    sqlite3_reset(page);
    // One lookup per entry, so a full page costs eleven statements in all.
    for (const auto& uid : uids) {
      Text(images, 1, uid);
      Text(images, 2, "1");
      Text(images, 3, "S1");
      // Steps through all image rows so that SQLite does the reading; the columns are not copied
      // out.
      while (sqlite3_step(images) == SQLITE_ROW) {
      }
      sqlite3_reset(images);
    }
    auto t1 = Clock::now();
    Text(count, 1, "1");
    Text(count, 2, "S1");
    if (sqlite3_step(count) == SQLITE_ROW) n = sqlite3_column_int64(count, 0);
    sqlite3_reset(count);
    auto t2 = Clock::now();
    page_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    count_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    // Within a run the total is page plus count, but the three medians are taken separately and
    // need not add up.
    total_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
  }
  std::printf("page_ms=%.3f count_ms=%.3f total_ms=%.3f count=%ld\n", Median(page_ms), Median(count_ms),
              Median(total_ms), n);
  sqlite3_close(db);
  return 0;
}

}  // namespace

// Options come in name and value pairs after the mode; unknown names are skipped, and a missing or
// unknown mode returns 2.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1], db;
  long entries = 0;
  int per = 3, runs = 20;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--db") db = argv[i + 1];
    else if (k == "--entries") entries = std::atol(argv[i + 1]);
    else if (k == "--images-per") per = std::atoi(argv[i + 1]);
    else if (k == "--runs") runs = std::atoi(argv[i + 1]);
  }
  if (mode == "populate") return Populate(db, entries, per);
  if (mode == "query") return Query(db, runs);
  return 2;
}
