#pragma once

// Helpers of the reliability tests: upload bodies that can be told apart by
// their worker id, and checks that an acknowledged entry is whole on disk.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/http_client.h"
#include "support/service_process.h"
#include "tavlib/common/utils/base64.h"

namespace reliability {

constexpr const char* kUpload = "/api/v1/quellin/uploadImages";
constexpr int kImagesPerUpload = 3;

// Image bytes of a given size; their first bytes name the worker so that a
// file can be matched to its entry.
inline std::string ImageBytes(const std::string& worker, size_t size) {
  std::string bytes = "\xFF\xD8\xFF\xE0" + worker + "|";
  while (bytes.size() < size) bytes.push_back(static_cast<char>('a' + bytes.size() % 26));
  bytes.resize(size);
  return bytes;
}

inline std::string UploadBody(const std::string& worker, size_t image_size = 256) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  const std::string b64 = tavlib::common::utils::Base64Encode(ImageBytes(worker, image_size));
  for (int i = 0; i < kImagesPerUpload; ++i) {
    list.push_back({{"cameraName", "cam" + std::to_string(i)},
                    {"base64Image", b64},
                    {"shootingTime", "2022-05-23 10:11:12"},
                    {"capacity", 0.5},
                    {"imageContent", "c"}});
  }
  nlohmann::ordered_json body{{"workerId", worker},   {"computerName", "PC"}, {"imageDTOList", list},
                              {"operateType", "card"}, {"content", "gate"},    {"keyID", "k1"}};
  return body.dump();
}

// Answered with success: HTTP 200 and result code "200".
inline bool Acknowledged(const support::HttpResponse& r) {
  if (r.status != 200) return false;
  auto j = r.Json();
  return j.is_object() && j.contains("data") && j["data"].value("resultCode", "") == "200";
}

inline support::HttpResponse Upload(int port, const std::string& worker, size_t image_size = 256) {
  return support::HttpRequest(port, "POST", kUpload, UploadBody(worker, image_size), support::Identity(), 30);
}

// The schema step runs beside start-up; wait for the two tables uploads need.
inline bool TablesReady(const std::string& db) {
  for (int i = 0; i < 1000; ++i) {
    if (support::SqlValue(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
                              "('daily_record','image')") == "2")
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// "" when the entry of `worker` has its image rows and each row's file holds
// the uploaded bytes; otherwise what is wrong. Worker ids are made by the
// tests (letters, digits and dashes), so they are quoted into SQL directly.
inline std::string EntryProblem(const std::string& db, const std::string& images, const std::string& worker,
                                size_t image_size = 256) {
  auto rows = support::SqlRows(db,
                               "SELECT i.oss_image_url FROM image i JOIN daily_record d ON d.uid = "
                               "i.daily_record_uid WHERE d.worker_id = '" + worker + "'");
  if (rows.size() != kImagesPerUpload) return worker + ": " + std::to_string(rows.size()) + " image rows";
  const std::string want = ImageBytes(worker, image_size);
  for (const auto& row : rows) {
    std::string path = images + "/" + row[0];
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return worker + ": no file " + path;
    if (support::ReadFile(path) != want) return worker + ": wrong bytes in " + path;
  }
  return "";
}

inline size_t CountFiles(const std::string& images) {
  size_t n = 0;
  std::error_code ec;
  if (!std::filesystem::exists(images, ec)) return 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(images))
    if (e.is_regular_file()) ++n;
  return n;
}

}  // namespace reliability
