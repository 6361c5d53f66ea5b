#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

// Every bound the HTTP engine puts on its input, in one place.
namespace tavlib::net::http_server {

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
// body with a declared length is admitted with all of it before its first
// byte is read, one of unknown length with the largest allowed (the rest goes
// back once it is read); one finding no room waits for it within its read deadline,
// else is answered 503, and one that could never fit is answered 503 at once.
constexpr std::size_t kBodyBytesInFlight = 256u << 20;
// Bodies up to kSmallBodyBytes may also use the last kSmallBodyReserve bytes
// of the budget, which large ones may not: small requests are never stalled
// by large uploads.
constexpr std::size_t kSmallBodyBytes = 64u << 10;
constexpr std::size_t kSmallBodyReserve = 16u << 20;
// The most one read of a request body takes from the socket.
constexpr std::size_t kBodyReadBytes = 64u << 10;
// A connection's read buffer at most: a whole header, or one read of a body
// with the unparsed rest of a chunk line. The bytes of chunk-size lines,
// chunk extensions and trailers count, with the header's, against
// kMaxHeaderBytes (431 beyond).
constexpr std::size_t kMaxReadBufferBytes = kMaxHeaderBytes + kBodyReadBytes;
// Handler threads at most (the I/O threads come on top); requests beyond
// them wait in a queue of at most kMaxQueuedHandlers, then answer 503.
constexpr std::size_t kMaxHandlerThreads = 64;
constexpr std::size_t kMaxQueuedHandlers = 8192;
// Byte ranges honoured in one request; more are answered with the whole file.
constexpr std::size_t kMaxRanges = 32;
// How long accepting pauses when the process is out of descriptors.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(50);

}  // namespace tavlib::net::http_server
