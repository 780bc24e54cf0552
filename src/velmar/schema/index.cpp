/*
 * Turns the index and check settings in field tags into maps keyed by index or constraint name.
 * For indexes, each field's raw tag is split into one entry per setting, and entries that share a
 * name are merged into one composite index; lookups rebuild that map on every call. Names left out
 * of a tag come from the schema's namer and table name, so both must be set beforehand. The
 * results point at the schema's own fields and must not outlive them.
 */
#include "velmar/schema/index.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/strconv.h"

namespace norq::velmar::schema {
namespace {

std::string UpperTrim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\n\r\v\f");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t\n\r\v\f");
  return base::ToUpperASCII(s.substr(b, e - b + 1));
}

int Atoi(const std::string& s, int fallback) {
  int64_t n = 0;
  if (s.empty() || base::ParseInt(s, 10, 0, &n)) return fallback;
  return int(n);
}

// Reads the raw tag because TagSettings keeps one value per key, while a field may join several
// indexes: "index:a;index:b" gives two entries.
std::vector<Index> parseFieldIndexes(const Schema& s, Field* field) {
  std::vector<Index> out;
  std::string tag = field->Tag.Get("velmar");
  size_t start = 0;
  while (start <= tag.size()) {
    size_t at = tag.find(';', start);
    std::string part = tag.substr(start, at == std::string::npos ? std::string::npos : at - start);
    start = at == std::string::npos ? tag.size() + 1 : at + 1;
    if (part.empty()) continue;
    size_t colon = part.find(':');
    std::string key = UpperTrim(part.substr(0, colon));
    if (key != "INDEX" && key != "UNIQUEINDEX") continue;
    std::string value = colon == std::string::npos ? "" : part.substr(colon + 1);
    // Without a comma the whole value is the name; "index:,priority:2" leaves it empty, so the
    // namer supplies one.
    std::string name = value.substr(0, value.find(','));
    if (name.empty()) name = s.namer->IndexName(s.Table, field->Name);
    TagSettings settings = ParseTagSetting(value, ",");
    if (key == "UNIQUEINDEX" || !TagValue(settings, "UNIQUE").empty()) settings["CLASS"] = "UNIQUE";
    Index idx;
    idx.Name = name;
    idx.Class = TagValue(settings, "CLASS");
    idx.Type = TagValue(settings, "TYPE");
    idx.Where = TagValue(settings, "WHERE");
    idx.Comment = TagValue(settings, "COMMENT");
    idx.Option = TagValue(settings, "OPTION");
    IndexOption opt;
    opt.Field = field;
    opt.Expression = TagValue(settings, "EXPRESSION");
    opt.Sort = TagValue(settings, "SORT");
    opt.Collate = TagValue(settings, "COLLATE");
    opt.Length = Atoi(TagValue(settings, "LENGTH"), 0);
    // The default of 10 leaves room on both sides: priority 2 sorts before unmarked fields, 11
    // after them.
    opt.priority = Atoi(TagValue(settings, "PRIORITY"), 10);
    idx.Fields.push_back(opt);
    out.push_back(std::move(idx));
  }
  return out;
}

}  // namespace

std::map<std::string, Index> ParseIndexes(const Schema& s) {
  std::map<std::string, Index> indexes;
  for (Field* field : s.Fields) {
    if (TagValue(field->TagSettings, "INDEX").empty() &&
        TagValue(field->TagSettings, "UNIQUEINDEX").empty()) {
      continue;
    }
    for (Index& idx : parseFieldIndexes(s, field)) {
      Index& entry = indexes[idx.Name];
      entry.Name = idx.Name;
      // The first non-empty setting wins, so only one field of a composite index needs to declare
      // it.
      if (entry.Class.empty()) entry.Class = idx.Class;
      if (entry.Type.empty()) entry.Type = idx.Type;
      if (entry.Where.empty()) entry.Where = idx.Where;
      if (entry.Comment.empty()) entry.Comment = idx.Comment;
      if (entry.Option.empty()) entry.Option = idx.Option;
      entry.Fields.insert(entry.Fields.end(), idx.Fields.begin(), idx.Fields.end());
      // Stability keeps fields of equal priority in schema order: A, B with priority 2, and C end
      // up as B, A, C.
      std::stable_sort(
          entry.Fields.begin(), entry.Fields.end(),
          [](const IndexOption& a, const IndexOption& b) { return a.priority < b.priority; });
    }
  }
  return indexes;
}

// Matches an index name or a member field's Name, not its column name. Indexes are tried in name
// order, so a field in several gives the first of them.
std::optional<Index> LookIndex(const Schema* s, std::string_view name) {
  if (s == nullptr) return std::nullopt;
  for (auto& [key, idx] : ParseIndexes(*s)) {
    if (idx.Name == name) return idx;
    for (const IndexOption& o : idx.Fields) {
      if (o.Field->Name == name) return idx;
    }
  }
  return std::nullopt;
}

namespace {
// Digits and spaces fail, which is how a constraint name is told from the start of an expression.
bool LettersAndDash(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}
}  // namespace

std::map<std::string, Check> ParseCheckConstraints(const Schema& s) {
  std::map<std::string, Check> checks;
  for (const auto& [db_name, field] : s.FieldsByDBName) {
    std::string chk = TagValue(field->TagSettings, "CHECK");
    if (chk.empty()) continue;
    std::vector<std::string> names;
    size_t start = 0;
    while (true) {
      size_t at = chk.find(',', start);
      names.push_back(chk.substr(start, at == std::string::npos ? std::string::npos : at - start));
      if (at == std::string::npos) break;
      start = at + 1;
    }
    Check c;
    c.Field = field;
    if (names.size() > 1 && LettersAndDash(names[0])) {
      c.Name = names[0];
      // Cuts only at the first comma, so "kinds,k IN (1,2)" keeps "k IN (1,2)" whole.
      c.Constraint = chk.substr(names[0].size() + 1);
    } else {
      // A leading comma means an explicitly empty name: ",age > 13" becomes "age > 13" under a
      // generated name.
      if (names[0].empty()) chk = chk.substr(1);
      c.Name = s.namer->CheckerName(s.Table, field->DBName);
      c.Constraint = chk;
    }
    checks[c.Name] = c;
  }
  return checks;
}

}  // namespace norq::velmar::schema
