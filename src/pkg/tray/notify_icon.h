#pragma once

#include <string>

#include "platform/tray.h"

namespace pkg::tray {

// The process-wide tray icon, built by InitWindowsNotifyIcon on the main thread.
extern platform::TrayIcon notifyIcon;

// Builds the tray icon from the icon file at `icon_path`, its address balloon
// naming `browser_port`, and runs the message loop on the calling (main)
// thread; returns when the loop ends. A failure of the tray toolkit ends the
// process through a fatal log line.
void InitWindowsNotifyIcon(const std::string& icon_path, int browser_port);

// Adds the exit item, which ends the process at once with status 0.
void createNotifySubMenu();

}  // namespace pkg::tray
