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

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A floating-point field; the JSON helper knows only texts and integers.
// Every key naming the field is applied in order, so the last one wins.
Status DecodeDoubleField(const Json& object, std::string_view type_name, std::string_view name, double* out) {
  if (!object.is_object()) return Status::OK();
  Status first = Status::OK();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!EqualFoldAscii(it.key(), name)) continue;
    const Json& v = it.value();
    if (v.is_null()) continue;
    if (!v.is_number()) {
      if (first.ok())
        first = Status::Error("json: cannot unmarshal " + tavlib::common::utils::JsonTypeWord(v) +
                              " into Go struct field " + std::string(type_name) + "." + std::string(name) +
                              " of type float64");
      continue;
    }
    double d = v.get<double>();
    if (!std::isfinite(d)) {
      if (first.ok())
        first = Status::Error("json: cannot unmarshal number " + v.dump() + " into Go struct field " +
                              std::string(type_name) + "." + std::string(name) + " of type float64");
      continue;
    }
    *out = d;
  }
  return first;
}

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
  j["base64Image"] = Base64Image;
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

Status DecodeImagesDTO(const Json& value, ImagesDTO* out) {
  Status s = JsonFields("ImagesDTO")
                 .Text("cameraName", &out->CameraName)
                 .Text("base64Image", &out->Base64Image)
                 .Text("shootingTime", &out->ShootingTime)
                 .Text("imageContent", &out->ImageContent)
                 .Decode(value);
  Status capacity = DecodeDoubleField(value, "ImagesDTO", "capacity", &out->Capacity);
  return s.ok() ? capacity : s;
}

Status DecodeUploadImagesDTO(const Json& value, UploadImagesDTO* out) {
  return JsonFields("UploadImagesDTO")
      .Text("workerId", &out->WorkerID)
      .Text("computerName", &out->ComputerName)
      .Array("imageDTOList",
             [out](const Json& list) {
               return tavlib::common::utils::DecodeArray<ImagesDTO>(list, &out->ImagesDTOList, DecodeImagesDTO,
                                                                    "ImagesDTO");
             })
      .Text("operateType", &out->OperateType)
      .Text("content", &out->Content)
      .Text("keyID", &out->KeyID)
      .Decode(value);
}

}  // namespace dto
