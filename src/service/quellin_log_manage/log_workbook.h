#pragma once

#include <string>
#include <vector>

#include "models/daily_record.h"
#include "tavlib/common/utils/status.h"

namespace service::quellin_log_manage {

// The work-log export as the bytes of an XLSX file: sheet "青岚操作日志", a
// header row, then one row of text cells per entry in the given order. Fails
// with "青岚日志Excel导出失败" when the workbook or sheet cannot be made and
// "青岚Excel解析Byte[]失败" when its file cannot be written or read back.
tavlib::common::utils::Result<std::string> BuildLogWorkbook(const std::vector<models::DailyRecord>& rows);

}  // namespace service::quellin_log_manage
