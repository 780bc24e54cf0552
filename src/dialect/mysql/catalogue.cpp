#include "dialect/mysql/catalogue.h"

namespace norq::dialect::mysql {

base::Error CurrentDatabase(const base::Context& ctx, velmar::ConnPool& pool, std::string* out) {
  return pool.QueryRowContext(ctx, "SELECT DATABASE()", {}).Scan(out);
}

base::Error GetTables(const base::Context& ctx, velmar::ConnPool& pool,
                      std::vector<std::string>* out) {
  sql::Rows rows;
  base::Error err = pool.QueryContext(
      ctx,
      "SELECT TABLE_NAME FROM information_schema.tables WHERE TABLE_SCHEMA = DATABASE() AND "
      "TABLE_TYPE = ? ORDER BY TABLE_NAME",
      {"BASE TABLE"}, &rows);
  if (err) return err;
  out->clear();
  while (rows.Next()) {
    std::string name;
    if (base::Error e = rows.Scan(&name)) return e;
    out->push_back(std::move(name));
  }
  return rows.Err();
}

std::optional<std::string> NormaliseDefault(std::optional<std::string> d) {
  if (!d || *d == "NULL") return std::nullopt;
  const std::string& s = *d;
  if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') {
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
      if (s[i] == '\'' && i + 2 < s.size() && s[i + 1] == '\'') ++i;
      if (s[i] == '\\' && i + 2 < s.size()) ++i;
      out.push_back(s[i]);
    }
    return out;
  }
  return d;
}

base::Error ColumnTypes(const base::Context& ctx, velmar::ConnPool& pool, std::string_view table,
                        std::vector<CatalogueColumn>* out) {
  sql::Rows rows;
  base::Error err = pool.QueryContext(
      ctx,
      "SELECT COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, IS_NULLABLE = 'YES', COLUMN_KEY = 'PRI', "
      "COLUMN_KEY = 'UNI', EXTRA LIKE '%auto_increment%', CHARACTER_MAXIMUM_LENGTH, "
      "NUMERIC_PRECISION, NUMERIC_SCALE, COLUMN_DEFAULT, COLUMN_COMMENT "
      "FROM information_schema.columns WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? "
      "ORDER BY ORDINAL_POSITION",
      {std::string(table)}, &rows);
  if (err) return err;
  out->clear();
  while (rows.Next()) {
    CatalogueColumn c;
    std::optional<int64_t> nullable, primary, unique, autoinc;
    std::optional<uint64_t> length, precision, scale;
    std::string comment;
    if (base::Error e = rows.Scan(&c.Name, &c.DataType, &c.ColumnType, &nullable, &primary, &unique,
                                  &autoinc, &length, &precision, &scale, &c.Default, &comment)) {
      return e;
    }
    c.Nullable = nullable.value_or(1) != 0;
    c.PrimaryKey = primary.value_or(0) != 0;
    c.Unique = unique.value_or(0) != 0;
    c.AutoIncrement = autoinc.value_or(0) != 0;
    if (length) c.Length = static_cast<int64_t>(*length);
    if (precision) c.Precision = static_cast<int64_t>(*precision);
    if (scale) c.Scale = static_cast<int64_t>(*scale);
    c.Default = NormaliseDefault(std::move(c.Default));
    if (!comment.empty()) c.Comment = std::move(comment);
    out->push_back(std::move(c));
  }
  return rows.Err();
}

}  // namespace norq::dialect::mysql
