/*
 * Supplies an HTTP answer as a run of segments, each an optional text followed by an optional
 * region of one shared file. The writer walks the segments in order, one buffer per call, and
 * size() adds up the same parts, so both must agree on what a segment holds.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include "platform/open_file.h"
#include "tavlib/net/http_server/context.h"

namespace tavlib::net::http_server {

// A response body made of text pieces and regions of an open file, read from
// disk in small pieces while the connection takes them.
struct FileSegmentsBody {
  struct value_type {
    std::shared_ptr<platform::OpenFile> file;
    std::vector<FileSegment> segments;
  };

  static std::uint64_t size(const value_type& v) {
    std::uint64_t n = 0;
    for (const auto& s : v.segments) n += s.text.size() + s.length;
    return n;
  }

  // Keeps only a reference to the body, which must outlive the writer.
  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}

    void init(boost::beast::error_code& ec) { ec = {}; }

    // Hands out one buffer per call, valid until the next call refills buf_. The flag is true even
    // for the last piece; the end shows as none without an error. A region of 150000 bytes goes
    // out as 65536, 65536 and 18928.
    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      while (index_ < body_.segments.size()) {
        const FileSegment& seg = body_.segments[index_];
        if (!text_sent_) {
          text_sent_ = true;
          if (!seg.text.empty()) return {{boost::asio::buffer(seg.text), true}};
        }
        if (done_ < seg.length) {
          if (buf_.empty()) buf_.resize(kChunk);
          std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, seg.length - done_));
          auto got = body_.file->ReadAt(seg.offset + done_, buf_.data(), want);
          if (!got.ok() || *got == 0) {
            // The file shrank or failed under us: the promised length cannot be kept.
            ec = boost::asio::error::make_error_code(boost::asio::error::eof);
            return boost::none;
          }
          // Advances by what was read, not what was asked for, so a short read simply leads to
          // another one.
          done_ += *got;
          return {{boost::asio::buffer(buf_.data(), *got), true}};
        }
        // An empty segment comes straight here and yields no buffer.
        ++index_;
        text_sent_ = false;
        done_ = 0;
      }
      return boost::none;
    }

   private:
    static constexpr std::size_t kChunk = 64 * 1024;
    const value_type& body_;
    std::vector<char> buf_;
    std::size_t index_ = 0;
    bool text_sent_ = false;
    std::uint64_t done_ = 0;
  };
};

}  // namespace tavlib::net::http_server
