/*
 * Reads tables, columns and indexes from information_schema, and a column's definition text from
 * SHOW CREATE TABLE. The list queries share one pattern: a failed query returns before out is
 * touched, then out is cleared and filled row by row, and rows.Err() is the final result. After an
 * error part way, out can therefore hold the rows read so far. ColumnTypes passes each default
 * through NormaliseDefault.
 */
#include "dialect/mysql/catalogue.h"

namespace norq::dialect::mysql {

base::Error CurrentDatabase(const base::Context& ctx, velmar::ConnPool& pool, std::string* out) {
  return pool.QueryRowContext(ctx, "SELECT DATABASE()", {}).Scan(out);
}

base::Error GetTables(const base::Context& ctx, velmar::ConnPool& pool,
                      std::vector<std::string>* out) {
  sql::Rows rows;
  // The BASE TABLE filter leaves out views, which information_schema.tables lists as well.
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
  // Only the bare word means no default; 'NULL' in quotes goes on to the branch below and stays a
  // text.
  if (!d || *d == "NULL") return std::nullopt;
  const std::string& s = *d;
  if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') {
    std::string out;
    // Walks between the outer quotes and undoes the escapes: 'it''s' has 7 characters, the pair at
    // 3 and 4 yields one quote, and the result is it's. The i + 2 bounds keep a skip from landing
    // on the closing quote.
    for (size_t i = 1; i + 1 < s.size(); ++i) {
      if (s[i] == '\'' && i + 2 < s.size() && s[i + 1] == '\'') ++i;
      if (s[i] == '\\' && i + 2 < s.size()) ++i;
      out.push_back(s[i]);
    }
    return out;
  }
  // An unquoted default, such as 0 or current_timestamp(), is passed on as reported.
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
    // Optionals let a NULL flag through the scan; value_or below then reads it as nullable, not
    // primary, not unique and not auto-increment.
    std::optional<int64_t> nullable, primary, unique, autoinc;
    std::optional<uint64_t> length, precision, scale;
    std::string comment;
    if (base::Error e = rows.Scan(&c.Name, &c.DataType, &c.ColumnType, &nullable, &primary, &unique,
                                  &autoinc, &length, &precision, &scale, &c.Default, &comment)) {
      return e;
    }
    c.Nullable = nullable.value_or(1) != 0;
    c.PrimaryKey = primary.value_or(0) != 0;
    // COLUMN_KEY holds one value and PRI outranks UNI, so a primary key column has Unique false
    // even with a unique index of its own.
    c.Unique = unique.value_or(0) != 0;
    c.AutoIncrement = autoinc.value_or(0) != 0;
    // Length, precision and scale are NULL for types they do not apply to and then stay unset. A
    // longtext's 4294967295 fits the signed type.
    if (length) c.Length = static_cast<int64_t>(*length);
    if (precision) c.Precision = static_cast<int64_t>(*precision);
    if (scale) c.Scale = static_cast<int64_t>(*scale);
    c.Default = NormaliseDefault(std::move(c.Default));
    // The server reports a column without a comment as empty text, which is left unset here.
    if (!comment.empty()) c.Comment = std::move(comment);
    out->push_back(std::move(c));
  }
  return rows.Err();
}

base::Error IndexColumns(const base::Context& ctx, velmar::ConnPool& pool, std::string_view table,
                         std::string_view index, std::vector<CatalogueIndexColumn>* out) {
  sql::Rows rows;
  base::Error err = pool.QueryContext(
      ctx,
      "SELECT COLUMN_NAME, SUB_PART, NON_UNIQUE = 0, INDEX_TYPE FROM information_schema.statistics "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND INDEX_NAME = ? ORDER BY SEQ_IN_INDEX",
      {std::string(table), std::string(index)}, &rows);
  if (err) return err;
  out->clear();
  while (rows.Next()) {
    CatalogueIndexColumn c;
    std::optional<uint64_t> sub;
    std::optional<int64_t> unique;
    if (base::Error e = rows.Scan(&c.Column, &sub, &unique, &c.Type)) return e;
    if (sub) c.SubPart = static_cast<int64_t>(*sub);
    c.Unique = unique.value_or(0) != 0;
    out->push_back(std::move(c));
  }
  return rows.Err();
}

base::Error ColumnDefinition(const base::Context& ctx, velmar::ConnPool& pool,
                             std::string_view table, std::string_view column, std::string* out) {
  out->clear();
  // SHOW CREATE TABLE takes no bind variable for the name, so it is quoted here with inner
  // backticks doubled: a`b becomes `a``b`.
  std::string quoted = "`";
  for (char c : table) {
    if (c == '`') quoted.push_back('`');
    quoted.push_back(c);
  }
  quoted.push_back('`');
  std::string name, create;
  if (base::Error err =
          pool.QueryRowContext(ctx, "SHOW CREATE TABLE " + quoted, {}).Scan(&name, &create)) {
    return err;
  }
  // Each column stands on a line of its own: two blanks, the quoted name,
  // a blank, the definition and a comma unless it is the last line.
  std::string head = "  `";
  for (char c : column) {
    if (c == '`') head.push_back('`');
    head.push_back(c);
  }
  head += "` ";
  size_t at = 0;
  while (at < create.size()) {
    size_t end = create.find('\n', at);
    // The last line has no newline; end then becomes the text's size, and at moves past it to stop
    // the loop.
    if (end == std::string::npos) end = create.size();
    std::string_view line(create.data() + at, end - at);
    // A prefix test: the closing backtick in head keeps id from matching id2, and the leading one
    // keeps out key lines such as PRIMARY KEY (`id`).
    if (line.rfind(head, 0) == 0) {
      line.remove_prefix(head.size());
      // For column id, the line "  `id` int NOT NULL," leaves "int NOT NULL".
      if (!line.empty() && line.back() == ',') line.remove_suffix(1);
      *out = std::string(line);
      return {};
    }
    at = end + 1;
  }
  return {};
}

}  // namespace norq::dialect::mysql
