#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavlib/common/utils/status.h"
#include "tavlib/net/engine/open_file.h"

namespace tavlib::net::engine {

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

// A folder served over HTTP, held open by a handle: every name is looked up
// relative to that handle and opened in the same step that refuses a way out
// of the folder (a link or "..", wherever it sits in the path), so nothing
// swapped in between a check and the open can lead elsewhere. A folder that
// does not exist yet is opened at the first lookup that finds it. Safe from
// any thread.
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
  // as found. Anything else (missing, a FIFO, a device, a link leading out)
  // is absent. Never blocks on a special file.
  std::optional<FoundEntry> Find(std::string_view name) const;
  // The entries of the folder `name` below this one, unsorted.
  tavlib::common::utils::Result<std::vector<FolderEntry>> List(std::string_view name) const;

 private:
  struct Handle;
  // The open handle of the folder; null while it cannot be opened.
  const Handle* Root() const;

  std::string root_;
  mutable std::atomic<const Handle*> handle_{nullptr};
  mutable std::atomic<bool> beneath_call_;  // the one-call lookup is there to use
};

}  // namespace tavlib::net::engine
