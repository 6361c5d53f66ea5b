#pragma once

namespace service {

// The answers of a store transaction that could not begin, commit or roll
// back, as clients read them. Saving a log entry and saving the camera
// registry share the camera texts; "事物" is how clients have always seen the
// rollback texts spelt, and they stay so.
inline constexpr const char* kSaveLogBeginFailed = "保存日志开启事务失败";
inline constexpr const char* kSaveComputerBeginFailed = "保存摄像头电脑设备信息开启事务失败";
inline constexpr const char* kSaveCameraCommitFailed = "保存摄像头信息事务提交失败";
inline constexpr const char* kSaveCameraRollbackFailed = "保存摄像头信息事物回滚失败";
inline constexpr const char* kDeleteCameraBeginFailed = "删除摄像头信息开启事务失败";
inline constexpr const char* kDeleteCameraCommitFailed = "删除摄像头信息事务提交失败";
inline constexpr const char* kDeleteCameraRollbackFailed = "删除摄像头信息事物回滚失败";

}  // namespace service
