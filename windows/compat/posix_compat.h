// Included first in every C++ file of the Windows build: the few POSIX names
// the shared sources use, mapped onto the MinGW C runtime.
#pragma once

#ifndef _POSIX_THREAD_SAFE_FUNCTIONS
#define _POSIX_THREAD_SAFE_FUNCTIONS 200112L  // localtime_r, gmtime_r
#endif

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// Handles are not inherited by started programs: the Windows form of close-on-exec.
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif

inline int fsync(int fd) { return _commit(fd); }
// No permission bits and no symbolic links on the Windows side.
inline int mkdir(const char* path, int /*mode*/) { return _mkdir(path); }
inline int lstat(const char* path, struct stat* st) { return stat(path, st); }
