// Any text as a schedule expression; a parsed one must find its next due
// second without looping for ever, and that second must match.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tavlib/cron/cron.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace std::chrono;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto expr = tavlib::cron::CronExpr::Parse(text);
  if (!expr.ok()) return 0;
  const local_seconds from = local_days{year{2024} / 2 / 28} + hours{23} + minutes{59} + seconds{59};
  auto next = expr->Next(from);
  if (next && (!expr->Matches(*next) || *next <= from)) std::abort();
  return 0;
}
