/*
 * Fetches one URL into memory through the process's default transport and rewords transport
 * failures for the update log.
 */
#include "service/jobs/check_ver_download.h"

#include <string>

#include "platform/http_transport.h"

namespace service::jobs {

using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

Result<DownloadAnswer> DownloadFile(const std::string& url, bool https_only, size_t max_bytes) {
  platform::TransportRequest req;
  req.method = "GET";
  req.url = url;
  req.timeout_seconds = 0;
  req.stall_seconds = kDownloadStallSeconds;
  req.https_only = https_only;
  req.max_answer_bytes = max_bytes;
  Result<platform::TransportResponse> res = platform::DefaultTransport().RoundTrip(req);
  if (!res.ok()) {
    // The transport names the exchange "GET \"url\": "; the update's log
    // lines have always said "Get" and "download longer than".
    std::string detail = res.message();
    // Stripped so that the URL does not appear twice: `GET "u": timeout` becomes `timeout`, then
    // `Get "u": timeout`. The size check after it compares the whole remaining text, so it matches
    // only once the prefix is gone.
    const std::string prefix = "GET \"" + url + "\": ";
    if (detail.rfind(prefix, 0) == 0) detail.erase(0, prefix.size());
    if (detail == platform::AnswerTooLargeText(max_bytes))
      detail = "download longer than " + std::to_string(max_bytes) + " bytes";
    return Status::Error("Get \"" + url + "\": " + detail);
  }
  DownloadAnswer answer;
  answer.status = res->status;
  answer.body = std::move(res->body);
  return answer;
}

}  // namespace service::jobs
