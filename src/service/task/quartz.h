#pragma once

namespace service::task {

// Registers the background jobs and starts the schedule's timer thread; returns at once.
void Quartz();

}  // namespace service::task
