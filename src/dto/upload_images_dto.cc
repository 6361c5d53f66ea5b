#include "dto/upload_images_dto.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "tavlib/common/utils/json_decode.h"

namespace dto {

namespace {

using Json = nlohmann::ordered_json;
using tavlib::common::utils::JsonFields;
using tavlib::common::utils::Status;

// Whole numbers are written without a fraction ("5", not "5.0").
Json NumberJson(double v) {
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15 && !(v == 0 && std::signbit(v)))
    return static_cast<int64_t>(v);
  return v;
}

}  // namespace

Json ImagesDTO::ToJson() const {
  Json j = Json::object();
  j["cameraName"] = CameraName;
  j["base64Image"] = std::string(Base64Image.view());
  j["shootingTime"] = ShootingTime;
  j["capacity"] = NumberJson(Capacity);
  j["imageContent"] = ImageContent;
  return j;
}

Json UploadImagesDTO::ToJson() const {
  Json j = Json::object();
  j["workerId"] = WorkerID;
  j["computerName"] = ComputerName;
  Json list = Json::array();
  for (const auto& image : ImagesDTOList) list.push_back(image.ToJson());
  j["imageDTOList"] = std::move(list);
  j["operateType"] = OperateType;
  j["content"] = Content;
  j["keyID"] = KeyID;
  return j;
}

Status DecodeUploadImagesDTO(tavlib::common::utils::JsonInput body, UploadImagesDTO* out) {
  static const JsonFields<ImagesDTO> image_fields = [] {
    JsonFields<ImagesDTO> f("ImagesDTO");
    f.Text("cameraName", &ImagesDTO::CameraName)
        .TextRef("base64Image", &ImagesDTO::Base64Image)
        .Text("shootingTime", &ImagesDTO::ShootingTime)
        .Float64("capacity", &ImagesDTO::Capacity)
        .Text("imageContent", &ImagesDTO::ImageContent);
    return f;
  }();
  static const JsonFields<UploadImagesDTO> fields = [] {
    JsonFields<UploadImagesDTO> f("UploadImagesDTO");
    f.Text("workerId", &UploadImagesDTO::WorkerID)
        .Text("computerName", &UploadImagesDTO::ComputerName)
        .Array("imageDTOList", &UploadImagesDTO::ImagesDTOList, image_fields)
        .Text("operateType", &UploadImagesDTO::OperateType)
        .Text("content", &UploadImagesDTO::Content)
        .Text("keyID", &UploadImagesDTO::KeyID);
    return f;
  }();
  return fields.Decode(body, out);
}

}  // namespace dto
