#pragma once

#include <string>

#include "tavlib/common/utils/status.h"

namespace service::task {

struct DownloadAnswer {
  long status = 0;
  std::string body;
};

// A plain GET of `url` with no headers of our own and no bound on the whole
// exchange (only a stall of ten minutes without a byte ends it), redirects
// followed, certificates verified. With `https_only` the URL and every
// redirect must use https; otherwise http and https are allowed. Any answer
// status is given back; only transport failures fail.
tavlib::common::utils::Result<DownloadAnswer> DownloadFile(const std::string& url, bool https_only);

}  // namespace service::task
