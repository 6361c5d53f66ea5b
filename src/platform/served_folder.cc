#include "platform/served_folder.h"

namespace platform {

ServedFolder::ServedFolder(std::string root, bool one_call) : root_(std::move(root)), beneath_call_(one_call) {}

ServedFolder::~ServedFolder() {
  FreeHandle(handle_.load());
  std::lock_guard<std::mutex> lock(replaced_mu_);
  for (const Handle* h : replaced_) FreeHandle(h);
}

const ServedFolder::Handle* ServedFolder::Root(bool refresh) const {
  const Handle* h = handle_.load(std::memory_order_acquire);
  if ((h != nullptr && !refresh) || root_.empty()) return h;
  std::lock_guard<std::mutex> lock(replaced_mu_);
  h = handle_.load(std::memory_order_acquire);
  if (h != nullptr && (replaced_.size() >= kMaxReplaced || Current(h))) return h;
  Handle* made = OpenHandle(root_);
  if (made == nullptr) return h;
  if (h != nullptr) replaced_.push_back(h);
  handle_.store(made, std::memory_order_release);
  return made;
}

std::optional<FoundEntry> ServedFolder::Find(std::string_view name) const {
  const Handle* h = Root();
  if (h == nullptr) return std::nullopt;
  std::optional<FoundEntry> found = FindIn(h, name);
  if (found) return found;
  // Not there: perhaps the folder itself was made again meanwhile.
  const Handle* now = Root(true);
  if (now == h) return std::nullopt;
  return FindIn(now, name);
}

}  // namespace platform
