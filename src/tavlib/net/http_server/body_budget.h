#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace tavlib::net::http_server {

// A cap on the request-body bytes in flight at once, shared by every
// connection of a server. A body with a declared length is admitted whole
// before its first byte is read, so that a body once started always has the
// room to finish; one that finds no room queues and is called back as room
// frees, oldest first, each waiter served as soon as it fits (a small body is
// never held behind a large one that does not fit yet). Large bodies may use
// only the capacity less a reserve kept for small ones, so that large uploads
// never stall small requests. A body without a declared length (chunked) is
// admitted the same way, as the largest body it may be, and gives back what it
// did not use once it has been read: no body ever waits for room while holding
// some, so bodies never starve each other part-way.
class BodyBudget {
 public:
  // `small_body` is the size up to which a body counts as small;
  // `small_reserve` the room only small bodies may use.
  BodyBudget(std::size_t capacity, std::size_t small_body, std::size_t small_reserve);
  explicit BodyBudget(std::size_t capacity) : BodyBudget(capacity, 0, 0) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Bytes taken from a budget, given back on destruction. Move-only.
  class Lease {
   public:
    Lease() = default;
    explicit Lease(BodyBudget* budget) : budget_(budget) {}
    ~Lease() { Reset(); }
    Lease(Lease&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.bytes_ = 0; }
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    std::size_t Bytes() const { return bytes_; }
    // Adds bytes that a Wait callback handed over.
    void Adopt(std::size_t n) { bytes_ += n; }
    // Gives back every byte beyond `keep`.
    void Trim(std::size_t keep);
    // Gives every byte back.
    void Reset();

   private:
    BodyBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
  };

  std::size_t Capacity() const { return capacity_; }
  // The most one body of `n` bytes may be given: what a body larger than
  // this waits for in vain.
  bool CanEverFit(std::size_t n) const { return n <= LimitFor(n); }
  // The most a body of up to `n` bytes is ever given.
  std::size_t MostFor(std::size_t n) const { return std::min(n, LimitFor(n)); }
  std::size_t InUse() const;

  // Queues for `n` bytes (at most what a body of that size may ever have);
  // `ready(n)` runs, on the thread that frees the room (or at once on this
  // one), once they are taken for the caller, who must Adopt them into a
  // lease. Returns a ticket for Cancel.
  std::uint64_t Wait(std::size_t n, std::function<void(std::size_t)> ready);
  // Leaves the queue; false when the bytes were already handed over (the
  // callback has run or is running).
  bool Cancel(std::uint64_t ticket);
  // Forgets every queued request without calling it (at shutdown).
  void DropWaiters();

 private:
  struct Waiter {
    std::uint64_t ticket;
    std::size_t bytes;
    std::function<void(std::size_t)> ready;
  };
  // The share of the capacity a body of `n` bytes may draw on.
  std::size_t LimitFor(std::size_t n) const { return n <= small_body_ ? capacity_ : capacity_ - small_reserve_; }
  void Give(std::size_t n);
  // Takes room for every waiter that fits, oldest first; mu_ held.
  std::vector<Waiter> GrantLocked();

  const std::size_t capacity_;
  const std::size_t small_body_;
  const std::size_t small_reserve_;
  mutable std::mutex mu_;
  std::size_t used_ = 0;          // guarded by mu_
  std::deque<Waiter> waiters_;    // guarded by mu_
  std::uint64_t next_ticket_ = 1;  // guarded by mu_
};

}  // namespace tavlib::net::http_server
