/*
 * Handles image uploads and image lookups for a tenant. Both handlers check the tenant, build a
 * service object for this one request and pass its result to AnswerService. MakeService fills in
 * what the two share, and each handler then adds the parts its own operation needs.
 */
#include "routers/api/v1/quellin_images_api.h"

#include "dto/upload_images_dto.h"
#include "routers/api/v1/handler_util.h"
#include "service/quellin_image/quellin_image_service.h"

namespace routers::api::v1 {

namespace {

// The service keeps a pointer to the context and must not be used after the request. Images,
// Committer and Endpoint are not set here, so a new caller has to assign those its operation uses.
service::quellin_image::QuellinImageService MakeService(tavlib::net::engine::Context& c, const TenantDTO& tenant) {
  service::quellin_image::QuellinImageService s;
  s.Db = tenant.Db;
  s.C = &c;
  s.TenantID = tenant.TenantID;
  s.ShopCode = tenant.ShopCode;
  return s;
}

}  // namespace

void UploadImages(tavlib::net::engine::Context& c, service::image_store::ImageStore* images,
                  service::quellin_image::EntryCommitter* committer) {
  auto r = MakeResponder(c, "uploadImageService.UploadImages");
  auto tenant = CheckTenant(r);
  if (!tenant) return;
  dto::UploadImagesDTO upload;
  if (!BindJSON(r, [&upload](const std::string& body) { return dto::DecodeUploadImagesDTO(body, &upload); }))
    return;
  auto s = MakeService(c, *tenant);
  // Set both before calling UploadImages: the store receives the images and the committer stores
  // the entry.
  s.Images = images;
  s.Committer = committer;
  AnswerService(r, s.UploadImages(upload));
}

void GetImagesInfo(tavlib::net::engine::Context& c, const HandlerParts& parts) {
  auto r = MakeResponder(c, "quellinImageService.GetImagesInfo");
  auto tenant = CheckTenant(r);
  if (!tenant) return;
  auto s = MakeService(c, *tenant);
  // Image URLs in the answer are built from this endpoint.
  s.Endpoint = parts.Endpoint;
  AnswerService(r, s.GetImagesInfo(c.Query("dailyRecordUID")));
}

}  // namespace routers::api::v1
