/*
 * Counts the bytes in use under one mutex and grants room either at once in Wait or later in
 * GrantLocked, which Give and Cancel call when something may newly fit. A granted waiter leaves
 * the queue with its bytes already counted, and its callback runs after the lock is released.
 * Bytes adopted by a Lease come back through Give, which starts the next round of grants.
 */
#include "tavlib/net/http_server/body_budget.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tavlib::net::http_server {

// The reserve is cut to the capacity so that the subtraction in LimitFor cannot wrap below zero.
BodyBudget::BodyBudget(std::size_t capacity, std::size_t small_body, std::size_t small_reserve)
    : capacity_(capacity), small_body_(small_body), small_reserve_(std::min(small_reserve, capacity)) {}

BodyBudget::Lease& BodyBudget::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    Reset();
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

void BodyBudget::Lease::Trim(std::size_t keep) {
  if (budget_ == nullptr || bytes_ <= keep) return;
  const std::size_t extra = bytes_ - keep;
  bytes_ = keep;
  budget_->Give(extra);
}

void BodyBudget::Lease::Reset() {
  if (budget_ != nullptr && bytes_ > 0) budget_->Give(bytes_);
  bytes_ = 0;
}

std::size_t BodyBudget::InUse() const {
  std::lock_guard<std::mutex> lock(mu_);
  return used_;
}

std::uint64_t BodyBudget::Wait(std::size_t n, std::function<void(std::size_t)> ready) {
  n = MostFor(n);
  std::unique_lock<std::mutex> lock(mu_);
  std::uint64_t ticket = next_ticket_++;
  const std::size_t limit = LimitFor(n);
  // First fit: whoever still queues did not fit in what is free now.
  if (used_ <= limit && n <= limit - used_) {
    used_ += n;
    // The callback runs before the ticket is returned, so it cannot rely on knowing its own
    // ticket.
    lock.unlock();
    ready(n);
    return ticket;
  }
  waiters_.push_back({ticket, n, std::move(ready)});
  return ticket;
}

bool BodyBudget::Cancel(std::uint64_t ticket) {
  std::vector<Waiter> granted;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = std::find_if(waiters_.begin(), waiters_.end(), [&](const Waiter& w) { return w.ticket == ticket; });
    if (it == waiters_.end()) return false;
    waiters_.erase(it);
    // The one leaving may have been the head that did not fit.
    granted = GrantLocked();
  }
  for (auto& w : granted) w.ready(w.bytes);
  return true;
}

void BodyBudget::DropWaiters() {
  // Declared outside the locked block, so the callbacks and what they capture are destroyed after
  // mu_ is released.
  std::deque<Waiter> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    dropped.swap(waiters_);
  }
}

void BodyBudget::Give(std::size_t n) {
  std::vector<Waiter> granted;
  {
    std::lock_guard<std::mutex> lock(mu_);
    used_ -= std::min(n, used_);
    granted = GrantLocked();
  }
  // Outside the lock: a callback may take or give room itself.
  for (auto& w : granted) w.ready(w.bytes);
}

std::vector<BodyBudget::Waiter> BodyBudget::GrantLocked() {
  std::vector<Waiter> granted;
  for (auto it = waiters_.begin(); it != waiters_.end() && used_ < capacity_;) {
    const std::size_t limit = LimitFor(it->bytes);
    // The first test guards the unsigned subtraction: with capacity 100 and reserve 20, small
    // bodies can bring used_ to 90, above the limit of 80 for a large one.
    if (used_ <= limit && it->bytes <= limit - used_) {
      used_ += it->bytes;
      granted.push_back(std::move(*it));
      it = waiters_.erase(it);
    } else {
      ++it;
    }
  }
  return granted;
}

}  // namespace tavlib::net::http_server
