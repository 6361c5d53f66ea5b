#include "service/image_store/image_store.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace service::image_store {
namespace {

namespace fs = std::filesystem;
using support::ReadFile;
using support::TempDir;
using tavlib::common::utils::Result;

mode_t ModeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets the process umask for one test.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t m) : old_(::umask(m)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

class ImageStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(images_); }
  std::unique_ptr<ImageStore> Open() {
    auto store = ImageStore::Open(images_, journal_);
    EXPECT_TRUE(store.ok()) << store.message();
    return store.ok() ? std::move(*store) : nullptr;
  }
  std::string Create(ImageStore& store, const std::string& bytes) {
    auto rel = store.Create(bytes);
    EXPECT_TRUE(rel.ok()) << rel.message();
    return rel.ok() ? *rel : "";
  }

  TempDir dir_;
  const std::string images_ = dir_ / "images";
  const std::string journal_ = dir_ / "quellin.pending";
};

TEST_F(ImageStoreTest, StoresBytesUnderTodaysFolderWithTimeAndSixDigits) {
  auto store = Open();
  const std::string bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
  std::time_t before = std::time(nullptr);
  std::string rel = Create(*store, bytes);
  std::time_t after = std::time(nullptr);
  ASSERT_TRUE(store->Flush().ok());

  std::smatch m;
  ASSERT_TRUE(std::regex_match(rel, m, std::regex(R"(/(\d{8})/([1-9]\d*)(\d{6})\.jpeg)"))) << rel;
  EXPECT_TRUE(m[1] == DayFolderName(before) || m[1] == DayFolderName(after));
  long long seconds = std::stoll(m[2]);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  int number = std::stoi(m[3]);
  EXPECT_GE(number, 100000);
  EXPECT_LE(number, 999998);
  EXPECT_EQ(ReadFile(store->FullPath(rel)), bytes);
  EXPECT_EQ(ImageURLPath(rel), "/images" + rel);

  std::string second = Create(*store, "b");
  EXPECT_NE(second, rel);
  EXPECT_EQ(second.substr(0, 10), rel.substr(0, 10));  // the day folder is reused
}

TEST_F(ImageStoreTest, FolderAndFileModesFollowTheUmask) {
  struct Case {
    mode_t umask, folder, file;
  } cases[] = {{0, 0777, 0666}, {022, 0755, 0644}, {077, 0700, 0600}};
  for (const auto& c : cases) {
    fs::remove_all(images_);
    fs::create_directories(images_);
    auto store = Open();
    ScopedUmask mask(c.umask);
    std::string rel = Create(*store, "foo");
    EXPECT_EQ(ModeOf(images_ + rel.substr(0, 9)), c.folder) << std::oct << c.umask;
    EXPECT_EQ(ModeOf(images_ + rel), c.file) << std::oct << c.umask;
  }
}

TEST_F(ImageStoreTest, MissingOrUnsetImageFolderFailsWithoutCreatingIt) {
  const std::string missing = dir_ / "no-such-folder";
  auto store = ImageStore::Open(missing, journal_);
  ASSERT_TRUE(store.ok());
  EXPECT_FALSE((*store)->Create("foo").ok());
  EXPECT_FALSE(support::FileExists(missing));
  EXPECT_EQ((*store)->PendingCount(), 0u);
  auto unset = ImageStore::Open("", journal_);
  ASSERT_TRUE(unset.ok());
  EXPECT_FALSE((*unset)->Create("foo").ok());  // never below the root of the file system
}

TEST_F(ImageStoreTest, NamesAndDayFolders) {
  for (int i = 0; i < 20000; ++i) {
    int n = DrawImageNumber();
    ASSERT_GE(n, 100000);
    ASSERT_LE(n, 999998);
  }
  EXPECT_EQ(ImageFileName(1653271532, 483920), "1653271532483920.jpeg");
  EXPECT_TRUE(IsImageName("1653271532483920.jpeg"));
  for (const char* bad : {".jpeg", "12a.jpeg", "123.jpg", "123jpeg", "123.jpeg.tmp"}) EXPECT_FALSE(IsImageName(bad)) << bad;
  using namespace std::chrono;
  EXPECT_EQ(DayFolderDate("20220523"), sys_days(year(2022) / 5 / 23));
  EXPECT_EQ(DayFolderDate("20240229"), sys_days(year(2024) / 2 / 29));
  for (const char* bad : {"20230229", "2022052", "202205230", "2022-5-2", "20221301", ""})
    EXPECT_FALSE(DayFolderDate(bad).has_value()) << bad;
}

