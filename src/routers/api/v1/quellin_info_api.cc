#include "routers/api/v1/quellin_info_api.h"

#include "routers/api/v1/handler_util.h"
#include "service/quellin/quellin_service.h"

namespace routers::api::v1 {

void GetQuellinInfo(tavlib::net::engine::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "quellinService.GetCameraInfo");
  auto tenant = CheckTenant(r);
  if (!tenant) return;
  service::QuellinService svc;
  svc.Db = tenant->Db;
  svc.C = &c;
  svc.TenantID = tenant->TenantID;
  svc.ShopCode = tenant->ShopCode;
  svc.Cloud = parts.Cloud;
  svc.ImagePath = parts.ImagePath;
  AnswerService(r, svc.GetQuellinInfo(c.Query("computerSN")));
}

}  // namespace routers::api::v1
