/*
 * Builds the JSON answer envelope and, for failures that carry an error, queues a report after the
 * answer is written.
 */
#include "tavlib/net/response/responder.h"

#include "tavlib/net/message_codes/msg.h"
#include "tavlib/net/response/error_tracking.h"

namespace tavlib::net::response {

void Responder::Response(int http_status, int msg_code, const nlohmann::ordered_json& data) {
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  // The envelope's code repeats the HTTP status; msg_code only selects the text.
  envelope["code"] = http_status;
  envelope["data"] = data;
  envelope["msg"] = message_codes::GetMsg(msg_code);
  C->JSON(http_status, envelope);
  if (http_status != 200 && http_status != 401 && Error.has_value()) {
    ReportError(Error->message(), {{"ServiceName", ServiceName},
                                   {"TenantID", TenantID},
                                   {"ShopCode", ShopCode},
                                   {"Version", Version}});
  }
}

}  // namespace tavlib::net::response
