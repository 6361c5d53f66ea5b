#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pkg/db/handle.h"
#include "tavlib/common/utils/datetime.h"
#include "tavlib/common/utils/status.h"

// The queries behind image pruning. They span every tenant and shop: the
// disk they free is shared by all of them.
namespace models {

// One image row in path order, with what decides whether its entry may lose
// its images.
struct RetentionCandidate {
  std::string ImageUID;
  std::string OssImageURL;
  std::string DailyRecordUID;
  bool HasEntry = false;  // false when no daily_record row has that uid
  std::optional<tavlib::common::utils::Time> CreateTime;
  int64_t IsUpload = 0;
};

// One image row of an entry: its key and its path below the image folder.
struct ImageFileRow {
  std::string UID;
  std::string OssImageURL;
};

// Up to `limit` image rows whose path sorts after `after`, in path order.
tavlib::common::utils::Result<std::vector<RetentionCandidate>> ImagesInPathOrder(pkg::db::Handle* h,
                                                                                const std::string& after,
                                                                                int limit);

// Every image row of the entry `daily_record_uid`.
tavlib::common::utils::Result<std::vector<ImageFileRow>> ImageFilesOfEntry(pkg::db::Handle* h,
                                                                          const std::string& daily_record_uid);

// The paths of the image rows at or after `from` and before `to`.
tavlib::common::utils::Result<std::vector<std::string>> ImagePathsInRange(pkg::db::Handle* h, const std::string& from,
                                                                         const std::string& to);

// Whether any image row names `path`.
tavlib::common::utils::Result<bool> ImagePathInUse(pkg::db::Handle* h, const std::string& path);

// Deletes the image row `uid`; true when there was one to delete.
tavlib::common::utils::Result<bool> DeleteImageRow(pkg::db::Handle* h, const std::string& uid);

}  // namespace models
