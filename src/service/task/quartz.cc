#include "service/task/quartz.h"

namespace service::task {

void Quartz() {}

}  // namespace service::task
