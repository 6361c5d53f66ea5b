// Failed flushes and writes injected into the real binary (tests/support/
// fault_shim.c through LD_PRELOAD): every failure answer stays true after a
// kill and restart, a refused upload leaves no file, and the start-up sweep
// removes what cut-off uploads left but nothing it cannot account for.

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "reliability/upload_load.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr int kEIO = 5;
constexpr int kENOSPC = 28;

// One service in one folder, started and killed again at will, with the
// fault rules of its control file.
class Service {
 public:
  explicit Service(const support::TempDir& dir, std::string images = "")
      : dir_(dir.path()), images_(images.empty() ? dir / "images" : std::move(images)), proc_(dir.path()) {
    fs::create_directories(images_);
  }
  ~Service() {
    if (proc_.Running()) Kill();
  }
  void Start() {
    port_ = support::FreePort();
    ordered_json config = support::TestConfig(dir_, port_);
    config["ImagePath"] = images_;
    proc_.WriteConfig(config);
    // Under the sanitizer build its runtime is not first in the preload list; that is fine for the shim.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options =
        "ASAN_OPTIONS=" + std::string(asan != nullptr ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
    ASSERT_TRUE(proc_.Start({}, {"LD_PRELOAD=" QUELLIN_FAULT_SHIM, "FAULT_SHIM_CONTROL=" + Control(), asan_options}));
    ASSERT_TRUE(proc_.WaitListening(port_)) << proc_.Stderr();
    ASSERT_TRUE(reliability::TablesReady(proc_.DbPath()));
  }
  void Kill() {
    proc_.Signal(SIGKILL);
    EXPECT_EQ(proc_.Wait(5s), 128 + SIGKILL);
  }
  void Faults(const std::string& rules) const { support::WriteFile(Control(), rules); }
  std::string Control() const { return dir_ + "/faults.txt"; }
  std::string Sql(const std::string& q) const { return support::SqlValue(proc_.DbPath(), q); }
  // The image files on disk and the paths the image rows name.
  std::set<std::string> Files() const {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(images_))
      if (e.is_regular_file()) out.insert(e.path().string().substr(images_.size()));
    return out;
  }
  std::set<std::string> Named() const {
    std::set<std::string> out;
    for (const auto& row : support::SqlRows(proc_.DbPath(), "SELECT oss_image_url FROM image")) out.insert(row[0]);
    return out;
  }
  int port() const { return port_; }
  support::ServiceProcess& proc() { return proc_; }
  const std::string& images() const { return images_; }

 private:
  std::string dir_;
  std::string images_;
  support::ServiceProcess proc_;
  int port_ = 0;
};

std::string Message(const support::HttpResponse& r) {
  auto j = r.Json();
  return j.is_object() ? j["data"].value("resultData", std::string("?")) : r.body;
}

// A failed flush of the folders or files, or a failed write, refuses the
// upload with nothing left of it, on disk or in the tables.
TEST(StoreFaults, EveryFailedFlushOrWriteRefusesTheUploadAndLeavesNothing) {
  if (support::TestsWindowsBinary()) GTEST_SKIP() << "the shim works on Linux processes";
  struct Case {
    std::string rules;
    std::string message;
  } cases[] = {
      {"syncfs /images " + std::to_string(kEIO) + "\n", "图片保存失败"},
      {"dirsync /images " + std::to_string(kEIO) + "\nfsync /images " + std::to_string(kEIO) + "\nsyncfs * " +
           std::to_string(kEIO) + "\n",
       "图片保存失败"},
      {"write .jpeg " + std::to_string(kENOSPC) + "\n", "图片保存失败"},
      // The database's volume is full: the entry cannot be written.
      {"write quellin.db " + std::to_string(kENOSPC) + "\n", ""},
  };
  for (const Case& c : cases) {
    support::TempDir dir;
    Service svc(dir);
    svc.Start();
    ASSERT_TRUE(reliability::Acknowledged(reliability::Upload(svc.port(), "before")));
    svc.Faults(c.rules);
    auto r = reliability::Upload(svc.port(), "refused");
    EXPECT_FALSE(reliability::Acknowledged(r)) << c.rules << r.body;
    if (!c.message.empty()) EXPECT_EQ(Message(r), c.message) << c.rules;
    EXPECT_EQ(svc.Files(), svc.Named()) << c.rules;
    svc.Faults("");
    // After the fault is gone, uploads go on; a kill and restart brings back nothing refused.
    ASSERT_TRUE(reliability::Acknowledged(reliability::Upload(svc.port(), "after"))) << c.rules;
    svc.Kill();
    svc.Start();
    EXPECT_EQ(svc.Sql("SELECT group_concat(worker_id) FROM (SELECT worker_id FROM daily_record ORDER BY worker_id)"),
              "after,before")
        << c.rules;
    EXPECT_EQ(svc.Files(), svc.Named()) << c.rules;
    EXPECT_EQ(svc.Files().size(), 2u * reliability::kImagesPerUpload) << c.rules;
  }
}

