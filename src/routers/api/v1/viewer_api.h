#pragma once

#include "routers/api/v1/handler_parts.h"
#include "tavlib/net/http_server/context.h"

// Read-only routes the work-log viewer needs beyond the client programs' API,
// with the same identity headers and token.
namespace routers::api::v1 {

// POST getViewerDailyRecordList: the listing, with the camera filter "cameraName".
void GetViewerDailyRecordList(tavlib::net::http_server::Context& c, const HandlerParts& parts);
// POST getDailyRecordDayCount: matching entries per day for the listing's filter.
void GetDailyRecordDayCount(tavlib::net::http_server::Context& c, const HandlerParts& parts);
// GET getDailyRecordCameras: the camera names that appear in the work log.
void GetDailyRecordCameras(tavlib::net::http_server::Context& c, const HandlerParts& parts);
// GET getViewerCameraInfo: a computer's camera listing without the cameras' passwords.
void GetViewerCameraInfo(tavlib::net::http_server::Context& c, const HandlerParts& parts);

}  // namespace routers::api::v1
