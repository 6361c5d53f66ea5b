#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "tavlib/common/utils/status.h"

namespace service::cloud {

// Where the two cloud services live and which shop this service speaks for.
struct CloudEndpoints {
  std::string QuellinUrl;  // base URL of the work-log service
  std::string DevopsUrl;   // base URL of the operations service
  std::string TenantID;    // decimal text, sent as it is
  std::string ShopCode;
};

// The four calls this service makes to its cloud services. Each builds its URL
// from the base URL it was made with, sends the shop identity where the call
// needs it and goes through the cloud REST client; none of them logs anything.
// Made once by main; immutable, so any thread may call it.
class CloudApi {
 public:
  explicit CloudApi(CloudEndpoints endpoints) : endpoints_(std::move(endpoints)) {}

  // GET QuellinUrl + "/api/v1/quellin/getClientProductInfo?tenantId=<tenant>&shopCode=<shop>"
  // (values put in as they are), identity headers sent. The answer body.
  tavlib::common::utils::Result<std::string> QueryClientProductInfo() const;

  // POST QuellinUrl + "/api/v1/quellin/uploadImages" with one UploadImagesDTO as
  // JSON, identity headers sent. OK means the cloud stored the entry.
  tavlib::common::utils::Status PostUploadImages(std::string_view upload_images_json) const;

  // POST QuellinUrl + "/api/v1/quellin/localInfo" with one LocalQuellin as JSON,
  // identity headers sent. The answer body is not read.
  tavlib::common::utils::Status PostLocalInfo(std::string_view local_quellin_json) const;

  // GET DevopsUrl + "/api/v1/appVersion/max?kind=青岚", no identity headers.
  // The answer body.
  tavlib::common::utils::Result<std::string> QueryMaxAppVersion() const;

  const CloudEndpoints& Endpoints() const { return endpoints_; }

 private:
  CloudEndpoints endpoints_;
};

}  // namespace service::cloud
