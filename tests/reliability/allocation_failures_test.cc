// Allocations failing at random (libfiu's malloc failures, switched on once
// the service runs) during mixed traffic: each request is answered or fails
// alone, the process lives on, and answers normally once memory is back.

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/service_process.h"

namespace {

constexpr const char* kPreload = "/usr/lib/fiu/fiu_run_preload.so";
constexpr const char* kPosixPreload = "/usr/lib/fiu/fiu_posix_preload.so";

// Sends a fiu-ctrl command to the process; true when it was taken.
bool FiuCtrl(const std::string& fifo_prefix, pid_t pid, const std::string& command) {
  // The quotes keep the shell from splitting the prefix or the command, which may contain spaces.
  std::string line = "fiu-ctrl -f '" + fifo_prefix + "' -c '" + command + "' " + std::to_string(pid);
  return std::system(line.c_str()) == 0;
}

TEST(AllocationFailures, FailOneRequestNeverTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's runtime must be loaded first and keeps its own allocator.
  GTEST_SKIP() << "not under the address sanitizer";
#endif
  if (!std::filesystem::exists(kPreload) || std::system("command -v fiu-ctrl >/dev/null") != 0) {
    GTEST_SKIP() << "libfiu (libfiu-dev, fiu-utils) is not installed";
  }
  support::TempDir fifo_dir;
  const std::string fifo_prefix = fifo_dir.path() + "/fiu";
  // Both libraries are preloaded into the service through its environment, and the FIFO prefix is
  // the same one FiuCtrl uses to reach it. No failure is asked for yet, so start-up runs with
  // normal allocation.
  support::ServiceFixture f(nullptr, {std::string("LD_PRELOAD=") + kPreload + " " + kPosixPreload,
                                      "FIU_CTRL_FIFO=" + fifo_prefix, "FIU_ENABLE="});
  ASSERT_TRUE(f.started) << f.proc.Stderr();
  const std::string image = "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwg";
  const std::string upload =
      R"({"workerId":"W1","computerName":"PC","imageDTOList":[{"cameraName":"c","base64Image":")" + image +
      R"(","shootingTime":"2022-05-23 10:05:32","capacity":0.25,"imageContent":"x"}],"operateType":"card","content":"gate","keyID":"k"})";
  struct Call {
    const char* method;
    const char* path;
    std::string body;
  };
  const std::vector<Call> calls = {
      {"POST", "/api/v1/quellin/uploadImages", upload},
      {"POST", "/api/v1/quellin/getDailyRecordList", R"({"page":1,"size":10})"},
      {"POST", "/api/v1/quellin/saveCameraInfo",
       R"({"cameraInfoDTOList":[{"cameraSN":"k","cameraIP":"10.0.0.1","cameraName":"n","state":1}],"computerSN":"pc","computerName":"x"})"},
      {"GET", "/api/v1/quellin/getCameraInfo?computerSN=pc", ""},
      {"GET", "/api/v1/quellin/getImagesInfo?uid=x", ""},
  };
  // Roughly one malloc in 500 fails from here on, enough to hit many requests while most
  // allocations still succeed.
  ASSERT_TRUE(FiuCtrl(fifo_prefix, f.proc.pid(), "enable_random name=libc/mm/malloc,probability=0.002"));
  std::atomic<int> unexpected{0};
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop changes it while the thread runs; the rest is taken by
    // reference and outlives the threads, which are joined below.
    clients.emplace_back([&, t] {
      // Starting at t spreads the clients over different calls: client 1 sends calls 1, 2, 3, 4, 0
      // and so on, until the shared deadline.
      for (std::size_t i = t; std::chrono::steady_clock::now() < until; ++i) {
        const Call& c = calls[i % calls.size()];
        auto r = support::HttpRequest(f.port, c.method, c.path, c.body, support::Identity());
        if (r.status == 0) continue;  // the connection failed on our side or was cut
        ++answered;
        // 400 is allowed beside the server errors; any other status, such as a 404, counts as
        // wrong.
        if (r.status != 200 && r.status != 400 && r.status != 500 && r.status != 503) ++unexpected;
      }
    });
  }
  for (auto& t : clients) t.join();
  // Checked before failures are switched off, as a dead process could not take the command. The
  // log is cut to 2000 characters to keep the message readable.
  ASSERT_TRUE(f.proc.Running()) << f.proc.Stderr().substr(0, 2000);
  // Needed before the last request, which has to succeed and could otherwise fail by chance.
  ASSERT_TRUE(FiuCtrl(fifo_prefix, f.proc.pid(), "disable name=libc/mm/malloc"));
  // Without this floor a run in which every connection failed would pass, since unanswered
  // requests are skipped in the count of unexpected ones.
  EXPECT_GT(answered.load(), 100);
  EXPECT_EQ(unexpected.load(), 0);
  auto after = support::HttpRequest(f.port, "GET", "/api/v1/quellin/getCameraInfo?computerSN=pc", "",
                                    support::Identity());
  EXPECT_EQ(after.status, 200) << after.body;
}

}  // namespace
