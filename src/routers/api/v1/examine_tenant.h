#pragma once

#include <string>

#include "pkg/db/store.h"
#include "tavlib/common/utils/status.h"
#include "tavlib/net/http_server/context.h"
#include "tavlib/net/response/responder.h"

namespace routers::api::v1 {

// The identity of one request, from its "tenantId" and "shopCode" headers.
struct TenantDTO {
  pkg::db::Store* Db = nullptr;
  std::string TenantID;
  std::string ShopCode;
  void* MongoSession = nullptr;  // no document database in this service
  std::string Token;             // the "Authorization" header, unread
};

// Reads the identity headers; fails with "租户号为空" or "店铺编号为空".
// Records the tenant and shop code on `r` for error reports; the identity
// carries `store`, the handle main hands the handlers.
tavlib::common::utils::Result<TenantDTO> ExamineTenant(tavlib::net::http_server::Context& c,
                                                       tavlib::net::response::Responder& r, pkg::db::Store* store);

}  // namespace routers::api::v1
