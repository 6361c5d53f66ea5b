/*
 * Sends error reports as JSON over HTTP, detached from the code that reports them. ReportError
 * builds the whole body on the calling thread, and Send owns its copies of the strings for the
 * length of the transfer.
 */
#include "tavlib/net/app/error_tracking.h"

#include <cstdlib>
#include <thread>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

namespace tavlib::net::app {

namespace {

// Claims every byte as handled; a smaller count would make libcurl abort, and without a callback
// the answer would go to stdout.
size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

void Send(std::string url, std::string body) {
  CURL* curl = curl_easy_init();
  if (!curl) return;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // libcurl keeps only this pointer, so body must live until the transfer ends.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 15L);
  // Keeps libcurl from using signals for timeouts, which do not suit a multi-threaded process.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_perform(curl);  // a report that cannot be delivered is dropped
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}

}  // namespace

void ReportError(const std::string& message, const std::vector<std::pair<std::string, std::string>>& tags) {
  const char* url = std::getenv(kErrorTrackingEnv);
  if (url == nullptr || *url == '\0') return;
  nlohmann::ordered_json report;
  report["message"] = message;
  report["tags"] = nlohmann::ordered_json::object();
  for (const auto& [k, v] : tags) report["tags"][k] = v;
  std::thread(Send, std::string(url), report.dump()).detach();
}

}  // namespace tavlib::net::app