// The first upload of a day makes its folder; a second one into that folder
// is not answered before the flush that makes the folder durable has ended.
TEST(StoreFaults, NoUploadIsAnsweredBeforeItsDayFolderIsDurable) {
  if (support::TestsWindowsBinary()) GTEST_SKIP() << "the shim works on Linux processes";
  support::TempDir dir;
  Service svc(dir);
  svc.Start();
  constexpr auto kFlush = std::chrono::milliseconds(1500);
  svc.Faults("syncfs * -" + std::to_string(kFlush.count()) + "\n");
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point answered_b;
  std::thread a([&] { EXPECT_TRUE(reliability::Acknowledged(reliability::Upload(svc.port(), "a"))); });
  // B starts once A's files, and so the new day folder, are there.
  for (int i = 0; i < 500 && svc.Files().size() < static_cast<size_t>(reliability::kImagesPerUpload); ++i)
    std::this_thread::sleep_for(5ms);
  std::thread b([&] {
    EXPECT_TRUE(reliability::Acknowledged(reliability::Upload(svc.port(), "b")));
    answered_b = std::chrono::steady_clock::now();
  });
  a.join();
  b.join();
  EXPECT_GE(answered_b - start, kFlush);
}

// A commit whose log sync failed is answered as failed, and stays failed
// after a kill and restart, on every write route.
TEST(StoreFaults, AFailedCommitDoesNotComeBackAfterARestart) {
  if (support::TestsWindowsBinary()) GTEST_SKIP() << "the shim works on Linux processes";
  support::TempDir dir;
  Service svc(dir);
  svc.Start();
  const support::Headers id = support::Identity();
  auto save = [&](const std::string& sn, const std::string& computer_uuid = "") {
    ordered_json camera = {{"cameraUUID", ""},      {"cameraIP", "10.0.0.1"}, {"cameraSN", sn},
                           {"cameraPort", "554"},   {"loginName", "admin"},   {"password", "pw"},
                           {"cameraName", "cam-" + sn}, {"state", 1}};
    ordered_json body = {{"cameraInfoDTOList", {camera}}, {"computerUUID", computer_uuid}, {"computerSN", "PC1"},
                         {"computerName", "pc"}};
    return support::HttpRequest(svc.port(), "POST", "/api/v1/quellin/saveCameraInfo", body.dump(), id);
  };
  ASSERT_TRUE(reliability::Acknowledged(save("A")));
  const std::string camera = svc.Sql("SELECT uid FROM camera_info WHERE camera_sn = 'A'");
  const std::string computer = svc.Sql("SELECT uid FROM computer_info WHERE computer_sn = 'PC1'");
  ASSERT_FALSE(camera.empty());

  svc.Faults("fsync quellin.db-wal " + std::to_string(kEIO) + "\n");
  auto upload = reliability::Upload(svc.port(), "lost");
  EXPECT_EQ(Message(upload), "保存摄像头信息事务提交失败") << upload.body;
  EXPECT_EQ(Message(save("B", computer)), "保存摄像头信息事务提交失败");
  auto removal = support::HttpRequest(svc.port(), "DELETE",
                                      "/api/v1/quellin/deleteCameraInfo?cameraUUID=" + camera +
                                          "&computerUUID=" + computer,
                                      "", id);
  EXPECT_EQ(Message(removal), "删除摄像头信息事务提交失败") << removal.body;
  // A surely undone commit takes its files with it at once.
  EXPECT_EQ(svc.Files(), std::set<std::string>{});
  svc.Kill();
  svc.Faults("");
  svc.Start();
  EXPECT_EQ(svc.Sql("SELECT count(*) FROM daily_record"), "0");
  EXPECT_EQ(svc.Sql("SELECT count(*) FROM image"), "0");
  EXPECT_EQ(svc.Sql("SELECT group_concat(camera_sn) FROM camera_info"), "A");
  EXPECT_EQ(svc.Sql("SELECT count(*) FROM camera_computer_merge"), "1");
  EXPECT_EQ(svc.Files(), std::set<std::string>{});
  EXPECT_EQ(svc.Sql("PRAGMA integrity_check"), "ok");
}

