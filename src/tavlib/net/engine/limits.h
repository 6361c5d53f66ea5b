#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

// Every bound the HTTP engine puts on its input, in one place.
namespace tavlib::net::engine {

// A whole request header (start line and fields); more answers 431.
constexpr std::size_t kMaxHeaderBytes = 1 << 20;
// One header field's name or value, in requests and in answers: the most an
// answer's header can carry. A longer request field answers 431; an answer
// whose field would be longer (a redirect to a very long target) answers 414
// when it is the Location, else 500.
constexpr std::size_t kMaxFieldBytes = 65533;
// A request target; a longer one answers 414.
constexpr std::size_t kMaxTargetBytes = 65533;
constexpr std::string_view kURITooLongText = "414 URI Too Long";
// Request bodies; larger ones answer 413 before they are read.
constexpr std::size_t kMaxBodyBytes = 64u << 20;
// Bytes of request bodies held in memory at once, across all connections,
// from the first byte read until the handler of the request has finished. A
// request finding no room waits for it within its read deadline, else is
// answered 503.
constexpr std::size_t kBodyBytesInFlight = 256u << 20;
// Handler threads at most (the I/O threads come on top); requests beyond
// them wait in a queue of at most kMaxQueuedHandlers, then answer 503.
constexpr std::size_t kMaxHandlerThreads = 64;
constexpr std::size_t kMaxQueuedHandlers = 8192;
// Byte ranges honoured in one request; more are answered with the whole file.
constexpr std::size_t kMaxRanges = 32;
// How long accepting pauses when the process is out of descriptors.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(50);

}  // namespace tavlib::net::engine
