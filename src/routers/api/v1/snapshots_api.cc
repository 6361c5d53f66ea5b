/*
 * Takes in uploaded images and answers queries about the images of one daily record. Both handlers
 * need a tenant before they touch the service and pass its scope on, and each builds its own
 * service object with just the parts its call uses.
 */
#include "routers/api/v1/snapshots_api.h"

#include "dto/upload_images_dto.h"
#include "routers/api/v1/handler_util.h"
#include "service/snapshots/quellin_image_service.h"

namespace routers::api::v1 {

void UploadImages(tavlib::net::http_server::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "uploadImageService.UploadImages");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  dto::UploadImagesDTO upload;
  if (!BindJSON(r, [&upload](const std::string& body) { return dto::DecodeUploadImagesDTO(body, &upload); }))
    return;
  // The upload gets the image store and the committer; the last member stays value-initialised.
  const service::snapshots::QuellinImageService s{parts.Images, parts.Committer, {}};
  AnswerResult(r, s.UploadImages(ScopeOf(*tenant), upload));
}

void GetImagesInfo(tavlib::net::http_server::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "quellinImageService.GetImagesInfo");
  auto tenant = CheckTenant(r, parts.Store);
  if (!tenant) return;
  service::snapshots::QuellinImageService s;
  // The query sets the endpoint alone and leaves the other members at their defaults.
  s.Endpoint = parts.Endpoint;
  AnswerResult(r, s.GetImagesInfo(ScopeOf(*tenant), c.Query("dailyRecordUID")), service::snapshots::ImagesInfoJson);
}

}  // namespace routers::api::v1
