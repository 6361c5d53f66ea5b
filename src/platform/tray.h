#pragma once

#include <functional>
#include <string>

#include "base/status.h"

namespace platform {

// Everything the notification-area icon shows and does.
struct TrayIcon {
  std::string icon_path;            // icon file, relative to the working directory
  std::string tool_tip;
  std::string start_balloon_title;  // shown once the icon is visible, with the information icon
  std::string start_balloon_text;
  std::string click_balloon_title;  // shown on each left click, with the icon image
  std::string click_balloon_text;
  std::string exit_item_text;       // the context menu's only item; empty until added
  std::function<void()> on_exit;    // runs on the loop's thread when the item is chosen
};

// Makes the process's termination signals wait for RunTray instead of ending
// the process. Call on the main thread before any other thread starts, so
// every thread inherits the mask.
void HoldTerminationSignals();

// Shows `icon` and runs the message loop on the calling thread until the loop
// ends, then removes the icon. Without a desktop tray (POSIX) it shows nothing
// and needs no icon file: it returns when SIGINT or SIGTERM arrives. The
// failure carries the toolkit's text.
base::Status RunTray(const TrayIcon& icon);

}  // namespace platform
