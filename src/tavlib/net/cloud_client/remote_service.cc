/*
 * Makes one HTTP call to a cloud service and turns the outcome into a body or an error text.
 * NewGet and NewPost differ only in method and in whether a body is required; Call does the work.
 */
#include "tavlib/net/cloud_client/remote_service.h"

#include "tavlib/net/cloud_client/failure_message.h"

namespace tavlib::net::cloud_client {

using common::utils::Result;
using common::utils::Status;
using platform::DefaultTransport;
using platform::kClientTimeoutSeconds;
using platform::Transport;
using platform::TransportRequest;
using platform::TransportResponse;

Result<std::string> TavRemoteService::NewGet(std::optional<std::string_view> body) const { return Call("GET", body); }

Result<std::string> TavRemoteService::NewPost(std::string_view body) const { return Call("POST", body); }

Result<std::string> TavRemoteService::Call(const char* method, std::optional<std::string_view> body) const {
  TransportRequest req;
  req.method = method;
  req.url = URL;
  // Names as written on the wire: each hyphen-separated part capitalised.
  req.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  if (!TenantID.empty()) req.headers.emplace_back("Tenantid", TenantID);
  if (!ShopCode.empty()) req.headers.emplace_back("Shopcode", ShopCode);
  if (body) req.body = std::string(*body);
  req.timeout_seconds = kClientTimeoutSeconds;
  // Lets the transport decide by status whether the body is needed. For 401 and 403 it is not,
  // because FailedStatusMessage then uses the reason phrase alone.
  req.wants_body = [](int status) { return (status >= 200 && status <= 207) || FailedStatusReadsBody(status); };

  Transport& transport = Via ? *Via : DefaultTransport();
  Result<TransportResponse> res = transport.RoundTrip(req);
  // Here no HTTP answer exists, so the transport's own error is passed on unchanged.
  if (!res.ok()) return res.status();
  if (res->status >= 200 && res->status <= 207) return std::move(res->body);
  return Status::Error(FailedStatusMessage(res->status, res->body));
}

}  // namespace tavlib::net::cloud_client
