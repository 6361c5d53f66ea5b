#include "service/task/update_config_info.h"

namespace service::task {

void UpdateConfigInfo() {}

}  // namespace service::task
