#pragma once

#include <string>
#include <string_view>

#include "tavlib/common/utils/status.h"

// The four calls this service makes to its cloud services. Each builds its URL
// from the configured base URL, sends the shop identity where the call needs it
// and goes through the cloud REST client; none of them logs anything.
namespace service {

// GET QuellinUrl + "/api/v1/quellin/getClientProductInfo?tenantId=<tenant>&shopCode=<shop>"
// (values put in as they are), identity headers sent. The answer body.
tavlib::common::utils::Result<std::string> QueryClientProductInfo();

// POST QuellinUrl + "/api/v1/quellin/uploadImages" with one UploadImagesDTO as
// JSON, identity headers sent. OK means the cloud stored the entry.
tavlib::common::utils::Status PostUploadImages(std::string_view upload_images_json);

// POST QuellinUrl + "/api/v1/quellin/localInfo" with one LocalQuellin as JSON,
// identity headers sent. The answer body is not read.
tavlib::common::utils::Status PostLocalInfo(std::string_view local_quellin_json);

// GET DevopsUrl + "/api/v1/appVersion/max?kind=青岚", no identity headers.
// The answer body.
tavlib::common::utils::Result<std::string> QueryMaxAppVersion();

}  // namespace service
