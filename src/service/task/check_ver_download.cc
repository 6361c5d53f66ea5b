/*
 * Fetches a URL into memory through libcurl, with a cap on the body size. DownloadFile sets up one
 * handle and runs the transfer, during which libcurl hands each received piece to Append; that
 * adds it to the answer through the Sink or stops the transfer at the cap.
 */
#include "service/task/check_ver_download.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace service::task {

using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Sink {
  std::string* body;
  size_t max_bytes;
  bool too_large = false;
};

size_t Append(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  // Subtracting cannot wrap, since the body never grows past the cap. With a cap of 100 and 90
  // bytes held, a piece of 20 exceeds the remaining 10 and none of it is kept.
  if (size * count > sink->max_bytes - sink->body->size()) {
    sink->too_large = true;
    return 0;  // stops the transfer
  }
  sink->body->append(data, size * count);
  return size * count;
}

}  // namespace

Result<DownloadAnswer> DownloadFile(const std::string& url, bool https_only, size_t max_bytes) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Status::Error("curl_easy_init failed");
  DownloadAnswer answer;
  char error[CURL_ERROR_SIZE] = {0};
  const char* protocols = https_only ? "https" : "http,https";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 600L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Append);
  Sink sink{&answer.body, max_bytes};
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // Refuses a body whose announced length is over the cap; Append covers lengths not known
  // beforehand.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(c);
  // Tested before the general failure, because a transfer stopped by Append comes back as a mere
  // write error.
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return Status::Error("Get \"" + url + "\": download longer than " + std::to_string(max_bytes) + " bytes");
  if (rc != CURLE_OK) {
    // The buffer stays empty when libcurl has no detail to give, hence the generic text.
    return Status::Error(std::string("Get \"") + url + "\": " + (error[0] ? error : curl_easy_strerror(rc)));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

}  // namespace service::task
