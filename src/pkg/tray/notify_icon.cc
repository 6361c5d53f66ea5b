#include "pkg/tray/notify_icon.h"

#include <cstdlib>

#include "pkg/tray/texts.h"
#include "tavlib/common/log/logger.h"

namespace pkg::tray {

platform::TrayIcon notifyIcon;

void createNotifySubMenu() {
  notifyIcon.exit_item_text = kExitMenuItem;
  // Ends at once: no "Server exiting", no closing of the database; what was
  // committed stays, work in progress is cut off.
  notifyIcon.on_exit = [] { std::_Exit(0); };
}

void InitWindowsNotifyIcon(const std::string& icon_path, int browser_port) {
  notifyIcon = platform::TrayIcon{};
  notifyIcon.icon_path = icon_path;
  notifyIcon.tool_tip = kToolTip;
  notifyIcon.click_balloon_title = kAddressBalloonTitle;
  notifyIcon.click_balloon_text = AddressBalloonText(browser_port);
  createNotifySubMenu();
  notifyIcon.start_balloon_title = kStartBalloonTitle;
  notifyIcon.start_balloon_text = kStartBalloonText;
  auto status = platform::RunTray(notifyIcon);
  if (!status.ok()) tavlib::common::log::Logger.Fatal(status.message());
}

}  // namespace pkg::tray
