// A slow disk for the upload benchmark, loaded with LD_PRELOAD into the
// service or its reference: every fsync, fdatasync and syncfs takes
// SLOW_SYNC_MS milliseconds (default 8) longer, as one flush of a cheap hard
// disk or eMMC does. With SYNC_COUNT_FILE set, the number of such calls so
// far is kept in that file (decimal text), so a run's flushes can be counted.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long calls;

static void slow_down(void) {
  const char* ms_text = getenv("SLOW_SYNC_MS");
  long ms = ms_text != NULL ? atol(ms_text) : 8;
  long n = __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST);
  const char* count_file = getenv("SYNC_COUNT_FILE");
  if (count_file != NULL) {
    int fd = open(count_file, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char text[32];
      int len = snprintf(text, sizeof text, "%-20ld\n", n);
      (void)pwrite(fd, text, (size_t)len, 0);
      close(fd);
    }
  }
  if (ms > 0) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
  }
}

#define REAL(name)                               \
  static __typeof__(&name) real_##name = NULL;   \
  if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

int fsync(int fd) {
  REAL(fsync);
  slow_down();
  return real_fsync(fd);
}

int fdatasync(int fd) {
  REAL(fdatasync);
  slow_down();
  return real_fdatasync(fd);
}

int syncfs(int fd) {
  REAL(syncfs);
  slow_down();
  return real_syncfs(fd);
}
