/*
 * Writes and reads the image rows of work-log entries. Inserts and the many-entry read split their
 * input into statements that fit the parameter limit of Db, while the one-entry reads take the
 * entry from DailyRecordUID. Column lists and values come from the field tables, so the order in
 * the SQL and in the bound values stays the same.
 */
#include "models/image.h"

#include <algorithm>

#include "models/record_sql.h"

namespace models {

namespace {

// The fields an image insert sets: all but local_image_path, which stays NULL.
FieldTable<Image> InsertFields() {
  // A FieldTable is a span that owns nothing, so the filtered list has to be static to outlive the
  // call.
  static const std::vector<Field<Image>> kFields = [] {
    std::vector<Field<Image>> out;
    // Filtering Image::Fields() keeps the column order and picks up new columns by itself. Of the
    // ten fields nine remain.
    for (const Field<Image>& f : Image::Fields())
      if (f.Member != FieldMember<Image>(&Image::LocalImagePath)) out.push_back(f);
    return out;
  }();
  return kFields;
}

const Columns& InsertColumns() {
  static const Columns kColumns = ColumnsOf(InsertFields());
  return kColumns;
}

}  // namespace

FieldTable<Image> Image::Fields() {
  static constexpr Field<Image> kFields[] = {
      {"uid", "text", "id", &Image::UID},
      {"file_key", "text", "fileKey", &Image::FileKey},
      {"tenant_id", "text", "tenantID", &Image::TenantID},
      {"shop_code", "text", "shopCode", &Image::ShopCode},
      {"local_image_path", "text", "localImagePath", &Image::LocalImagePath},
      {"oss_image_url", "text", "ossImageURL", &Image::OssImageURL},
      {"capacity", "real", "capacity", &Image::Capacity},
      {"daily_record_uid", "text", "dailyRecordUID", &Image::DailyRecordUID},
      {"shooting_time", "text", "shootingTime", &Image::ShootingTime},
      {"image_content", "text", "imageContent", &Image::ImageContent},
  };
  return kFields;
}

Status Image::SaveImagesInfo(const std::vector<Image>& images) const {
  const Columns& columns = InsertColumns();
  const size_t per_row = columns.size();
  // Each row uses one parameter per column: a limit of 999 with 9 columns allows 111 rows, so 250
  // images take statements of 111, 111 and 28. The inner max keeps a negative limit from turning
  // into a huge unsigned number, the outer one keeps the step above zero.
  const size_t rows_per_statement =
      std::max<size_t>(1, static_cast<size_t>(std::max(0, Db->MaxBoundParameters())) / per_row);
  const std::string head = "INSERT INTO image (" + ColumnList(columns) + ") VALUES ";
  std::string one_row = "(";
  one_row += Placeholders(per_row);
  one_row += ')';

  // An empty list runs no statement.
  for (size_t start = 0; start < images.size(); start += rows_per_statement) {
    const size_t end = std::min(images.size(), start + rows_per_statement);
    std::string sql = head;
    std::vector<pkg::db::Value> binds;
    binds.reserve((end - start) * per_row);
    for (size_t r = start; r < end; ++r) {
      if (r > start) sql += ',';
      sql += one_row;
      // The tenant, shop and entry uid stored are those of each image, not of the object this is
      // called on, so the caller must fill them in.
      AppendValues(InsertFields(), images[r], &binds);
    }
    Status s = Db->Exec(sql, binds);
    // Stops at the first failure; undoing the earlier statements is up to the transaction, if Db
    // is one.
    if (!s.ok()) return s;
  }
  return Status::OK();
}

Result<std::vector<ImagesInfoVO>> Image::GetImagesInfo() const {
  return SelectRows<ImagesInfoVO>(Db, 
      "SELECT " + ColumnList(ColumnsOf(ImagesInfoVO::Fields())) +
          " FROM image WHERE daily_record_uid = ? AND tenant_id = ? AND shop_code = ?",
      {DailyRecordUID, TenantID, ShopCode});
}

size_t Image::UIDsPerQuery() const {
  constexpr int kScopeParameters = 2;  // tenant_id, shop_code
  // A limit of 999 leaves 997 uids per query. At least 1 is returned, so the loop below always
  // advances.
  return static_cast<size_t>(std::max(1, Db->MaxBoundParameters() - kScopeParameters));
}

Status Image::ForEachImagesInfoOf(std::span<const std::string> uids,
                                  const std::function<Status(const std::string& uid, ImagesInfoVO image)>& on_image) const {
  // Ordered as the index on daily_record_uid yields them (each entry's rows
  // by rowid, as the one-entry lookup reads them), so no sort is needed.
  static const std::string kHead = "SELECT daily_record_uid AS query_uid, " +
                                   ColumnList(ColumnsOf(ImagesInfoVO::Fields())) +
                                   " FROM image WHERE tenant_id = ? AND shop_code = ? AND daily_record_uid IN (";
  const size_t per_query = UIDsPerQuery();
  // A uid repeated within one query matches its rows once, but repeated across two queries it
  // delivers them twice, so pass each uid once.
  for (size_t start = 0; start < uids.size(); start += per_query) {
    const size_t n = std::min(per_query, uids.size() - start);
    std::vector<pkg::db::Value> binds;
    binds.reserve(n + 2);
    binds.emplace_back(TenantID);
    binds.emplace_back(ShopCode);
    for (size_t i = start; i < start + n; ++i) binds.emplace_back(uids[i]);
    std::string sql = kHead;
    sql += Placeholders(n);
    // The sort keeps the images of an entry together, so on_image can treat a change of uid as the
    // start of the next entry. An entry without images causes no call.
    sql += ") ORDER BY daily_record_uid, rowid";
    Status s = Db->Query(sql, binds, [&](const pkg::db::Row& row) {
      return on_image(row.Text("query_uid"), ImagesInfoVO::FromRow(row));
    });
    if (!s.ok()) return s;
  }
  return Status::OK();
}

Result<std::vector<Image>> Image::GetImageDetailInfo() const {
  return SelectRows<Image>(Db, "SELECT " + ColumnList(TableColumns()) +
                           " FROM image WHERE daily_record_uid = ? AND tenant_id = ? AND shop_code = ?",
                       {DailyRecordUID, TenantID, ShopCode});
}

}  // namespace models
