/*
 * Maps message codes to their text, with the kError entry answering for codes the table lacks.
 */
#include "tavlib/net/message_codes/msg.h"

namespace tavlib::net::message_codes {

const std::map<int, std::string> MsgFlags = {
    {kSuccess, "ok"},
    {kError, "fail"},
    {kInvalidParams, "请求参数错误"},
    {kErrorAuthCheckTokenFail, "Token鉴权失败"},
    {kErrorAuthCheckTokenTimeout, "Token已超时"},
    {kErrorAuthToken, "Token生成失败"},
    {kErrorAuth, "Token错误"},
    {kErrorSaveProject, "保存修改项目出错"},
};

const std::string& GetMsg(int code) {
  auto it = MsgFlags.find(code);
  if (it != MsgFlags.end()) return it->second;
  // at() throws on a missing key, so kError must keep its entry.
  return MsgFlags.at(kError);
}

}  // namespace tavlib::net::message_codes
