/*
 * Answers a computer's report, found by the tenant's scope and the "computerSN" query value. The
 * service is built from the cloud and image path parts, and the report's age travels in a response
 * header beside the JSON body.
 */
#include "routers/api/v1/status_report_api.h"

#include "routers/api/v1/handler_util.h"
#include "service/status_report/quellin_service.h"

namespace routers::api::v1 {

void GetQuellinInfo(tavlib::net::http_server::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "quellinService.GetCameraInfo");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  const service::status_report::QuellinService svc{parts.Cloud, parts.ImagePath};
  auto report = svc.GetQuellinInfo(ScopeOf(*tenant), c.Query("computerSN"));
  // The header is set before AnswerResult writes the answer. A failed report is never
  // dereferenced, and a report without an age sends no such header.
  if (report.ok() && report->CloudAge)
    c.SetHeader(service::status_report::kCloudInfoAgeHeader, std::to_string(report->CloudAge->count()));
  AnswerResult(r, report, [](const service::status_report::QuellinReport& rep) { return rep.Info.ToJson(); });
}

}  // namespace routers::api::v1
