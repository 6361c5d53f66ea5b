#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "platform/open_file.h"

namespace platform {

// One name found below a served folder.
struct FoundEntry {
  bool is_folder = false;
  std::optional<std::chrono::sys_seconds> mod_time;  // absent when unknown
  std::shared_ptr<OpenFile> file;                    // the opened file; empty for a folder
};

// One entry of a folder listing.
struct FolderEntry {
  std::string name;
  bool is_folder = false;  // a real folder, not a link to one
};

// A folder served over HTTP, held open by a descriptor (on Windows, by its
// final path): every name is looked up relative to it and opened in the same
// step that refuses a way out of the folder (a link or "..", wherever it sits
// in the path), so nothing swapped in between a check and the open can lead
// elsewhere. A folder that does not exist yet is opened at the first lookup
// that finds it, and one removed and made again at the first lookup that
// misses. Safe from any thread.
class ServedFolder {
 public:
  // Without `one_call`, names are always looked up by the walk that serves
  // where the kernel lacks the one-call lookup (for tests of that walk).
  explicit ServedFolder(std::string root, bool one_call = true);
  ~ServedFolder();
  ServedFolder(const ServedFolder&) = delete;
  ServedFolder& operator=(const ServedFolder&) = delete;

  // `name` is a cleaned relative path ("" or "." for the folder itself, "/"
  // between names). A regular file comes opened for reading; a folder only
  // as found. What is missing or refused (a FIFO, a device, a link or ".."
  // leading out, no permission) is absent; a lookup that fails otherwise
  // (out of memory or descriptors, a read error) is an error, since the
  // name may well be there. Never blocks on a special file.
  base::Result<std::optional<FoundEntry>> Find(std::string_view name) const;
  // The entries of the folder `name` below this one, unsorted.
  base::Result<std::vector<FolderEntry>> List(std::string_view name) const;

 private:
  struct Handle;
  // The open handle of the folder; null while it cannot be opened. With
  // `refresh`, a handle whose folder is no longer the one at root_ (removed
  // and made again, or moved away) is replaced by one of the folder there now.
  // `missing`, when given, tells whether a failed open of the folder means
  // that it is not there (or refused) rather than an error.
  const Handle* Root(bool refresh = false, bool* missing = nullptr) const;
  base::Result<std::optional<FoundEntry>> FindIn(const Handle* h, std::string_view name) const;
  static Handle* OpenHandle(const std::string& root, bool* missing = nullptr);
  static void FreeHandle(const Handle* h);
  // Whether `h` still is the folder at root_.
  bool Current(const Handle* h) const;

  // Replaced handles are kept until the folder goes, since a lookup on
  // another thread may still be using one; at most this many are replaced.
  static constexpr size_t kMaxReplaced = 64;

  std::string root_;
  mutable std::atomic<const Handle*> handle_{nullptr};
  mutable std::mutex replaced_mu_;
  mutable std::vector<const Handle*> replaced_;  // guarded by replaced_mu_
  mutable std::atomic<bool> beneath_call_;  // the one-call lookup is there to use
};

}  // namespace platform
