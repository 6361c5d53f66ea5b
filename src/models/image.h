#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/field.h"
#include "models/images_info_vo.h"
#include "models/record.h"
#include "pkg/db/handle.h"
#include "tavlib/common/utils/status.h"

namespace models {

// One stored snapshot of a work-log entry. As a query object Db, TenantID,
// ShopCode and, for the reads, DailyRecordUID are read.
struct Image : Record<Image> {
  pkg::db::Handle* Db = nullptr;  // not owned; the store or a transaction

  std::string UID;
  std::string FileKey;
  std::string TenantID;
  std::string ShopCode;
  std::string LocalImagePath;
  std::string OssImageURL;  // the path relative to the image folder
  double Capacity = 0;
  std::string DailyRecordUID;
  std::string ShootingTime;  // plain text in the client's own form
  std::string ImageContent;

  static std::string TableName() { return "image"; }
  // Every column once: name, type, JSON key and member, in column order.
  static FieldTable<Image> Fields();

  // Inserts the rows in list order, as few multi-row INSERTs on Db as the
  // parameter limit allows, so that they commit or roll back with Db's
  // transaction. local_image_path stays NULL.
  tavlib::common::utils::Status SaveImagesInfo(const std::vector<Image>& images) const;
  // The images of the entry DailyRecordUID within the scope.
  tavlib::common::utils::Result<std::vector<ImagesInfoVO>> GetImagesInfo() const;
  // The images of every entry in `uids` within the scope, handed to
  // `on_image` grouped by entry (the entries in no particular order), each
  // entry's images in the order GetImagesInfo gives them. One query per
  // UIDsPerQuery() entries; a failure of `on_image` stops it.
  tavlib::common::utils::Status ForEachImagesInfoOf(
      std::span<const std::string> uids,
      const std::function<tavlib::common::utils::Status(const std::string& uid, ImagesInfoVO image)>& on_image) const;
  // How many entries one query of ForEachImagesInfoOf covers: SQLite's limit
  // on bound parameters less the scope's two.
  size_t UIDsPerQuery() const;
  // The same images with every column.
  tavlib::common::utils::Result<std::vector<Image>> GetImageDetailInfo() const;
};

}  // namespace models
