// Any bytes through the JSON decoding helper: the first value is parsed, then
// decoded as the upload body record and as a generic field table.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dto/upload_images_dto.h"
#include "tavlib/common/utils/json_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavlib::common::utils;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = ParseFirstJsonValue(text);
  if (!parsed.ok()) return 0;
  dto::UploadImagesDTO upload;
  (void)dto::DecodeUploadImagesDTO(*parsed, &upload);
  std::string s;
  int32_t i = 0;
  bool b = false;
  std::vector<std::string> list;
  JsonFields fields("Fuzz");
  fields.Text("text", &s).Int32("n", &i).Bool("flag", &b).Any("any").Object("obj", [&](const auto& v) {
    return JsonFields("Inner").Text("text", &s).Decode(v);
  });
  fields.Array("list", [&](const auto& v) {
    return DecodeArray<std::string>(v, &list, [](const auto& e, std::string* out) {
      return JsonFields("Item").Text("t", out).Decode(e);
    }, "Item");
  });
  (void)fields.Decode(*parsed);
  (void)JsonTypeWord(*parsed);
  return 0;
}
