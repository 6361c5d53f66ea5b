// Any bytes through the JSON decoder: as the upload body record and as a
// table of every field kind, from a string without spare capacity and from
// one with it (the decoder then reads in place).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dto/upload_images_dto.h"
#include "tavlib/common/utils/json_decode.h"

namespace {

using tavlib::common::utils::JsonFields;
using tavlib::common::utils::JsonText;

struct Inner {
  std::string text;
};
struct Fuzz {
  std::string text;
  JsonText ref;
  int32_t n = 0;
  bool flag = false;
  double x = 0;
  std::vector<std::string> texts;
  Inner obj;
  std::vector<Inner> list;
};

const JsonFields<Fuzz>& Fields() {
  static const JsonFields<Inner> inner = [] {
    JsonFields<Inner> f("Inner");
    f.Text("text", &Inner::text);
    return f;
  }();
  static const JsonFields<Fuzz> fields = [] {
    JsonFields<Fuzz> f("Fuzz");
    f.Text("text", &Fuzz::text)
        .TextRef("ref", &Fuzz::ref)
        .Int32("n", &Fuzz::n)
        .Bool("flag", &Fuzz::flag)
        .Float64("x", &Fuzz::x)
        .TextList("texts", &Fuzz::texts)
        .Object("obj", &Fuzz::obj, inner)
        .Array("list", &Fuzz::list, inner)
        .AnyObject("any");
    return f;
  }();
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  dto::UploadImagesDTO upload;
  (void)dto::DecodeUploadImagesDTO(text, &upload);
  Fuzz record;
  (void)Fields().Decode(text, &record);
  std::string roomy(text);
  roomy.reserve(roomy.size() + 128);
  Fuzz again;
  (void)Fields().Decode(roomy, &again);
  return 0;
}
