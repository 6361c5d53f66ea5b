/* Preloaded beside libfiu's POSIX preload in the fault-injection test. That
 * preload wraps open(), fsync() and fdatasync() but not the calls this
 * program and its libraries also make: SQLite opens its files with open64(),
 * the service opens with openat() and flushes many files with syncfs(), and
 * day folders come from mkdir(). Each wrapper here fails at the failure point
 * of its kind (posix/io/oc/open, posix/io/sync/syncfs, posix/io/dir/mkdir),
 * with EIO unless the point was enabled with a failinfo errno.
 *
 * QUELLIN_FAULT_SEED, when set, seeds libfiu's random failures, so that one
 * run's draws can be repeated (as far as thread timing repeats).
 *
 * QUELLIN_FAULT_CHILD_ALLOC, when set, is the probability with which every
 * allocation fails in the helper processes the service runs of itself (the
 * workbook writer, started with "/proc/self/exe" as its program name): those
 * start after the faults were switched on in the service and would otherwise
 * run without any. */

#define _GNU_SOURCE
#define FIU_ENABLE 1

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fiu-control.h>
#include <fiu.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* libfiu's own calls back into these wrappers must not fail. */
static __thread int in_wrapper;

static int should_fail(const char* point) {
  if (in_wrapper) return 0;
  in_wrapper = 1;
  int fail = fiu_fail(point);
  int err = EIO;
  if (fail) {
    void* info = fiu_failinfo();
    if (info) err = (int)(intptr_t)info;
  }
  in_wrapper = 0;
  if (fail) errno = err;
  return fail;
}

static void* next_symbol(const char* name) { return dlsym(RTLD_NEXT, name); }

static mode_t mode_argument(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

int open64(const char* path, int flags, ...) {
  static int (*real)(const char*, int, ...);
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_argument(flags, ap);
  va_end(ap);
  if (should_fail("posix/io/oc/open")) return -1;
  if (!real) real = (int (*)(const char*, int, ...))next_symbol("open64");
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  static int (*real)(int, const char*, int, ...);
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_argument(flags, ap);
  va_end(ap);
  if (should_fail("posix/io/oc/open")) return -1;
  if (!real) real = (int (*)(int, const char*, int, ...))next_symbol("openat");
  return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  static int (*real)(int, const char*, int, ...);
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_argument(flags, ap);
  va_end(ap);
  if (should_fail("posix/io/oc/open")) return -1;
  if (!real) real = (int (*)(int, const char*, int, ...))next_symbol("openat64");
  return real(dir, path, flags, mode);
}

int syncfs(int fd) {
  static int (*real)(int);
  if (should_fail("posix/io/sync/syncfs")) return -1;
  if (!real) real = (int (*)(int))next_symbol("syncfs");
  return real(fd);
}

int mkdir(const char* path, mode_t mode) {
  static int (*real)(const char*, mode_t);
  if (should_fail("posix/io/dir/mkdir")) return -1;
  if (!real) real = (int (*)(const char*, mode_t))next_symbol("mkdir");
  return real(path, mode);
}

/* True in a process the service started of itself. */
static int is_service_child(void) {
  char name[32] = {0};
  FILE* f = fopen("/proc/self/cmdline", "r");
  if (!f) return 0;
  size_t n = fread(name, 1, sizeof name - 1, f);
  fclose(f);
  return n > 0 && strcmp(name, "/proc/self/exe") == 0;
}

__attribute__((constructor)) static void seed_failures(void) {
  const char* seed = getenv("QUELLIN_FAULT_SEED");
  const char* child_alloc = getenv("QUELLIN_FAULT_CHILD_ALLOC");
  const int child = child_alloc && *child_alloc && is_service_child();
  if ((!seed || !*seed) && !child) return;
  /* Initialised here if the run preload has not done so yet; a later
   * fiu_init() keeps the state, and with it this seed. */
  fiu_init(0);
  if (seed && *seed) fiu_set_prng_seed((unsigned int)strtoul(seed, NULL, 10) + (child ? (unsigned)getpid() : 0u));
  if (child) {
    const float p = strtof(child_alloc, NULL);
    fiu_enable_random("libc/mm/malloc", 1, NULL, 0, p);
    fiu_enable_random("libc/mm/calloc", 1, NULL, 0, p);
    fiu_enable_random("libc/mm/realloc", 1, NULL, 0, p);
  }
}
