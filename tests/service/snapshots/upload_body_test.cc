/*
 * Checks the JSON form of an image upload body in both directions. Some tests decode literal
 * bodies and look at the fields or at the refusal, another dumps a built record and compares the
 * exact text. The last one joins the two halves by decoding written text and dumping the result
 * again.
 */
#include <string>

#include <gtest/gtest.h>

#include "dto/upload_images_dto.h"
#include "tavlib/common/utils/json_decode.h"

namespace dto {
namespace {

// Literals only: the decoded image text refers to the body, which must outlive it.
tavlib::common::utils::Status Decode(const char* text, UploadImagesDTO* out) {
  return DecodeUploadImagesDTO(text, out);
}

TEST(UploadBodyTest, KeysMatchWithoutRegardToCaseAndUnknownOnesAreIgnored) {
  UploadImagesDTO u;
  ASSERT_TRUE(Decode(R"({"WorkerID":"w1","COMPUTERNAME":"PC","Content":"c","OPERATETYPE":"t","KeyId":"k",
                         "extra":[1],"ImageDtoList":[{"CAMERANAME":"cam1","Base64image":"QQ==",
                         "shootingtime":"10:00","Capacity":1.25,"imagecontent":"door"}, null]})",
                     &u)
                  .ok());
  EXPECT_EQ(u.WorkerID, "w1");
  EXPECT_EQ(u.ComputerName, "PC");
  EXPECT_EQ(u.Content, "c");
  EXPECT_EQ(u.OperateType, "t");
  EXPECT_EQ(u.KeyID, "k");
  ASSERT_EQ(u.ImagesDTOList.size(), 2u);
  EXPECT_EQ(u.ImagesDTOList[0].CameraName, "cam1");
  EXPECT_EQ(u.ImagesDTOList[0].Base64Image, "QQ==");
  EXPECT_EQ(u.ImagesDTOList[0].ShootingTime, "10:00");
  EXPECT_DOUBLE_EQ(u.ImagesDTOList[0].Capacity, 1.25);
  EXPECT_EQ(u.ImagesDTOList[0].ImageContent, "door");
  // The null element still takes its place in the list, as a record whose texts are empty.
  EXPECT_EQ(u.ImagesDTOList[1].CameraName, "");
}

TEST(UploadBodyTest, WrongJsonTypesAreRefused) {
  // A wrong type is tried at each level: image field, list element, list, top-level field and
  // whole body. Numbers and texts are not converted into each other.
  const char* bodies[] = {
      R"({"imageDTOList":[{"capacity":"1"}]})",
      R"({"imageDTOList":[{"capacity":true}]})",
      R"({"imageDTOList":[{"cameraName":5}]})",
      R"({"imageDTOList":["x"]})",
      R"({"imageDTOList":{}})",
      R"({"workerId":12})",
      R"([])",
      R"("text")",
  };
  for (const char* body : bodies) {
    UploadImagesDTO u;
    EXPECT_FALSE(Decode(body, &u).ok()) << body;
  }
  // Null is accepted where another type is refused, and keys after it are still read.
  UploadImagesDTO nulls;
  EXPECT_TRUE(Decode(R"({"workerId":null,"imageDTOList":null,"keyID":"k"})", &nulls).ok());
  EXPECT_EQ(nulls.KeyID, "k");
}

TEST(UploadBodyTest, WritesKeysInTheirFixedOrder) {
  UploadImagesDTO u{"w", "PC", {ImagesDTO{"", "QQ==", "t", 2, "door"}, ImagesDTO{"c", "", "", 0.5, ""}}, "op", "c",
                    "k"};
  // Comparing the dumped text makes key order count. A whole capacity is written as 2, not 2.0.
  EXPECT_EQ(u.ToJson().dump(),
            R"({"workerId":"w","computerName":"PC","imageDTOList":[)"
            R"({"cameraName":"","base64Image":"QQ==","shootingTime":"t","capacity":2,"imageContent":"door"},)"
            R"({"cameraName":"c","base64Image":"","shootingTime":"","capacity":0.5,"imageContent":""}],)"
            R"("operateType":"op","content":"c","keyID":"k"})");
  EXPECT_EQ(UploadImagesDTO{}.ToJson()["imageDTOList"].dump(), "[]");
}

// Writer and reader walk the same table: what is written reads back the same.
TEST(UploadBodyTest, AWrittenBodyReadsBackAsTheSameRecord) {
  UploadImagesDTO u{"w", "PC", {ImagesDTO{"cam", "QQ==", "t", 2.5, "door"}}, "op", "c", "k"};
  // The text must live until the second dump, because back's image text refers to it.
  const std::string written = u.ToJson().dump();
  UploadImagesDTO back;
  ASSERT_TRUE(DecodeUploadImagesDTO(written, &back).ok());
  EXPECT_EQ(back.ToJson().dump(), written);
}

}  // namespace
}  // namespace dto
