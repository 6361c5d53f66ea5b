#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"

// The file calls of the service. Paths are UTF-8 text; on Windows they reach
// the system as UTF-16 through its wide-character calls, so folder and user
// names in any script work whatever the system's ANSI code page is. Failure
// texts read "<operation> <path>: <the system's reason>". Stateless; safe from
// any thread.
namespace platform {

// True unless a status query of `path` reports that it does not exist; any
// other failure of the query counts as existing.
bool IsFileExist(const std::string& path);

enum class CreateOutcome { kWritten, kTaken, kFailed };

// When a new file reaches the disk.
enum class Durability {
  kNow,    // the file and its folder entry are flushed before the call returns
  kBatch,  // left to one SyncFilesBelow call after the whole batch
};

// Creates one folder level with full access for everybody (less the umask);
// an existing folder is success. With kNow the parent is flushed too, so the
// new entry survives a power cut, and a failed flush fails the call; with
// kBatch that is left to SyncFilesBelow.
base::Status MakeFolder(const std::string& path, Durability durability = Durability::kNow);

// Creates `path` exclusively (never replacing a file) with read and write
// access for everybody (less the umask), writes all of `bytes` and, with
// kNow, flushes the file and its folder entry to the disk before returning
// kWritten. kTaken when the name already exists; on kFailed `error` gets the
// cause and nothing is left behind.
CreateOutcome CreateFileExclusive(const std::string& path, std::string_view bytes, std::string* error,
                                  Durability durability = Durability::kNow);

// Flushes every file (and folder entry) written with Durability::kBatch below
// `folder` to the disk: one flush of its whole file system, where a flush per
// file would cost a disk round trip each. Where the system has no such flush,
// kBatch files were flushed one by one and this only succeeds.
base::Status SyncFilesBelow(const std::string& folder);

// A folder held open for flushing its whole file system. Held from start-up,
// so that a failed write-back of any file written on it since is reported to
// its next Flush, even when another process's flush saw the failure first.
class FileSystemFlusher {
 public:
  static base::Result<FileSystemFlusher> Open(const std::string& folder);
  FileSystemFlusher(FileSystemFlusher&& other) noexcept;
  FileSystemFlusher& operator=(FileSystemFlusher&& other) noexcept;
  FileSystemFlusher(const FileSystemFlusher&) = delete;
  FileSystemFlusher& operator=(const FileSystemFlusher&) = delete;
  ~FileSystemFlusher();
  // As SyncFilesBelow(folder).
  base::Status Flush();

 private:
  FileSystemFlusher(std::intptr_t handle, std::string folder) : handle_(handle), folder_(std::move(folder)) {}
  std::intptr_t handle_;  // a descriptor; unused on Windows
  std::string folder_;
};

// The whole content of a file, read in one allocation of its size.
base::Result<std::string> ReadWholeFile(const std::string& path);

// The size in bytes of the file at `path`.
base::Result<std::uint64_t> FileSize(const std::string& path);

// A file open for writing from its start, closed on destruction.
class OutputFile {
 public:
  // Opens `path` for writing, creating it or emptying what it held.
  static base::Result<OutputFile> Open(const std::string& path);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes all of `bytes` at the end of what was written so far.
  base::Status Write(std::string_view bytes);
  // Flushes what was written so far to the disk.
  base::Status Sync();
  // Closes now, so that a failing close is reported; once only.
  base::Status Close();

 private:
  OutputFile(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  std::intptr_t handle_;  // a descriptor, or a Windows handle; -1 when closed
  std::string path_;
};

// An exclusive lock on a file (created when missing), held while the value
// lives: no other process holds it at the same time.
class FileLock {
 public:
  // Fails at once, without waiting, when another process holds it.
  static base::Result<FileLock> Acquire(const std::string& path);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // a descriptor, or a Windows handle; -1 when released
};

// A new empty file in the system's temp folder, readable and writable by
// its owner only, named `prefix` and a random part.
struct TempFileName {
  std::string path;
  std::string folder;  // the temp folder itself
};
base::Result<TempFileName> CreateTempFile(std::string_view prefix);

// True when both paths lie on one file system, so that one SyncFilesBelow
// flushes both; false when that cannot be told.
bool OnSameVolume(const std::string& a, const std::string& b);

// Renames `from` to `to`, replacing a file already there.
base::Status RenameFile(const std::string& from, const std::string& to);
base::Status RemoveFile(const std::string& path);

// The folder part of `path` ("." when it has none) and the name after it; the
// separators are those of the system ('/' and, on Windows, '\' too).
std::string ParentFolder(const std::string& path);
std::string FileName(const std::string& path);

}  // namespace platform
