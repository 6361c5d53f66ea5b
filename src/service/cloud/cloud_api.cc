/*
 * Turns each cloud call into one request on a client built for that call alone, so calls share
 * nothing but the read-only endpoints. The queries hand back the client's result as it comes,
 * while the posts reduce it to a status.
 */
#include "service/cloud/cloud_api.h"

#include "tavlib/net/cloud_client/remote_service.h"

namespace service::cloud {

using tavlib::common::utils::Result;
using tavlib::common::utils::Status;
using tavlib::net::cloud_client::TavRemoteService;

namespace {

TavRemoteService ShopClient(const CloudEndpoints& e, std::string url) {
  return TavRemoteService{std::move(url), e.TenantID, e.ShopCode};
}

// Drops the answer body on success; a failed call's status passes through unchanged, so the caller
// still sees the client's own error.
Status Delivered(const Result<std::string>& res) { return res.ok() ? Status::OK() : res.status(); }

}  // namespace

Result<std::string> CloudApi::QueryClientProductInfo() const {
  const CloudEndpoints& e = endpoints_;
  // The shop identity goes out twice, in the query and through the client: tenant 42 and shop S1
  // give "?tenantId=42&shopCode=S1".
  return ShopClient(e, e.QuellinUrl + "/api/v1/quellin/getClientProductInfo?tenantId=" + e.TenantID +
                           "&shopCode=" + e.ShopCode)
      .NewGet();
}

Status CloudApi::PostUploadImages(std::string_view upload_images_json) const {
  return Delivered(
      ShopClient(endpoints_, endpoints_.QuellinUrl + "/api/v1/quellin/uploadImages").NewPost(upload_images_json));
}

Status CloudApi::PostLocalInfo(std::string_view local_quellin_json) const {
  return Delivered(
      ShopClient(endpoints_, endpoints_.QuellinUrl + "/api/v1/quellin/localInfo").NewPost(local_quellin_json));
}

Result<std::string> CloudApi::QueryMaxAppVersion() const {
  // Bypasses ShopClient, which would attach this shop's tenant and code.
  TavRemoteService client{endpoints_.DevopsUrl + "/api/v1/appVersion/max?kind=青岚", "", ""};
  return client.NewGet();
}

}  // namespace service::cloud
