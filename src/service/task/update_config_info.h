#pragma once

namespace service::task {

// One local endpoint report to the cloud; failures are logged, never fatal.
void UpdateConfigInfo();

}  // namespace service::task
