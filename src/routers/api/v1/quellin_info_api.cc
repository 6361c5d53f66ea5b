/*
 * Answers a computer's quellin info, looked up by serial number, and reports the age of cloud data
 * in a header.
 */
#include "routers/api/v1/quellin_info_api.h"

#include "routers/api/v1/handler_util.h"
#include "service/quellin/quellin_service.h"

namespace routers::api::v1 {

void GetQuellinInfo(tavlib::net::engine::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "quellinService.GetCameraInfo");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  const service::QuellinService svc{parts.Cloud, parts.ImagePath};
  auto report = svc.GetQuellinInfo(ScopeOf(*tenant), c.Query("computerSN"));
  // The header has to be set before AnswerResult writes the response. It is left out when the
  // lookup failed or the report has no age; a count of 90 is sent as "90".
  if (report.ok() && report->CloudAge)
    c.SetHeader(service::kCloudInfoAgeHeader, std::to_string(report->CloudAge->count()));
  AnswerResult(r, report, [](const service::QuellinReport& rep) { return rep.Info.ToJson(); });
}

}  // namespace routers::api::v1
