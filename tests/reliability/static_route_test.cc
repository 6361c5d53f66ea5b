// The image folder of the real service holding a FIFO and links that lead
// out of it: GETs of them are 404 at once (none hangs a network thread), and
// the service answers normally meanwhile.

#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/service_process.h"

namespace {

namespace fs = std::filesystem;

TEST(StaticRoute, FifosAndLinksOutAreMissingAndBlockNothing) {
  support::ServiceFixture f;
  ASSERT_TRUE(f.started) << f.proc.Stderr();
  const std::string images = f.dir.path() + "/images";
  fs::create_directories(images);
  ASSERT_EQ(::mkfifo((images + "/pipe.jpeg").c_str(), 0600), 0);
  fs::create_symlink(f.dir.path() + "/quellin.json", images + "/config.json");
  fs::create_directory_symlink(f.dir.path(), images + "/work");

  std::vector<std::future<int>> gets;
  for (int i = 0; i < 20; ++i) {
    gets.push_back(std::async(std::launch::async, [&] {
      return support::HttpRequest(f.port, "GET", "/images/pipe.jpeg", "", {}, 10).status;
    }));
  }
  for (auto& g : gets) EXPECT_EQ(g.get(), 404);
  for (const char* target : {"/images/config.json", "/images/work/quellin.db", "/images/work/quellin.json"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(support::HttpRequest(f.port, "GET", target, "", {}, 10).status, 404);
  }
  EXPECT_EQ(support::HttpRequest(f.port, "GET", "/api/v1/quellin/getCameraInfo?computerSN=PC", "",
                                 support::Identity(), 10)
                .status,
            200);
}

}  // namespace
