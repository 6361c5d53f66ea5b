// Image retention against the real binary: the start-up pruning run, what
// the listing shows afterwards, and a small tmpfs kept above its floor.

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "tavlib/common/utils/base64.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using nlohmann::ordered_json;
using support::HttpRequest;

// Checks which images the service removes at start-up and that database rows, files and the
// listing agree afterwards. The seeded tests start the service once to get its schema, stop it,
// write aged rows and files behind its back, then restart it so that the pruning run meets them.
// The last test instead uploads through the API onto a small disk and restarts after each
// simulated day. Since pruning runs beside the serving of requests, a test that expects removals
// waits for the log line of the run before it counts anything.
constexpr const char* kLocalIp = "192.168.1.20";
constexpr const char* kPruneLine = "图片清理:";

// Formats a time in UTC, which the fixed "+00:00" states: second 1577836800 becomes "2020-01-01
// 00:00:00+00:00". Subtracting the floored day from the floored seconds leaves the time of day.
std::string Stamp(system_clock::time_point t) {
  auto secs = floor<seconds>(t);
  year_month_day d{floor<days>(secs)};
  hh_mm_ss<seconds> tod{secs - floor<days>(secs)};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02ld:%02ld:%02ld+00:00", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), static_cast<long>(tod.hours().count()),
                static_cast<long>(tod.minutes().count()), static_cast<long>(tod.seconds().count()));
  return buf;
}

// Picks the year, month and day out of the stamp, so "2020-01-01 ..." becomes "20200101", the name
// of the day's image folder.
std::string Day(system_clock::time_point t) { return Stamp(t).substr(0, 4) + Stamp(t).substr(5, 2) + Stamp(t).substr(8, 2); }

