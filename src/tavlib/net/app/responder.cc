/*
 * Wraps handler results in a code/data/msg envelope, then reports an attached error.
 */
#include "tavlib/net/app/responder.h"

#include "tavlib/net/app/error_tracking.h"
#include "tavlib/net/e/msg.h"

namespace tavlib::net::app {

void Responder::Response(int http_status, int msg_code, const nlohmann::ordered_json& data) {
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  // The HTTP status is repeated in the body; msg_code only selects the text.
  envelope["code"] = http_status;
  envelope["data"] = data;
  envelope["msg"] = e::GetMsg(msg_code);
  C->JSON(http_status, envelope);
  // Status 200 and 401 are left out of error reports, even with Error set.
  if (http_status != 200 && http_status != 401 && Error.has_value()) {
    ReportError(Error->message(), {{"ServiceName", ServiceName},
                                   {"TenantID", TenantID},
                                   {"ShopCode", ShopCode},
                                   {"Version", Version}});
  }
}

}  // namespace tavlib::net::app
