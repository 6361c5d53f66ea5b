#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/daily_record_dto.h"
#include "models/daily_record_list_dto.h"
#include "models/daily_record_vo.h"
#include "models/field.h"
#include "models/record.h"
#include "models/task_daily_record_vo.h"
#include "pkg/db/handle.h"
#include "tavlib/common/utils/datetime.h"
#include "tavlib/common/utils/status.h"

namespace models {

struct UnUploadRecords;

// How many entries of one day (yyyy-MM-dd of their stored time) match a filter.
struct DayCount {
  std::string Day;
  int64_t Count = 0;
};
// The most days one count answers, newest first: a year and a bit.
inline constexpr int kMaxDayCounts = 400;
// The most distinct image origins read for the viewer's camera list.
inline constexpr int kMaxImageOrigins = 2000;

// One work-log entry. As a query object only Db, TenantID and ShopCode are
// read: every read, update and delete is limited to that tenant and shop,
// every insert writes them. The content it was added with is its
// DailyRecordDTO part (WorkerID, Content, ImageOrigin, TriggerCondition, KeyID).
struct DailyRecord : Record<DailyRecord>, DailyRecordDTO {
  pkg::db::Handle* Db = nullptr;  // not owned; the store or a transaction

  std::string UID;
  std::string TenantID;
  std::string ShopCode;
  int32_t State = 0;  // 0 visible; 1 hidden from listing, count, export and join
  std::optional<tavlib::common::utils::Time> CreateTime;
  std::optional<tavlib::common::utils::Time> CheckoutTime;
  int32_t IsUpload = 0;  // 1 once pushed to the cloud

  static std::string TableName() { return "daily_record"; }
  // Every column once: name, type, JSON key and member, in column order.
  static FieldTable<DailyRecord> Fields();

  // Inserts a new entry (state 0, not uploaded, created now) and returns its uid.
  tavlib::common::utils::Result<std::string> AddDailyRecord(const DailyRecordDTO& dto) const;
  // One page of the filtered entries, newest first.
  tavlib::common::utils::Result<std::vector<DailyRecordVO>> GetDailyRecordList(
      const DailyRecordListDTO& filter) const;
  // Number of entries the same filter matches.
  tavlib::common::utils::Result<int64_t> GetCount(const DailyRecordListDTO& filter) const;
  // Every filtered entry, newest first, without paging.
  // Matching entries per day of their stored time, newest day first, at most kMaxDayCounts days.
  tavlib::common::utils::Result<std::vector<DayCount>> GetDayCounts(const DailyRecordListDTO& filter) const;
  // The distinct image origins of the listed entries, at most kMaxImageOrigins.
  tavlib::common::utils::Result<std::vector<std::string>> GetImageOrigins() const;
  tavlib::common::utils::Result<std::vector<DailyRecord>> GetDailyRecordExcel(
      const DailyRecordListDTO& filter) const;
  // The same entries handed to `on_row` one at a time as the query yields
  // them, so no list of them is held; a failure of `on_row` stops the query.
  tavlib::common::utils::Status ForEachDailyRecordExcel(
      const DailyRecordListDTO& filter,
      const std::function<tavlib::common::utils::Status(const DailyRecord&)>& on_row) const;
  // Entries not yet uploaded, whatever their state.
  UnUploadRecords GetUnUploadRecord() const;
  // Visible entries joined with their images, oldest first, at most 2000 rows.
  tavlib::common::utils::Result<std::vector<TaskDailyRecordVO>> GetAllDailyRecord() const;
  // Hides the listed entries (state 1).
  tavlib::common::utils::Status UpdateDailyRecordState(const std::vector<std::string>& uids) const;
  // Overwrites every column of the entry with record.UID.
  tavlib::common::utils::Status UpdateDailyRecord(const DailyRecord& record) const;
  // Deletes one entry; its image rows stay.
  tavlib::common::utils::Status DeleteDailyRecord(const std::string& uid) const;
  // Deletes every entry with that trigger condition; their image rows stay.
  tavlib::common::utils::Status DeleteDailyRecords(const std::string& trigger_condition) const;
};

// What GetUnUploadRecord read, together with the failure that stopped it:
// the rows read before a failure are kept.
struct UnUploadRecords {
  std::vector<DailyRecord> Records;
  tavlib::common::utils::Status Failure = tavlib::common::utils::Status::OK();
};

}  // namespace models
