// An LD_PRELOAD library for end-to-end fault tests: fails chosen flushes and
// writes of the real binary. The file named by FAULT_SHIM_CONTROL holds one
// rule per line, read afresh at each call:
//   <call> <path part> <errno>
// <call> is fsync (fsync and fdatasync of files), dirsync (fsync and
// fdatasync of folders), syncfs, or write (write, pwrite, pwrite64 on regular
// files); the rule applies when the descriptor's path contains <path part>
// ("*" for any). A failed flush flushes nothing; a failed write writes
// nothing. A negative <errno> is no failure but a delay of that many
// milliseconds before the real call. No control file, no faults.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static int fd_path(int fd, char* out, size_t n) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t len = readlink(link, out, n - 1);
  if (len < 0) return -1;
  out[len] = 0;
  return 0;
}

// The errno the rules give this call on `fd`, or 0.
static int fault_for(const char* call, int fd) {
  const char* control = getenv("FAULT_SHIM_CONTROL");
  if (control == NULL) return 0;
  int saved = errno;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    errno = saved;
    return 0;
  }
  const char* kind = call;
  if (strcmp(call, "fsync") == 0 && S_ISDIR(st.st_mode)) kind = "dirsync";
  if (strcmp(call, "write") == 0 && !S_ISREG(st.st_mode)) {
    errno = saved;
    return 0;
  }
  int c = open(control, O_RDONLY | O_CLOEXEC);
  if (c < 0) {
    errno = saved;
    return 0;
  }
  char text[4096];
  ssize_t n = read(c, text, sizeof text - 1);
  close(c);
  if (n <= 0) {
    errno = saved;
    return 0;
  }
  text[n] = 0;
  char path[4096];
  if (fd_path(fd, path, sizeof path) != 0) path[0] = 0;
  int result = 0;
  for (char* line = strtok(text, "\n"); line != NULL && result == 0; line = strtok(NULL, "\n")) {
    char rule_call[32], part[1024];
    int err = 0;
    if (sscanf(line, "%31s %1023s %d", rule_call, part, &err) != 3) continue;
    if (strcmp(rule_call, kind) != 0) continue;
    if (strcmp(part, "*") == 0 || strstr(path, part) != NULL) result = err;
  }
  errno = saved;
  if (result < 0) {
    struct timespec ts = {-result / 1000, (long)(-result % 1000) * 1000000L};
    nanosleep(&ts, NULL);
    result = 0;
  }
  return result;
}

#define REAL(name)                          \
  static __typeof__(&name) real_##name = NULL; \
  if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

int fsync(int fd) {
  REAL(fsync);
  int err = fault_for("fsync", fd);
  if (err) { errno = err; return -1; }
  return real_fsync(fd);
}

int fdatasync(int fd) {
  REAL(fdatasync);
  int err = fault_for("fsync", fd);
  if (err) { errno = err; return -1; }
  return real_fdatasync(fd);
}

int syncfs(int fd) {
  REAL(syncfs);
  int err = fault_for("syncfs", fd);
  if (err) { errno = err; return -1; }
  return real_syncfs(fd);
}

ssize_t write(int fd, const void* buf, size_t n) {
  REAL(write);
  int err = fault_for("write", fd);
  if (err) { errno = err; return -1; }
  return real_write(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
  REAL(pwrite);
  int err = fault_for("write", fd);
  if (err) { errno = err; return -1; }
  return real_pwrite(fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t off) {
  REAL(pwrite64);
  int err = fault_for("write", fd);
  if (err) { errno = err; return -1; }
  return real_pwrite64(fd, buf, n, off);
}