// Listening does not mean that the schema is complete, so this polls for both tables and the
// index, up to 500 times with 10 ms between tries. Seed writes straight into these tables and
// would fail on a missing one.
bool Ready(support::ServiceFixture& f) {
  if (!f.started) return false;
  for (int i = 0; i < 500; ++i) {
    if (support::SqlValue(f.proc.DbPath(), "SELECT count(*) FROM sqlite_master WHERE name IN "
                                           "('daily_record','image','idx_image_oss_image_url')") == "3")
      return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

// Waits for the process to end, so that Seed has the database and the folder to itself. A failed
// assertion leaves only this helper; the calling test goes on.
void Stop(support::ServiceFixture& f) {
  f.proc.Signal(SIGTERM);
  ASSERT_EQ(f.proc.Wait(), 0);
}

void Restart(support::ServiceFixture& f) {
  // The log grows across restarts, so its length before the start tells whether the new process
  // wrote anything.
  const size_t logged = f.proc.Log().size();
  bool started = f.proc.Start();
  // Under Wine a start now and then ends at once with status 1 before the
  // program writes anything, its log or standard error; one more start
  // then goes through. A start that wrote anything is never repeated.
  if (started && support::TestsWindowsBinary() && !f.proc.WaitListening(f.port) && !f.proc.Running() &&
      f.proc.Log().size() == logged && f.proc.Stderr().empty()) {
    std::fprintf(stderr, "Wine start ended with %d before writing anything; starting once more\n", f.proc.Wait());
    started = f.proc.Start();
  }
  ASSERT_TRUE(started && f.proc.WaitListening(f.port))
      << (!started ? std::string("not started") : f.proc.Running() ? std::string("running, not listening")
                                                                    : "ended with " + std::to_string(f.proc.Wait()))
      << "\nstderr: " << f.proc.Stderr() << "\nstdout: " << f.proc.Stdout();
}

// An entry `age` old with `images` files of `bytes` bytes each, written into
// the store and the image folder while the service is stopped.
void Seed(support::ServiceFixture& f, const std::string& uid, hours age, int is_upload, int images,
          size_t bytes = 1000) {
  // One moment serves the row's create_time, the day folder, the file name and the file's
  // modification time, so the row and its files have the same age by each of these measures.
  const system_clock::time_point created = system_clock::now() - age;
  support::SqlRows(f.proc.DbPath(),
                   "INSERT INTO daily_record (uid, tenant_id, shop_code, worker_id, content, state, image_origin, "
                   "trigger_condition, key_id, create_time, is_upload) VALUES ('" + uid + "', '1', 'S1', 'w', 'c', 0, "
                   "'PC/cam1', '刷卡', 'K1', '" + Stamp(created) + "', " + std::to_string(is_upload) + ")");
  const std::string images_dir = f.dir / support::ImagesFolderName();
  const long secs = static_cast<long>(duration_cast<seconds>(created.time_since_epoch()).count());
  for (int i = 0; i < images; ++i) {
    // The name is the second of creation followed by six digits that start at 100000, which keeps
    // the names of one entry apart: image 0 of second 1577836800 is
    // "/20200101/1577836800100000.jpeg". The row stores this path relative to the image folder.
    std::string rel = "/" + Day(created) + "/" + std::to_string(secs) + std::to_string(100000 + i) + ".jpeg";
    support::SqlRows(f.proc.DbPath(),
                     "INSERT INTO image (uid, tenant_id, shop_code, oss_image_url, capacity, daily_record_uid, "
                     "shooting_time, image_content) VALUES ('" + uid + "-" + std::to_string(i) + "', '1', 'S1', '" +
                         rel + "', 0.1, '" + uid + "', 'st', 'ic')");
    fs::create_directories(images_dir + "/" + Day(created));
    support::WriteFile(images_dir + rel, std::string(bytes, 'j'));
    // A file just written would carry the present time, so it is set back to the age of its row.
    // The file clock may have another epoch than the system clock, hence the conversion.
    fs::last_write_time(images_dir + rel, file_clock::from_sys(time_point_cast<file_clock::duration>(created)));
  }
}

// Empty filters and a page of 50 return all the entries a seeded test creates, three at most.
support::HttpResponse List(int port) {
  ordered_json body = {{"queryParams", ""}, {"startTime", ""}, {"endTime", ""}, {"page", 1}, {"size", 50}};
  return HttpRequest(port, "POST", "/api/v1/quellin/getDailyRecordList", body.dump(), support::Identity());
}

TEST(ImageRetention, StartUpRunLeavesTheListingWithoutURLsThatAnswer404) {
  support::ServiceFixture f([](ordered_json& c) {
    c["LocalIp"] = kLocalIp;
    c["RetentionDays"] = 7;
  });
  ASSERT_TRUE(Ready(f)) << f.proc.Stderr();
  Stop(f);
  // With a limit of 7 days only the first entry is both old enough and uploaded. The second is
  // older still but was never uploaded, and the third is uploaded but one day old, so both must
  // keep their images.
  Seed(f, "old-sent", hours(24 * 30), 1, 2);
  Seed(f, "old-unsent", hours(24 * 40), 0, 1);
  Seed(f, "new-sent", hours(24), 1, 1);
  // An old image file without a row that the service cannot account for (a
  // restored database's, or another service's on the same folder): it stays.
  const std::string images = f.dir / support::ImagesFolderName();
  const std::string foreign = images + "/20200101/1577836800123456.jpeg";
  fs::create_directories(images + "/20200101");
  support::WriteFile(foreign, "not ours");
  fs::last_write_time(foreign, file_clock::now() - hours(24 * 400));

  Restart(f);
  ASSERT_TRUE(f.proc.WaitForLog(kPruneLine)) << f.proc.Log();
  EXPECT_TRUE(fs::exists(foreign));

  auto res = List(f.port);
  ASSERT_EQ(res.status, 200) << res.body;
  std::map<std::string, size_t> images_of;
  // The listing builds its image URLs from the configured LocalIp and the port. The test checks
  // that prefix, cuts it off and requests the remaining path from the local service, so no
  // interface needs to have the configured address.
  const std::string base = std::string("http://") + kLocalIp + ":" + std::to_string(f.port);
  const ordered_json page = res.Json();
  for (const auto& e : page["data"]["resultData"]["data"]) {
    images_of[e["uid"].get<std::string>()] = e["imagesInfo"].size();
    for (const auto& img : e["imagesInfo"]) {
      std::string url = img["ossImageURL"];
      ASSERT_EQ(url.rfind(base, 0), 0u) << url;
      EXPECT_EQ(HttpRequest(f.port, "GET", url.substr(base.size())).status, 200) << url;
    }
  }
  // Every entry stays listed; the old uploaded one without its images.
  EXPECT_EQ(images_of, (std::map<std::string, size_t>{{"old-sent", 0}, {"old-unsent", 1}, {"new-sent", 1}}));
  auto info = HttpRequest(f.port, "GET", "/api/v1/quellin/getImagesInfo?dailyRecordUID=old-sent", "",
                          support::Identity());
  EXPECT_EQ(info.body, R"({"code":200,"data":{"resultCode":"200","resultData":[]},"msg":"ok"})");

  std::string log = f.proc.Log();
  // Both removed files lay in the same day folder, which is then empty, hence one folder. Their 2
  // x 1000 bytes come to about 0.002 MB, printed as 0.0. The file without a row is not among the
  // two.
  EXPECT_NE(log.find("图片清理:条目1条,文件2个,空文件夹1个,释放0.0MB,剩余空间:"), std::string::npos) << log;
}

// Neither RetentionDays nor MinFreeMB is set. Even uploaded images 3000 days old and a file
// without a row must then survive, and no pruning line may appear in the log.
TEST(ImageRetention, WithoutTheKeysNothingIsRemoved) {
  support::ServiceFixture f;
  ASSERT_TRUE(Ready(f)) << f.proc.Stderr();
  Stop(f);
  Seed(f, "old-sent", hours(24 * 3000), 1, 2);
  const std::string images = f.dir / support::ImagesFolderName();
  support::WriteFile(images + "/" + Day(system_clock::now() - hours(24 * 3000)) + "/1.jpeg", "orphan");
  Restart(f);
  auto res = List(f.port);
  ASSERT_EQ(res.status, 200) << res.body;
  const ordered_json page = res.Json();
  EXPECT_EQ(page["data"]["resultData"]["data"][0]["imagesInfo"].size(), 2u);
  EXPECT_EQ(support::SqlValue(f.proc.DbPath(), "SELECT count(*) FROM image"), "2");
  EXPECT_TRUE(fs::exists(images + "/" + Day(system_clock::now() - hours(24 * 3000)) + "/1.jpeg"));
  EXPECT_EQ(f.proc.Log().find(kPruneLine), std::string::npos);
}

// A tmpfs of its own as the image folder; needs the right to mount (root).
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const std::string& size) : path_(path) {
    fs::create_directories(path);
    // A refused mount is only recorded, so that the test can skip itself instead of failing where
    // it lacks the right.
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    // The lazy unmount takes the mount out of the tree at once even if something still holds a
    // file open, which would make a plain unmount fail as busy.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  uint64_t Free() const {
    struct statvfs st {};
    // Zero on failure makes the check against the floor fail; an unreadable volume can't pass as
    // one with enough space.
    if (statvfs(path_.c_str(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.f_bfree) * st.f_frsize;
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

constexpr uint64_t kMB = 1048576;
// Longer than kPruneLine, so that Count counts only the lines that sum up a run.
constexpr const char* kSummaryLine = "图片清理:条目";

// Counts matches that don't overlap, going on behind each one. `what` must not be empty, or the
// search would never advance.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(ImageRetention, ATmpfsStaysAboveItsFloorOverDaysOfUploads) {
  support::TempDir mount_dir;
  SmallDisk disk(mount_dir / "images", "16m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  // The floor is higher than the 3 MB that a day adds, so after a run that restored it the next
  // day's uploads still fit on the disk.
  constexpr int kFloorMB = 4;
  support::ServiceFixture f([&](ordered_json& c) {
    c["ImagePath"] = support::ServicePath(mount_dir / "images");
    c["MinFreeMB"] = kFloorMB;
  });
  ASSERT_TRUE(Ready(f)) << f.proc.Stderr();

  // Each simulated day: 50 events of 3 snapshots of 20 KB through the API
  // (3 MB a day on a 16 MB disk), the cloud accepting them all, then a
  // restart, whose pruning run is the one of every hourly upload.
  const std::string jpeg = tavlib::common::utils::Base64Encode(std::string(20 * 1024, '\xd8'));
  ordered_json images = ordered_json::array();
  for (int i = 0; i < 3; ++i) {
    images.push_back({{"cameraName", "cam" + std::to_string(i)}, {"base64Image", jpeg}, {"shootingTime", "t"},
                      {"capacity", 0.02}, {"imageContent", "门口"}});
  }
  // Ten days of 50 events with 60 KB each come to about 29 MB, nearly twice the 16 MB disk, so the
  // test can't get through unless images are removed on the way.
  constexpr int kDays = 10;
  constexpr int kEventsPerDay = 50;
  uint64_t lowest_free = UINT64_MAX;
  int entries = 0;
  for (int day = 0; day < kDays; ++day) {
    for (int e = 0; e < kEventsPerDay; ++e) {
      ordered_json body = {{"workerId", "w" + std::to_string(entries++)}, {"computerName", "PC"},
                           {"imageDTOList", images}, {"operateType", "刷卡"}, {"content", "c"}, {"keyID", "K"}};
      auto r = HttpRequest(f.port, "POST", "/api/v1/quellin/uploadImages", body.dump(), support::Identity());
      if (r.status != 200) {
        const std::string log = f.proc.Log();
        FAIL() << "day " << day << ", event " << e << ": " << r.status << " " << r.body
               << "\nservice running: " << f.proc.Running() << "\n" << log.substr(log.size() - std::min<size_t>(log.size(), 4000))
               << f.proc.Stderr();
      }
    }
    // Stands in for the cloud's acceptance. Images of entries not yet uploaded are kept, so
    // without this the run would have nothing it may remove.
    support::SqlRows(f.proc.DbPath(), "UPDATE daily_record SET is_upload = 1");
    Stop(f);
    // Measured while the service is stopped, so nothing changes the free space between the reading
    // and the restart. On a day that ends above the floor no summary line is demanded.
    const bool below_floor = disk.Free() < kFloorMB * kMB;
    const size_t runs_before = Count(f.proc.Log(), kSummaryLine);
    Restart(f);
    ASSERT_TRUE(Ready(f));
    // The start-up run brings the free space back above the floor. It
    // removes rows before their files, so the counts below only agree once
    // its summary line is written.
    if (below_floor) {
      // Waits up to about 30 s for one more summary line than before the restart; the lines of
      // earlier days are still in the log and prove nothing about this run.
      for (int i = 0; i < 3000 && Count(f.proc.Log(), kSummaryLine) == runs_before; ++i)
        std::this_thread::sleep_for(milliseconds(10));
      ASSERT_GT(Count(f.proc.Log(), kSummaryLine), runs_before) << "day " << day << ": " << f.proc.Log();
    }
    lowest_free = std::min(lowest_free, disk.Free());
    EXPECT_GE(disk.Free(), kFloorMB * kMB) << "day " << day;
  }
  // Every entry stays; rows and files agree.
  EXPECT_EQ(support::SqlValue(f.proc.DbPath(), "SELECT count(*) FROM daily_record"), std::to_string(entries));
  int rows = std::stoi(support::SqlValue(f.proc.DbPath(), "SELECT count(*) FROM image"));
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(mount_dir / "images")) files += e.is_regular_file();
  EXPECT_EQ(files, rows);
  // Of the 1500 images uploaded some must be gone, which shows that the floor was held by pruning
  // and not by spare room.
  EXPECT_LT(rows, entries * 3);
  std::printf("tmpfs 16 MB, MinFreeMB %d: %d days x %d uploads of 3 x 20 KB (%d MB in all); lowest free after a "
              "run %.1f MB; %d of %d images kept\n",
              kFloorMB, kDays, kEventsPerDay, kDays * kEventsPerDay * 60 / 1024,
              static_cast<double>(lowest_free) / kMB, rows, entries * 3);
}

}  // namespace
