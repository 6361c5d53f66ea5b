/*
 * Keeps the current folder handle in an atomic pointer and opens it at first need. Find looks the
 * name up in the handle there is; only on a miss does it have Root compare that handle with the
 * folder now at root_, and it looks again if the handle changed.
 */
#include "platform/served_folder.h"

namespace platform {

using base::Result;
using base::Status;

ServedFolder::ServedFolder(std::string root, bool one_call) : root_(std::move(root)), beneath_call_(one_call) {}

ServedFolder::~ServedFolder() {
  FreeHandle(handle_.load());
  std::lock_guard<std::mutex> lock(replaced_mu_);
  for (const Handle* h : replaced_) FreeHandle(h);
}

const ServedFolder::Handle* ServedFolder::Root(bool refresh, bool* missing) const {
  if (missing != nullptr) *missing = true;
  // Pairs with the release store below: a handle seen here without the lock is fully built.
  const Handle* h = handle_.load(std::memory_order_acquire);
  if ((h != nullptr && !refresh) || root_.empty()) return h;
  std::lock_guard<std::mutex> lock(replaced_mu_);
  // Another thread may have stored a new handle while this one waited for the lock.
  h = handle_.load(std::memory_order_acquire);
  if (h != nullptr && (replaced_.size() >= kMaxReplaced || Current(h))) return h;
  Handle* made = OpenHandle(root_, missing);
  // A failed open keeps the old handle, so Find's second lookup never gets null.
  if (made == nullptr) return h;
  if (h != nullptr) replaced_.push_back(h);
  handle_.store(made, std::memory_order_release);
  return made;
}

Result<std::optional<FoundEntry>> ServedFolder::Find(std::string_view name) const {
  bool missing = true;
  const Handle* h = Root(false, &missing);
  if (h == nullptr) {
    if (missing) return std::optional<FoundEntry>();
    return Status::Error("open " + root_ + ": the folder cannot be opened");
  }
  Result<std::optional<FoundEntry>> found = FindIn(h, name);
  if (!found.ok() || found->has_value()) return found;
  // Not there: perhaps the folder itself was made again meanwhile.
  const Handle* now = Root(true);
  if (now == h) return found;
  return FindIn(now, name);
}

}  // namespace platform