// Whatever an earlier run left pending is swept at the next start when no
// row names it; files the journal does not name are never touched.
TEST_F(ImageStoreTest, TheSweepRemovesOnlyPendingFilesNoRowNames) {
  std::string kept, stored, cut_off, discarded;
  {
    auto store = Open();
    kept = Create(*store, "kept");
    store->Keep({kept});
    stored = Create(*store, "stored");        // its entry committed, then the process died
    cut_off = Create(*store, "cut off");      // its upload never finished
    discarded = Create(*store, "discarded");  // its upload failed
    store->Discard({discarded});
    EXPECT_EQ(store->PendingCount(), 2u);
  }  // as a kill would leave it: nothing settled stored and cut_off
  EXPECT_FALSE(fs::exists(images_ + discarded));
  // A file of another service on the same folder, and one of a restored database's time.
  const std::string foreign = "/" + DayFolderName(std::time(nullptr)) + "/1000000000123456.jpeg";
  support::WriteFile(images_ + foreign, "theirs");

  auto store = Open();
  std::map<std::string, int> asked;
  SweepResult r = store->SweepLeftovers([&](const std::string& rel) -> Result<bool> {
    ++asked[rel];
    return rel == stored;
  });
  EXPECT_EQ(r.Files, 1);
  EXPECT_EQ(r.Bytes, 7u);
  EXPECT_EQ(asked, (std::map<std::string, int>{{stored, 1}, {cut_off, 1}}));
  EXPECT_TRUE(fs::exists(images_ + kept));
  EXPECT_TRUE(fs::exists(images_ + stored));
  EXPECT_FALSE(fs::exists(images_ + cut_off));
  EXPECT_TRUE(fs::exists(images_ + foreign));
  EXPECT_EQ(store->PendingCount(), 0u);
  // Settled for good: the next start has nothing to ask.
  store.reset();
  store = Open();
  EXPECT_EQ(store->SweepLeftovers([](const std::string&) -> Result<bool> { return false; }).Files, 0);
  EXPECT_TRUE(fs::exists(images_ + stored));
}

TEST_F(ImageStoreTest, ASecondStoreOnTheSameJournalTouchesNothingOfTheFirst) {
  // A second start in the same working folder, while the first one runs.
  auto first = Open();
  const std::string in_flight = Create(*first, "in flight");  // its entry not committed yet
  const std::string journal_before = ReadFile(journal_);

  auto second = Open();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->SweepLeftovers([](const std::string&) -> Result<bool> { return false; }).Files, 0);
  EXPECT_FALSE(second->Create("theirs").ok());
  EXPECT_TRUE(fs::exists(images_ + in_flight));
  EXPECT_EQ(ReadFile(journal_), journal_before);

  // The first one goes on keeping its journal; once it is gone, the next start takes over.
  first->Keep({in_flight});
  second.reset();
  first.reset();
  auto next = Open();
  EXPECT_TRUE(next->Create("next").ok());
  EXPECT_TRUE(fs::exists(images_ + in_flight));
}

TEST_F(ImageStoreTest, AFailedRowQueryKeepsTheFilePendingAndDamagedLinesNameNothing) {
  {
    auto store = Open();
    (void)Create(*store, "x");
  }
  // A cut-off last line and lines naming anything but an image of a day folder.
  {
    std::string text = ReadFile(journal_);
    support::WriteFile(journal_, text + "+/../etc/passwd\n+/20240101/notes.txt\n+/20240101/123.jpeg");
  }
  fs::create_directories(images_ + "/20240101");
  support::WriteFile(images_ + "/20240101/123.jpeg", "y");
  auto store = Open();
  EXPECT_EQ(store->PendingCount(), 1u);
  auto failing = [](const std::string&) -> Result<bool> { return tavlib::common::utils::Status::Error("busy"); };
  EXPECT_EQ(store->SweepLeftovers(failing).Files, 0);
  EXPECT_EQ(store->PendingCount(), 1u);
  EXPECT_EQ(store->SweepLeftovers([](const std::string&) -> Result<bool> { return false; }).Files, 1);
  EXPECT_TRUE(fs::exists(images_ + "/20240101/123.jpeg"));
}

TEST_F(ImageStoreTest, TheJournalStaysSmallUnderLongUse) {
  auto store = Open();
  std::string open_one = Create(*store, "open");
  for (int i = 0; i < 20000; ++i) store->Keep({Create(*store, "")});
  EXPECT_LT(fs::file_size(journal_), kJournalCompactBytes + 4096);
  store.reset();
  store = Open();
  EXPECT_EQ(store->PendingCount(), 1u);  // the one never settled
  EXPECT_EQ(store->SweepLeftovers([](const std::string&) -> Result<bool> { return false; }).Files, 1);
  EXPECT_FALSE(fs::exists(images_ + open_one));
}

}  // namespace
}  // namespace service::image_store
