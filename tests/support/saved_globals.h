#pragma once

#include <string>

#include "pkg/common/identity.h"
#include "pkg/setting/app_config.h"

namespace support {

// The process-wide configuration and shop identity as they were when this
// was made, put back when it goes: a test fixture holds one and then sets
// what it needs.
class SavedGlobals {
 public:
  SavedGlobals() : config_(setting::AppConfig), tenant_(common::CurTenantIDStr), shop_(common::CurShopCode) {}
  ~SavedGlobals() {
    setting::AppConfig = config_;
    common::CurTenantIDStr = tenant_;
    common::CurShopCode = shop_;
  }
  SavedGlobals(const SavedGlobals&) = delete;
  SavedGlobals& operator=(const SavedGlobals&) = delete;

 private:
  setting::AppConfigRecord config_;
  std::string tenant_, shop_;
};

}  // namespace support
