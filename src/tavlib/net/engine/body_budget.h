#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace tavlib::net::engine {

// A cap on the request-body bytes held in memory at once, shared by every
// connection of a server. Room is taken in leases; a connection that finds
// none queues and is called back, first come first served, as room frees.
class BodyBudget {
 public:
  explicit BodyBudget(std::size_t capacity) : capacity_(capacity) {}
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
    // Takes `n` more bytes if there is room now and nobody is queued for it.
    bool TryGrow(std::size_t n);
    // Adds bytes that a Wait callback handed over.
    void Adopt(std::size_t n) { bytes_ += n; }
    // Gives every byte back.
    void Reset();

   private:
    BodyBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
  };

  std::size_t Capacity() const { return capacity_; }
  std::size_t InUse() const;

  // Queues for `n` bytes (at most the capacity); `ready(n)` runs, on the
  // thread that frees the room, once they are taken for the caller, who must
  // Adopt them into a lease. Returns a ticket for Cancel.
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
  bool TryTake(std::size_t n);
  void Give(std::size_t n);
  // Takes room for the queue's head while it fits; mu_ held.
  std::vector<Waiter> GrantLocked();

  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::size_t used_ = 0;          // guarded by mu_
  std::deque<Waiter> waiters_;    // guarded by mu_
  std::uint64_t next_ticket_ = 1;  // guarded by mu_
};

}  // namespace tavlib::net::engine
