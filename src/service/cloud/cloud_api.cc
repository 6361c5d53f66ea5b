#include "service/cloud/cloud_api.h"

#include "pkg/common/identity.h"
#include "pkg/setting/app_config.h"
#include "tavlib/net/tavhttp/tavhttp.h"

namespace service {

using tavlib::common::utils::Result;
using tavlib::common::utils::Status;
using tavlib::net::tavhttp::TavRemoteService;

namespace {

TavRemoteService ShopClient(std::string url) {
  return TavRemoteService{std::move(url), common::CurTenantIDStr, common::CurShopCode};
}

Status Delivered(const Result<std::string>& res) { return res.ok() ? Status::OK() : res.status(); }

}  // namespace

Result<std::string> QueryClientProductInfo() {
  return ShopClient(setting::AppConfig.Url.QuellinUrl + "/api/v1/quellin/getClientProductInfo?tenantId=" +
                    common::CurTenantIDStr + "&shopCode=" + common::CurShopCode)
      .NewGet();
}

Status PostUploadImages(std::string_view upload_images_json) {
  return Delivered(ShopClient(setting::AppConfig.Url.QuellinUrl + "/api/v1/quellin/uploadImages")
                       .NewPost(upload_images_json));
}

Status PostLocalInfo(std::string_view local_quellin_json) {
  return Delivered(
      ShopClient(setting::AppConfig.Url.QuellinUrl + "/api/v1/quellin/localInfo").NewPost(local_quellin_json));
}

Result<std::string> QueryMaxAppVersion() {
  TavRemoteService client{setting::AppConfig.Url.DevopsUrl + "/api/v1/appVersion/max?kind=青岚", "", ""};
  return client.NewGet();
}

}  // namespace service
