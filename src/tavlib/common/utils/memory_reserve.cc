#include "tavlib/common/utils/memory_reserve.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace tavlib::common::utils {

namespace {

// The reserve: one block carved into pieces of power-of-two sizes from
// kSmallest to kLargest, each piece recycled for its size class.
constexpr std::size_t kReserveBytes = 16u << 20;
constexpr std::size_t kSmallestShift = 4;  // 16 bytes
constexpr std::size_t kLargestShift = 20;  // 1 MiB
constexpr std::size_t kClasses = kLargestShift - kSmallestShift + 1;
// Keeps the pieces aligned as malloc's are.
constexpr std::size_t kHeader = alignof(std::max_align_t);

struct Piece {
  Piece* next;
};

struct Reserve {
  std::mutex mu;
  char* base = nullptr;
  char* end = nullptr;
  char* unused = nullptr;         // guarded by mu: start of the never-used part
  Piece* free_lists[kClasses]{};  // guarded by mu
};

Reserve reserve_state;
std::atomic<bool> armed{false};

std::size_t ClassOf(std::size_t bytes) {
  std::size_t c = 0;
  while ((std::size_t{1} << (c + kSmallestShift)) < bytes) ++c;
  return c;
}

// A piece of the reserve for `n` bytes, or null when it is spent.
[[maybe_unused]] void* TakeFromReserve(std::size_t n) {
  if (!armed.load(std::memory_order_acquire) || n + kHeader > (std::size_t{1} << kLargestShift)) return nullptr;
  std::size_t c = ClassOf(n + kHeader);
  Reserve& r = reserve_state;
  std::lock_guard<std::mutex> lock(r.mu);
  char* piece = nullptr;
  if (r.free_lists[c] != nullptr) {
    piece = reinterpret_cast<char*>(r.free_lists[c]);
    r.free_lists[c] = r.free_lists[c]->next;
  } else {
    std::size_t size = std::size_t{1} << (c + kSmallestShift);
    if (static_cast<std::size_t>(r.end - r.unused) < size) return nullptr;
    piece = r.unused;
    r.unused += size;
  }
  *reinterpret_cast<std::size_t*>(piece) = c;
  return piece + kHeader;
}

[[maybe_unused]] bool InReserve(void* p) {
  const Reserve& r = reserve_state;
  return armed.load(std::memory_order_acquire) && p >= r.base && p < r.end;
}

[[maybe_unused]] void GiveToReserve(void* p) {
  char* piece = static_cast<char*>(p) - kHeader;
  std::size_t c = *reinterpret_cast<std::size_t*>(piece);
  Reserve& r = reserve_state;
  std::lock_guard<std::mutex> lock(r.mu);
  auto* node = reinterpret_cast<Piece*>(piece);
  node->next = r.free_lists[c];
  r.free_lists[c] = node;
}

}  // namespace

void ArmMemoryReserve() {
  if (armed.load()) return;
  void* block = std::malloc(kReserveBytes);
  if (block == nullptr) return;
  // Touched, so that the pages are really the process's.
  std::memset(block, 0, kReserveBytes);
  Reserve& r = reserve_state;
  r.base = static_cast<char*>(block);
  r.end = r.base + kReserveBytes;
  r.unused = r.base;
  armed.store(true, std::memory_order_release);
}

}  // namespace tavlib::common::utils

// A sanitizer brings its own new and delete, which must see every allocation:
// the reserve is then set aside but not used.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAV_OWN_NEW 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TAV_OWN_NEW 0
#endif
#endif
#ifndef TAV_OWN_NEW
#define TAV_OWN_NEW 1
#endif

#if TAV_OWN_NEW
void* operator new(std::size_t n) {
  if (n == 0) n = 1;
  for (;;) {
    if (void* p = std::malloc(n)) return p;
    if (void* p = tavlib::common::utils::TakeFromReserve(n)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* operator new[](std::size_t n) { return ::operator new(n); }

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  if (tavlib::common::utils::InReserve(p)) return tavlib::common::utils::GiveToReserve(p);
  std::free(p);
}

void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
#endif  // TAV_OWN_NEW
