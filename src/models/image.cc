#include "models/image.h"

#include <algorithm>

#include "models/record_sql.h"

namespace models {

namespace {

// The columns an image insert sets; local_image_path is left NULL.
const Columns& InsertColumns() {
  static const Columns kColumns = {
      {"uid", "text"},           {"file_key", "text"},         {"tenant_id", "text"},
      {"shop_code", "text"},     {"oss_image_url", "text"},    {"capacity", "real"},
      {"daily_record_uid", "text"}, {"shooting_time", "text"}, {"image_content", "text"},
  };
  return kColumns;
}

}  // namespace

const Columns& Image::TableColumns() {
  static const Columns kColumns = {
      {"uid", "text"},
      {"file_key", "text"},
      {"tenant_id", "text"},
      {"shop_code", "text"},
      {"local_image_path", "text"},
      {"oss_image_url", "text"},
      {"capacity", "real"},
      {"daily_record_uid", "text"},
      {"shooting_time", "text"},
      {"image_content", "text"},
  };
  return kColumns;
}

Image Image::FromRow(const db::Row& row) {
  Image i;
  i.UID = row.Text("uid");
  i.FileKey = row.Text("file_key");
  i.TenantID = row.Text("tenant_id");
  i.ShopCode = row.Text("shop_code");
  i.LocalImagePath = row.Text("local_image_path");
  i.OssImageURL = row.Text("oss_image_url");
  i.Capacity = row.Real("capacity");
  i.DailyRecordUID = row.Text("daily_record_uid");
  i.ShootingTime = row.Text("shooting_time");
  i.ImageContent = row.Text("image_content");
  return i;
}

std::vector<db::Value> Image::Values() const {
  return {UID, FileKey, TenantID, ShopCode, LocalImagePath, OssImageURL, Capacity, DailyRecordUID, ShootingTime,
          ImageContent};
}

nlohmann::ordered_json Image::ToJson() const {
  nlohmann::ordered_json j;
  j["id"] = UID;
  j["fileKey"] = FileKey;
  j["tenantID"] = TenantID;
  j["shopCode"] = ShopCode;
  j["localImagePath"] = LocalImagePath;
  j["ossImageURL"] = OssImageURL;
  j["capacity"] = Capacity;
  j["dailyRecordUID"] = DailyRecordUID;
  j["shootingTime"] = ShootingTime;
  j["imageContent"] = ImageContent;
  return j;
}

Status Image::SaveImagesInfo(const std::vector<Image>& images) const {
  const Columns& columns = InsertColumns();
  const size_t per_row = columns.size();
  const size_t rows_per_statement =
      std::max<size_t>(1, static_cast<size_t>(std::max(0, Db->MaxBoundParameters())) / per_row);
  const std::string head = "INSERT INTO image (" + ColumnList(columns) + ") VALUES ";
  std::string one_row = "(";
  for (size_t i = 0; i < per_row; ++i) one_row += i == 0 ? "?" : ",?";
  one_row += ")";

  for (size_t start = 0; start < images.size(); start += rows_per_statement) {
    const size_t end = std::min(images.size(), start + rows_per_statement);
    std::string sql = head;
    std::vector<db::Value> binds;
    binds.reserve((end - start) * per_row);
    for (size_t r = start; r < end; ++r) {
      const Image& img = images[r];
      if (r > start) sql += ',';
      sql += one_row;
      binds.insert(binds.end(), {img.UID, img.FileKey, img.TenantID, img.ShopCode, img.OssImageURL, img.Capacity,
                                 img.DailyRecordUID, img.ShootingTime, img.ImageContent});
    }
    Status s = Db->Exec(sql, binds);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

Result<std::vector<ImagesInfoVO>> Image::GetImagesInfo() const {
  return SelectRows<ImagesInfoVO>(Db, 
      "SELECT shooting_time, oss_image_url, image_content FROM image WHERE daily_record_uid = ? AND tenant_id = ? AND "
      "shop_code = ?",
      {DailyRecordUID, TenantID, ShopCode});
}

Result<std::vector<Image>> Image::GetImageDetailInfo() const {
  return SelectRows<Image>(Db, "SELECT " + ColumnList(TableColumns()) +
                           " FROM image WHERE daily_record_uid = ? AND tenant_id = ? AND shop_code = ?",
                       {DailyRecordUID, TenantID, ShopCode});
}

}  // namespace models
