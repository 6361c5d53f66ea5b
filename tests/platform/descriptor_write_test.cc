#include "platform/descriptor_write.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

// A pipe takes at most its buffer per write: a body larger than that arrives
// whole only if the short writes are carried on.
TEST(WriteAllTest, CarriesOnAfterShortWritesAndFailsOnAClosedDescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string body(1 << 20, 'x');
  std::string got;
  bool ok = false;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    _exit(WriteAll(fds[1], body) ? 0 : 1);
  }
  ::close(fds[1]);
  char buf[65536];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  EXPECT_TRUE(ok);
  EXPECT_EQ(got.size(), body.size());

  EXPECT_FALSE(WriteAll(fds[1], "late"));
}

}  // namespace
}  // namespace platform