// Uploads cut off by a kill while their files wait for the flush leave
// files that the next start removes, with the default configuration; files
// of a second service on the same folder and of entries a restored database
// lacks stay.
TEST(StoreFaults, TheStartUpSweepRemovesCutOffUploadsOnly) {
  if (support::TestsWindowsBinary()) GTEST_SKIP() << "the shim works on Linux processes";
  support::TempDir shared;
  const std::string images = shared / "images";
  support::TempDir dir_a, dir_b;
  Service a(dir_a, images), b(dir_b, images);
  a.Start();
  b.Start();
  ASSERT_TRUE(reliability::Acknowledged(reliability::Upload(a.port(), "a1")));
  // The folder as A left it, before any of B's files.
  const std::set<std::string> a_files = a.Files();
  // B's uploads hang in their flush and are killed there.
  b.Faults("syncfs * -5000\n");
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i)
    clients.emplace_back([&, i] { (void)reliability::Upload(b.port(), "cut" + std::to_string(i)); });
  for (int i = 0; i < 3000 && a.Files().size() < a_files.size() + 4 * reliability::kImagesPerUpload; ++i)
    std::this_thread::sleep_for(10ms);
  const size_t written = a.Files().size();
  b.Kill();
  for (auto& t : clients) t.join();
  ASSERT_EQ(written, a_files.size() + 4 * reliability::kImagesPerUpload);
  // A restored database of A without its second entry: that entry's files stay.
  ASSERT_TRUE(reliability::Acknowledged(reliability::Upload(a.port(), "a2")));
  const std::set<std::string> a2_files = [&] {
    std::set<std::string> out;
    for (const auto& row : support::SqlRows(a.proc().DbPath(),
                                            "SELECT i.oss_image_url FROM image i JOIN daily_record d ON "
                                            "d.uid = i.daily_record_uid WHERE d.worker_id = 'a2'"))
      out.insert(row[0]);
    return out;
  }();
  ASSERT_EQ(a2_files.size(), static_cast<size_t>(reliability::kImagesPerUpload));
  a.Kill();
  support::SqlRows(a.proc().DbPath(), "DELETE FROM image WHERE daily_record_uid IN (SELECT uid FROM daily_record "
                                      "WHERE worker_id = 'a2')");
  support::SqlRows(a.proc().DbPath(), "DELETE FROM daily_record WHERE worker_id = 'a2'");

  b.Faults("");
  b.Start();
  a.Start();
  ASSERT_TRUE(b.proc().WaitForLog("图片清理:未完成的上传留下的文件12个")) << b.proc().Log();
  std::set<std::string> want = a_files;
  want.insert(a2_files.begin(), a2_files.end());
  for (int i = 0; i < 200 && a.Files() != want; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(a.Files(), want);
  EXPECT_EQ(reliability::EntryProblem(a.proc().DbPath(), images, "a1"), "");
  EXPECT_EQ(b.Sql("SELECT count(*) FROM daily_record"), "0");
}

}  // namespace
