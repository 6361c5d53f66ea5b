#pragma once

#include <map>
#include <string>

namespace tavlib::net::message_codes {

inline constexpr int kSuccess = 0;
inline constexpr int kError = 500;
inline constexpr int kInvalidParams = 400;
inline constexpr int kErrorAuthCheckTokenFail = 20001;
inline constexpr int kErrorAuthCheckTokenTimeout = 20002;
inline constexpr int kErrorAuthToken = 20003;
inline constexpr int kErrorAuth = 20004;
inline constexpr int kErrorSaveProject = 30001;
// Passed by the handlers with every failure answer; not in the table, so it reads "fail".
inline constexpr int kServerError = 10000;

// The message-code table; constant after static initialisation.
extern const std::map<int, std::string> MsgFlags;

// The message of `code`, or that of 500 ("fail") for an unknown code.
const std::string& GetMsg(int code);

}  // namespace tavlib::net::message_codes
