/*
 * Pins the limit and the exact text of the low-space warning, then runs the check and the
 * measurement on real folders. The text tests use made-up volumes; measured sizes differ between
 * machines, so there only the relations between the fields are checked.
 */
#include "service/jobs/disk_check.h"

#include <gtest/gtest.h>

#include "service/host/disk_usage.h"
#include "service/jobs/log_capture.h"
#include "support/temp_dir.h"

namespace service::jobs {
namespace {

constexpr uint64_t kGiB = 1073741824;
constexpr uint64_t kMiB = 1048576;

// Needs free to be at most all, or the unsigned subtraction wraps around.
host::DiskStatus Volume(uint64_t all, uint64_t free) { return host::DiskStatus{all, all - free, free}; }

std::string Warning(const std::string& used, const std::string& free) {
  return "-----磁盘空间不足-----\n\t已使用空间：" + used + "MB\n\t剩余可用空间：" + free +
         "MB \n------------------------\n\t请及时处理！";
}

TEST(DiskWarningTest, WarnsBelowTwoMebibytesFree) {
  // The limit itself, 2 * 1048576 = 2097152 bytes, does not warn yet; one byte less does.
  EXPECT_FALSE(DiskWarning(Volume(100 * kGiB, 2097152)).has_value());
  EXPECT_FALSE(DiskWarning(Volume(100 * kGiB, 50 * kGiB)).has_value());
  auto just_below = DiskWarning(Volume(100 * kGiB, 2097151));
  ASSERT_TRUE(just_below.has_value());
  EXPECT_EQ(*just_below, Warning("102398", "1"));
}

TEST(DiskWarningTest, WholeMebibytesRoundedDown) {
  // Of 102400 MiB, 1.5 are free and 102398.5 used. Each figure is cut on its own, so the two add
  // up to 102399.
  auto w = DiskWarning(Volume(100 * kGiB, kMiB + kMiB / 2));
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(*w, Warning("102398", "1"));
  EXPECT_EQ(*DiskWarning(host::DiskStatus{}), Warning("0", "0"));
}

TEST(CheckDiskSizeTest, EmptyImagePathLogsNothing) {
  testing::LogCapture log;
  CheckDiskSize("");
  EXPECT_EQ(log.Text(), "");
}

TEST(CheckDiskSizeTest, MissingFolderWarnsWithZeros) {
  support::TempDir dir;
  testing::LogCapture log;
  CheckDiskSize(dir / "not-yet-created");
  // An unmeasurable folder counts as zero bytes free, which is below the limit.
  EXPECT_NE(log.Text().find(Warning("0", "0")), std::string::npos) << log.Text();
}

TEST(DiskUsageTest, MeasuresTheFolderVolumeOrGivesZeros) {
  support::TempDir dir;
  host::DiskStatus st = host::DiskUsage(dir.path());
  EXPECT_GT(st.All, 0u);
  EXPECT_LE(st.Free, st.All);
  EXPECT_EQ(st.Used, st.All - st.Free);
  // What this user may write never counts the blocks kept for root.
  EXPECT_LE(st.Available, st.Free);

  host::DiskStatus missing = host::DiskUsage(dir / "missing");
  EXPECT_EQ(missing.All, 0u);
  EXPECT_EQ(missing.Used, 0u);
  EXPECT_EQ(missing.Free, 0u);
}

}  // namespace
}  // namespace service::jobs
