#pragma once

#include <cstddef>
#include <string>

#include "tavlib/common/utils/status.h"

namespace service::jobs {

// The largest program file the update takes (the program is about 30 MB); a
// longer download fails, so that no answer can take the process's memory.
inline constexpr std::size_t kMaxDownloadBytes = 256u << 20;

// How long the download may go without a byte arriving; there is no bound on
// the whole exchange, since a slow line takes long for a large program.
inline constexpr long kDownloadStallSeconds = 600;

struct DownloadAnswer {
  long status = 0;
  std::string body;
};

// A plain GET of `url` through the process's one HTTP transport: no headers
// of our own, no bound on the whole exchange (only a stall of
// kDownloadStallSeconds ends it), redirects followed, certificates verified. With `https_only` the URL and every
// redirect must use https; otherwise http and https are allowed. Any answer
// status is given back; only transport failures fail, and a body longer than
// `max_bytes`.
tavlib::common::utils::Result<DownloadAnswer> DownloadFile(const std::string& url, bool https_only,
                                                           std::size_t max_bytes = kMaxDownloadBytes);

}  // namespace service::jobs
