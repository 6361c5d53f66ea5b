#pragma once

#include <cstddef>
#include <string>

// The C runtime's descriptor calls, and its calls on narrow paths for the program's own
// relative ASCII paths (the log folder and file, the configuration file): on
// Windows the C runtime reads such a path in the ANSI code page, which an
// ASCII path survives. Every failure leaves its cause in errno. Descriptors
// opened here are not inherited by programs started later.
namespace platform {

// Whether a status query of `path` (links followed) succeeds; then
// `*is_folder` says whether it names a folder.
bool QueryPath(const std::string& path, bool* is_folder);
// Whether `path` itself, a link not followed, is a folder (Windows has no
// links here: the same as QueryPath).
bool IsFolderItself(const std::string& path);
// Makes one folder level (0755 less the umask; no permission bits on Windows).
bool MakeFolderLevel(const std::string& path);

// Opens `path` for appending, creating it (0644 less the umask); the
// descriptor, or -1.
int OpenForAppend(const std::string& path);
// Opens `path` for reading; the descriptor, or -1.
int OpenForReading(const std::string& path);
// One read of up to `n` bytes: the count (0 at the end), or -1.
std::ptrdiff_t ReadSome(int fd, void* buf, std::size_t n);
// One write of up to `n` bytes: the count written, or -1.
std::ptrdiff_t WriteSome(int fd, const void* data, std::size_t n);
// Flushes what was written to `fd` to the disk; false when that failed.
bool SyncDescriptor(int fd);
void CloseDescriptor(int fd);

}  // namespace platform
