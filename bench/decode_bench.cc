// Times the request-body decoder on one body file: the upload record for a
// body of the upload route, prints the median of --runs decodes in ms.
//   quellin_decode_bench --body-file upload.json [--runs 200]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dto/upload_images_dto.h"

int main(int argc, char** argv) {
  std::string path;
  int runs = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--body-file") == 0) path = argv[i + 1];
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 2;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string file = ss.str();
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    // A body as the server holds it: exactly its size, no spare capacity.
    std::string body(file);
    body.shrink_to_fit();
    dto::UploadImagesDTO upload;
    auto t0 = std::chrono::steady_clock::now();
    auto s = dto::DecodeUploadImagesDTO(body, &upload);
    auto t1 = std::chrono::steady_clock::now();
    if (i == 0 && !s.ok()) std::fprintf(stderr, "decode: %s\n", s.message().c_str());
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("bytes=%zu p50_ms=%.3f max_ms=%.3f\n", file.size(), ms[ms.size() / 2], ms.back());
  return 0;
}
