/*
 * Decides whether an existing column differs from its model field and then alters it, warns about
 * it, or does nothing. MigrateColumn compares size, precision, nullability, uniqueness, default
 * and comment in turn, each adding a short text to one list of differences. Facts the catalogue
 * does not report count as no difference, except that an unknown length is compared as 0. Only
 * after all comparisons do the field's migration setting and the caller's opt-in choose the
 * outcome.
 */
#include <re2/re2.h>

#include <algorithm>
#include <cctype>

#include "base/ascii.h"
#include "base/gofmt.h"
#include "velmar/migrator/migrator.h"
#include "velmar/schema/field.h"
#include "velmar/statement.h"

namespace norq::velmar::migrator {
namespace {

// Needs a non-digit before the number and also consumes one after it. In "decimal(10,2)" the first
// match takes "(10,", which leaves "2)" with nothing before its digit, so the result is the single
// group 10.
const re2::RE2& regRealDataType() {
  static const re2::RE2 re(R"([^\d](\d+)[^\d]?)");
  return re;
}

// The leading non-digits are optional here, so "decimal(10,2)" yields two groups, 10 and 2, and a
// number at the very start counts too.
const re2::RE2& regFullDataType() {
  static const re2::RE2 re(R"([^\d]*(\d+)[^\d]?)");
  return re;
}

// The groups of every match of re in text, left to right, not overlapping.
std::vector<std::string> AllGroups(const re2::RE2& re, const std::string& text) {
  std::vector<std::string> out;
  re2::StringPiece input(text);
  std::string group;
  while (re2::RE2::FindAndConsume(&input, re, &group)) out.push_back(group);
  return out;
}

// Whether field is the only field of a unique index of its model.
bool UniquelyIndexed(const schema::Field& field) {
  if (field.Schema == nullptr) return false;
  for (const auto& [name, idx] : schema::ParseIndexes(*field.Schema)) {
    // Fields are compared by address, so field must be the object held by its own schema; a copy
    // would never match.
    if (idx.Class == "UNIQUE" && idx.Fields.size() == 1 && idx.Fields[0].Field == &field) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The handle's table comes first, then a text value, then the model's table, so a warning names
// the table the caller chose.
std::string Migrator::TableOf(const clause::Value& value, const schema::Field& field) const {
  if (Config.DB->Statement && !Config.DB->Statement->Table.empty()) {
    return Config.DB->Statement->Table;
  }
  if (const std::string* t = value.As<std::string>()) return *t;
  return field.Schema ? field.Schema->Table : std::string();
}

base::Error Migrator::MigrateColumn(const clause::Value& value, const schema::Field& field,
                                    const velmar::ColumnType& columnType) {
  std::string fullDataType = base::ToLowerASCII(Through(Config.DB)->FullDataTypeOf(field).SQL);
  std::string realDataType = base::ToLowerASCII(columnType.DatabaseTypeName());
  bool alterColumn = false;
  std::vector<std::string> differs;

  int64_t length = 0;
  // The result is ignored on purpose of the default: a length the catalogue does not know stays 0
  // and goes on to the comparison of type texts.
  columnType.Length(&length);
  if (length != field.Size) {
    if (length > 0 && field.Size > 0) {
      alterColumn = true;
    } else {
      std::vector<std::string> m1 = AllGroups(regRealDataType(), realDataType);
      std::vector<std::string> m2 = AllGroups(regFullDataType(), fullDataType);
      bool a = m1.size() == 1 && m1[0] != std::to_string(field.Size);
      bool b = m2.size() == 1 && m2[0] != std::to_string(length);
      // Only a type text with exactly one number can show a size. With length 0 and model
      // varchar(100), m2 is {"100"}, which is not "0", so the column differs; decimal(10,2) gives
      // two numbers and is skipped. A primary key must also differ in the reported type's number.
      alterColumn = (a || !field.PrimaryKey) && b;
    }
    if (alterColumn) differs.push_back(base::Sprintf("size %d, model %d", length, field.Size));
  }

  int64_t precision = 0, scale = 0;
  if (columnType.DecimalSize(&precision, &scale) && precision != field.Precision) {
    // The precision counts only if the model's type text spells it out between non-digits: 10 is
    // found in "decimal(10,2)" but not in a bare "decimal".
    re2::RE2 re(base::Sprintf("[^0-9]%d[^0-9]", field.Precision));
    if (re2::RE2::PartialMatch(Migrator::DataTypeOf(field), re)) {
      alterColumn = true;
      differs.push_back(base::Sprintf("precision %d, model %d", precision, field.Precision));
    }
  }

  bool nullable = false;
  // Both tests on nullable together leave one case: the column allows NULL and the model does not.
  // A stricter column than the model is accepted.
  if (columnType.Nullable(&nullable) && nullable == field.NotNull && !field.PrimaryKey &&
      nullable) {
    alterColumn = true;
    differs.push_back("nullable, model NOT NULL");
  }

  // The catalogues report a column alone in a unique index as unique, so a
  // field with a unique index of its own is unique too; comparing with the
  // UNIQUE setting alone would find a difference on every run.
  bool unique = false;
  bool modelUnique = field.Unique || UniquelyIndexed(field);
  if (columnType.Unique(&unique) && unique != modelUnique && !field.PrimaryKey) {
    alterColumn = true;
    differs.push_back(base::Sprintf("unique %t, model %t", unique, modelUnique));
  }

  std::string text;
  if (columnType.DefaultValue(&text) && text != field.DefaultValue && !field.PrimaryKey) {
    alterColumn = true;
    differs.push_back(base::Sprintf("default %q, model %q", text, field.DefaultValue));
  }
  if (columnType.Comment(&text) && text != field.Comment && !field.PrimaryKey) {
    alterColumn = true;
    differs.push_back(base::Sprintf("comment %q, model %q", text, field.Comment));
  }

  if (!alterColumn || field.IgnoreMigration) return {};
  // Without the opt-in the differences are joined into one warning and the result is success, so a
  // migration carries on.
  if (!AltersExistingColumns()) {
    std::string joined;
    for (const std::string& d : differs) joined += (joined.empty() ? "" : "; ") + d;
    Warn(base::Sprintf("column %q of table %q differs from the model (%s): left unchanged",
                       field.DBName, TableOf(value, field), joined));
    return {};
  }
  // One call covers all the differences found, and it goes through the handle so that a dialect's
  // own AlterColumn is used.
  return Through(Config.DB)->AlterColumn(value, field.Name);
}

}  // namespace norq::velmar::migrator
