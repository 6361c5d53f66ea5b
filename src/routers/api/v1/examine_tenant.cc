/*
 * Builds a request's tenant identity from its headers, stopping at the first required one that is
 * empty.
 */
#include "routers/api/v1/examine_tenant.h"

namespace routers::api::v1 {

using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

Result<TenantDTO> ExamineTenant(tavlib::net::http_server::Context& c, tavlib::net::response::Responder& r, pkg::db::Store* store) {
  std::string tenant_id = c.Header("tenantId");
  if (tenant_id.empty()) return Status::Error("租户号为空");
  // Recorded before the shop code is checked, so a report about a missing shop code still names
  // the tenant.
  r.TenantID = tenant_id;
  std::string token = c.Header("Authorization");
  std::string shop_code = c.Header("shopCode");
  if (shop_code.empty()) return Status::Error("店铺编号为空");
  r.ShopCode = shop_code;
  TenantDTO t;
  t.Db = store;
  t.TenantID = std::move(tenant_id);
  t.ShopCode = std::move(shop_code);
  // The token may be empty: it is carried along without being checked here.
  t.Token = std::move(token);
  return t;
}

}  // namespace routers::api::v1
