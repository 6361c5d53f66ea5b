#pragma once

#include <string>

namespace pkg::tray {

// The tray icon's texts, shared by every platform's implementation.
inline constexpr const char* kToolTip = "青岚[右键管理]";
inline constexpr const char* kStartBalloonTitle = "青岚已运行";
inline constexpr const char* kStartBalloonText = "右键图标管理服务";
inline constexpr const char* kAddressBalloonTitle = "青岚";
inline constexpr const char* kAddressBalloonFormat = "浏览器访问：http://127.0.0.1:%d";
inline constexpr const char* kExitMenuItem = "退出服务";

// kAddressBalloonFormat with `browser_port` in decimal.
std::string AddressBalloonText(int browser_port);

}  // namespace pkg::tray
