// Any bytes as the configuration file, read by the configuration loader.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pkg/setting/app_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/quellin-config-fuzz-" + std::to_string(::getpid()) + ".json";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  pkg::setting::AppConfigRecord record;
  (void)pkg::setting::ReadAppConfig(path, &record);
  return 0;
}
