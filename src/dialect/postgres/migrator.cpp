/*
 * Turns operations on models into PostgreSQL DDL and catalogue lookups. An operation usually
 * enters through RunWithValue, which supplies a statement for the model or table name; helpers
 * then resolve model names to database names and add the schema of a qualified table. Lookups take
 * their connection from CataloguePool, and without one they report nothing found instead of
 * failing. CreateTable, AddColumn and MigrateColumn let the generic migrator work first and then
 * add comments or compare types. That comparison relies on CanonicalType spelling a type as the
 * catalogue does, since a mismatch leads to a warning or an ALTER.
 */
#include "dialect/postgres/migrator.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "base/ascii.h"
#include "base/gofmt.h"
#include "dialect/postgres/catalogue.h"
#include "velmar/migrator/column_type.h"
#include "velmar/migrator/index.h"
#include "velmar/schema/field.h"
#include "velmar/statement.h"

namespace norq::dialect::postgres {
namespace {

namespace clause = velmar::clause;
namespace schema = velmar::schema;
using Base = velmar::migrator::Migrator;
using velmar::migrator::ColumnRef;

// The identifiers of a quoted, dot-separated name ("s"."t"); empty when the
// text is anything else.
std::vector<std::string> QuotedParts(const std::string& text) {
  // Scans one quoted part per turn of the outer loop, then expects the end or a dot. For "s"."t"
  // it returns s and t; a doubled quote inside a part yields one quote character. Unquoted text,
  // an unclosed quote or a stray character after a part gives an empty result.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') return {};
    std::string part;
    for (++i;; ++i) {
      if (i >= text.size()) return {};
      if (text[i] == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          part.push_back('"');
          ++i;
          continue;
        }
        ++i;
        break;
      }
      part.push_back(text[i]);
    }
    parts.push_back(std::move(part));
    if (i == text.size()) break;
    if (text[i] != '.') return {};
    ++i;
  }
  return parts;
}

// The schema a schema-qualified table of the statement names, or empty.
std::string SchemaOf(const velmar::Statement& stmt) {
  if (!stmt.TableExpr) return "";
  std::vector<std::string> parts = QuotedParts(stmt.TableExpr->SQL);
  // The second part must equal the statement's table, so an expression that names some other table
  // does not lend its schema to this one.
  if (parts.size() == 2 && parts[1] == stmt.Table) return parts[0];
  return "";
}

// The table name the catalogue queries take: "schema.table" when the
// statement's table is schema-qualified.
std::string CatalogueName(const velmar::Statement& stmt, const std::string& table) {
  // The parts are joined without quotes because the catalogue functions take the name as a value,
  // not as SQL text: "s"."t" becomes s.t.
  std::string s = SchemaOf(stmt);
  return s.empty() ? table : s + "." + table;
}

// An index lives in its table's schema.
clause::Column IndexRef(const velmar::Statement& stmt, const std::string& name) {
  std::string s = SchemaOf(stmt);
  return ColumnRef(s.empty() ? name : s + "." + name);
}

// A text as an SQL literal, for COMMENT ON, which takes no bind variables.
std::string Literal(const std::string& text) {
  // Doubles each single quote, so it's becomes 'it''s'. A backslash is copied unchanged, which is
  // correct while standard_conforming_strings is on.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

// Returns null both when the statement has no model, as when only a table name was given, and when
// the model lacks the field. The pointer belongs to the model's schema.
const schema::Field* FindField(const velmar::Statement& stmt, const std::string& name) {
  return stmt.Schema ? stmt.Schema->LookUpField(name) : nullptr;
}

// Falls back to the name as given, so a column that exists in the database but not in the model
// can still be looked up.
std::string ResolveColumn(const velmar::Statement& stmt, const std::string& name) {
  const schema::Field* f = FindField(stmt, name);
  return f ? f->DBName : name;
}

// Like ResolveColumn for indexes: a field name such as Name resolves to idx_widget_name if the
// model declares that index, and an unknown name is taken literally.
std::string ResolveIndex(const velmar::Statement& stmt, const std::string& name) {
  std::optional<schema::Index> idx = schema::LookIndex(stmt.Schema.get(), name);
  return idx ? idx->Name : name;
}

// A column default as the catalogue spells it, as the text the model's
// DEFAULT setting holds: a quoted literal with its cast ("'x'::character
// varying") is the text inside the quotes.
std::optional<std::string> NormaliseDefault(std::optional<std::string> d) {
  // A default that does not start with a quote, such as a number or a nextval call, is not a
  // string literal and passes through unchanged.
  if (!d || d->empty() || (*d)[0] != '\'') return d;
  const std::string& s = *d;
  std::string out;
  size_t i = 1;
  for (; i < s.size(); ++i) {
    if (s[i] == '\'') {
      if (i + 1 < s.size() && s[i + 1] == '\'') {
        out.push_back('\'');
        ++i;
        continue;
      }
      break;
    }
    out.push_back(s[i]);
  }
  // The loop ran off the end without a closing quote, so the text is not a plain literal and is
  // returned as it came.
  if (i >= s.size()) return d;
  std::string rest = s.substr(i + 1);
  // Text after the closing quote must be a cast for the literal to be unwrapped. 'a''b'::text
  // gives a'b, while 'a' || 'b' is an expression and keeps its full spelling.
  if (rest.empty() || rest.rfind("::", 0) == 0) return out;
  return d;
}

// A type the dialect writes, for ALTER COLUMN ... TYPE: the serial types
// are integers with a sequence default, which ALTER does not take.
std::string AlterableType(const std::string& type) {
  // Only the comparison uses the lowercased copy; a type that is not serial is returned in its
  // original spelling.
  std::string t = base::ToLowerASCII(type);
  if (t == "smallserial") return "smallint";
  if (t == "serial") return "integer";
  if (t == "bigserial") return "bigint";
  return type;
}

}  // namespace

// Lowercases the type, splits it into a name and up to two numbers, maps aliases to one name and
// puts the parts together again. A text that does not fit the pattern yields an empty string,
// which MigrateColumn takes as "cannot compare" and leaves the column alone.
std::string CanonicalType(const std::string& type) {
  static const re2::RE2 re(
      R"(^\s*([a-z][a-z0-9_ ]*?)\s*(?:\(\s*(\d+)\s*(?:,\s*(\d+)\s*)?\))?\s*$)");
  static const std::map<std::string, std::string> names = {
      {"smallserial", "smallint"},
      {"int2", "smallint"},
      {"smallint", "smallint"},
      {"serial", "integer"},
      {"int", "integer"},
      {"int4", "integer"},
      {"integer", "integer"},
      {"bigserial", "bigint"},
      {"int8", "bigint"},
      {"bigint", "bigint"},
      {"bool", "boolean"},
      {"boolean", "boolean"},
      {"float8", "double precision"},
      {"double precision", "double precision"},
      {"float4", "real"},
      {"real", "real"},
      {"varchar", "character varying"},
      {"character varying", "character varying"},
      {"char", "character"},
      {"bpchar", "character"},
      {"character", "character"},
      {"decimal", "numeric"},
      {"numeric", "numeric"},
  };
  // The number groups are optional; when one is absent its string is empty, and the code below
  // tests for that.
  std::string name, p, s;
  if (!re2::RE2::FullMatch(base::ToLowerASCII(type), re, &name, &p, &s)) return "";
  std::string zone;
  // The zone words are kept apart from the name because PostgreSQL puts the precision between
  // them: timestamptz(3) becomes timestamp(3) with time zone.
  if (name == "timestamptz" || name == "timestamp with time zone") {
    name = "timestamp";
    zone = " with time zone";
  } else if (name == "timestamp" || name == "timestamp without time zone") {
    zone = " without time zone";
  } else if (name == "timetz" || name == "time with time zone") {
    name = "time";
    zone = " with time zone";
  } else if (name == "time" || name == "time without time zone") {
    zone = " without time zone";
  } else if (auto it = names.find(name); it != names.end()) {
    name = it->second;
  } else if (name.find(' ') != std::string::npos) {
    return "";
  }
  // PostgreSQL fills in a missing scale with zero and reports it, so numeric(10) must become
  // numeric(10,0) to match. Bare numeric has no precision and stays bare.
  if (name == "numeric" && !p.empty() && s.empty()) s = "0";
  std::string mods;
  if (!p.empty()) mods = "(" + p + (s.empty() ? "" : "," + s) + ")";
  return name + mods + zone;
}

std::string Migrator::StoredColumnName(const std::string& name) const {
  constexpr size_t kMaxIdentifier = 63;
  if (name.size() <= kMaxIdentifier) return name;
  // The name is longer than 63 bytes here, so index 63 exists. With 62 ASCII bytes followed by a
  // two-byte character, byte 63 is a continuation byte, n steps back to 62 and the whole character
  // is dropped.
  size_t n = kMaxIdentifier;
  // Never cut inside a UTF-8 sequence.
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

velmar::ConnPool* Migrator::CataloguePool() const {
  const velmar::DB& db = *Config.DB;
  if (db.Config->DryRun) return nullptr;
  // The statement's own pool goes before the configured one, so that lookups run on the same
  // connection source as the handle's statements. The returned pointer is borrowed from the
  // handle.
  if (db.Statement && db.Statement->ConnPool) return db.Statement->ConnPool.get();
  return db.Config->ConnPool.get();
}

base::Context Migrator::Ctx() const {
  // Without a statement the lookups run under the background context, which has no deadline and
  // cannot be cancelled.
  return Config.DB->Statement ? Config.DB->Statement->Context : base::Background();
}

std::string Migrator::CurrentDatabase() {
  std::string name;
  velmar::ConnPool* pool = CataloguePool();
  // A dry run and a failed query both give an empty name; the error itself is not passed on.
  if (pool == nullptr || postgres::CurrentDatabase(Ctx(), *pool, &name)) return "";
  return name;
}

base::Error Migrator::GetTables(std::vector<std::string>* out) {
  out->clear();
  velmar::ConnPool* pool = CataloguePool();
  return pool ? postgres::GetTables(Ctx(), *pool, out) : base::Error();
}

bool Migrator::HasTable(const clause::Value& value, base::Error* err) {
  bool found = false;
  base::Error e = RunWithValue(value, [&](velmar::Statement& stmt) -> base::Error {
    velmar::ConnPool* pool = CataloguePool();
    if (pool == nullptr) return {};
    return TableExists(Ctx(), *pool, CatalogueName(stmt, stmt.Table), &found);
  });
  // The error is handed out separately because false alone reads as "no such table", and a caller
  // acting on that would try to create one. A dry run returns false with no error.
  if (err) *err = e;
  return found && !e;
}

// Walks the columns in model order and stops at the first failure; comments set before it stay. A
// null only means every field, otherwise fields are compared by address, so only must point into
// this statement's own schema.
base::Error Migrator::CommentColumns(velmar::Statement& stmt, const schema::Field* only) {
  if (!stmt.Schema) return {};
  for (const std::string& dbName : stmt.Schema->DBNames) {
    auto it = stmt.Schema->FieldsByDBName.find(dbName);
    if (it == stmt.Schema->FieldsByDBName.end()) continue;
    const schema::Field* f = it->second;
    if (f->IgnoreMigration || f->Comment.empty() || (only && f != only)) continue;
    // The comment is written into the text as a literal, while table and column go through
    // placeholders to be quoted.
    if (base::Error err = Exec("COMMENT ON COLUMN ?.? IS " + Literal(f->Comment),
                               {CurrentTable(stmt), ColumnRef(dbName)})) {
      return err;
    }
  }
  return {};
}

base::Error Migrator::CreateTable(const clause::List& values) {
  // The comments come in a second pass because COMMENT ON COLUMN needs the table to exist.
  if (base::Error err = Base::CreateTable(values)) return err;
  for (const clause::Value& value : ReorderModels(values, false)) {
    base::Error err =
        RunWithValue(value, [&](velmar::Statement& stmt) { return CommentColumns(stmt, nullptr); });
    if (err) return err;
  }
  return {};
}

base::Error Migrator::DropTable(const clause::List& values) {
  clause::List ordered = ReorderModels(values, false);
  // Goes through the ordered models backwards, so tables that refer to others are dropped before
  // the ones they refer to.
  for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
    // A new session for each table keeps one DROP's statement state out of the next.
    velmar::DBPtr tx = Config.DB->Session(velmar::Session{});
    base::Error err = RunWithValue(*it, [&](velmar::Statement& stmt) {
      // IF EXISTS makes a missing table a success. CASCADE also removes foreign keys in other
      // tables that point here, though not those tables. A failure ends the loop with the earlier
      // tables already dropped if no transaction surrounds the call.
      return tx->Exec("DROP TABLE IF EXISTS ? CASCADE", {CurrentTable(stmt)})->Error;
    });
    if (err) return err;
  }
  return {};
}

base::Error Migrator::AddColumn(const clause::Value& value, const std::string& name) {
  if (base::Error err = Base::AddColumn(value, name)) return err;
  return RunWithValue(value, [&](velmar::Statement& stmt) -> base::Error {
    // A name that is not a field of the model has no comment to write, which is no error.
    const schema::Field* f = FindField(stmt, name);
    if (f == nullptr || f->IgnoreMigration || f->Comment.empty()) return {};
    return CommentColumns(stmt, f);
  });
}

base::Error Migrator::AlterColumn(const clause::Value& value, const std::string& field) {
  return RunWithValue(value, [&](velmar::Statement& stmt) -> base::Error {
    const schema::Field* f = FindField(stmt, field);
    if (f == nullptr) return base::Errorf("failed to look up field with name: %s", field);
    // The type is an expression so that it is spliced in as SQL text; a bound string could not
    // stand in a type's place.
    clause::Expr type(AlterableType(DataTypeOf(*f)));
    if (base::Error err =
            Exec("ALTER TABLE ? ALTER COLUMN ? TYPE ? USING ?::?",
                 {CurrentTable(stmt), ColumnRef(f->DBName), type, ColumnRef(f->DBName), type})) {
      return err;
    }
    // NOT NULL is added but not taken away: a nullable field leaves an existing constraint in
    // place. Setting it fails if the column already holds nulls.
    if (!f->NotNull) return {};
    return Exec("ALTER TABLE ? ALTER COLUMN ? SET NOT NULL",
                {CurrentTable(stmt), ColumnRef(f->DBName)});
  });
}

bool Migrator::HasColumn(const clause::Value& value, const std::string& name) {
  bool found = false;
  RunWithValue(value, [&](velmar::Statement& stmt) {
    if (velmar::ConnPool* pool = CataloguePool()) {
      // The name is resolved first and cut second, since the 63-byte limit applies to the database
      // name: CompanyID becomes company_id before its length is looked at.
      found = postgres::HasColumn(Ctx(), *pool, CatalogueName(stmt, stmt.Table),
                                  StoredColumnName(ResolveColumn(stmt, name)));
    }
    return base::Error();
  });
  return found;
}

base::Error Migrator::MigrateColumn(const clause::Value& value, const schema::Field& field,
                                    const velmar::ColumnType& columnType) {
  if (base::Error err = Base::MigrateColumn(value, field, columnType)) return err;
  std::string have;
  // Without a full type from the catalogue there is nothing to compare, and the column counts as
  // in order.
  if (field.IgnoreMigration || !columnType.FullColumnType(&have)) return {};
  std::string want = CanonicalType(DataTypeOf(field));
  // A serial field wants bigint or integer here and so matches its existing column. varchar(100)
  // wants character varying(100) and differs from a stored character varying(255).
  if (want.empty() || base::ToLowerASCII(have) == want) return {};
  if (!AltersExistingColumns()) {
    Warn(base::Sprintf("column %q of table %q has type %q, the model %q: left unchanged",
                       field.DBName, TableOf(value, field), have, want));
    return {};
  }
  // Goes through the handle's own migrator instead of calling this class directly, so an
  // AlterColumn supplied by the handle's dialect is the one that runs.
  return Through(Config.DB)->AlterColumn(value, field.Name);
}

base::Error Migrator::ColumnTypes(const clause::Value& value,
                                  std::vector<velmar::ColumnTypePtr>* out) {
  out->clear();
  return RunWithValue(value, [&](velmar::Statement& stmt) -> base::Error {
    velmar::ConnPool* pool = CataloguePool();
    // A dry run leaves the list empty and reports success, so an empty result does not prove that
    // the table is missing.
    if (pool == nullptr) return {};
    std::vector<CatalogueColumn> columns;
    if (base::Error err =
            postgres::ColumnTypes(Ctx(), *pool, CatalogueName(stmt, stmt.Table), &columns)) {
      return err;
    }
    for (CatalogueColumn& c : columns) {
      auto ct = std::make_shared<velmar::migrator::ColumnType>();
      ct->NameValue = c.Name;
      ct->DataTypeValue = c.DataType;
      ct->ColumnTypeValue = c.ColumnType;
      ct->PrimaryKeyValue = c.PrimaryKey;
      ct->UniqueValue = c.Unique;
      ct->AutoIncrementValue = c.AutoIncrement;
      ct->LengthValue = c.Length;
      ct->DecimalSizeValue = c.Precision;
      ct->ScaleValue = c.Scale;
      ct->NullableValue = c.Nullable;
      // The catalogue's 'x'::text is reduced to x, the form the model's setting is compared in.
      ct->DefaultValueValue = NormaliseDefault(c.Default);
      ct->CommentValue = c.Comment;
      out->push_back(std::move(ct));
    }
    return {};
  });
}

bool Migrator::HasConstraint(const clause::Value& value, const std::string& name) {
  bool found = false;
  RunWithValue(value, [&](velmar::Statement& stmt) {
    velmar::ConnPool* pool = CataloguePool();
    if (pool == nullptr) return base::Error();
    // The name may be that of a relation or a check in the model, and the guess also says which
    // table carries it, which need not be the statement's. With no match the name is looked up
    // literally.
    velmar::migrator::GuessedConstraint g = GuessConstraintAndTable(stmt, name);
    std::string constraint = g.Constraint ? g.Constraint->Name : g.Check ? g.Check->Name : name;
    found = postgres::HasConstraint(Ctx(), *pool, CatalogueName(stmt, g.Table), constraint);
    return base::Error();
  });
  return found;
}

clause::List Migrator::BuildIndexOptions(const std::vector<schema::IndexOption>& opts,
                                         velmar::Statement& stmt) {
  // PostgreSQL indexes whole columns: a prefix length has no place here.
  clause::List results;
  for (const schema::IndexOption& opt : opts) {
    // An expression takes the place of the column name and is written unquoted.
    std::string text = opt.Expression.empty()
                           ? stmt.Quote(opt.Field ? opt.Field->DBName : std::string())
                           : opt.Expression;
    // COLLATE has to come before the sort order in PostgreSQL's grammar.
    if (!opt.Collate.empty()) text += " COLLATE " + opt.Collate;
    if (!opt.Sort.empty()) text += " " + opt.Sort;
    results.push_back(clause::Expr(std::move(text)));
  }
  return results;
}

base::Error Migrator::CreateIndex(const clause::Value& value, const std::string& name) {
  return RunWithValue(value, [&](velmar::Statement& stmt) -> base::Error {
    std::optional<schema::Index> idx = schema::LookIndex(stmt.Schema.get(), name);
    if (!idx) return base::Errorf("failed to create index with name %s", name);
    std::shared_ptr<velmar::Migrator> m = Through(Config.DB);
    // Asks the handle's migrator for the option builder first, so an override there takes effect.
    // The raw pointer is valid while m lives, which is why m is kept in a local variable.
    auto* builder = dynamic_cast<velmar::migrator::BuildIndexOptionsInterface*>(m.get());
    clause::List opts = builder ? builder->BuildIndexOptions(idx->Fields, stmt)
                                : BuildIndexOptions(idx->Fields, stmt);
    // The clauses are appended in the order the grammar demands: class, INDEX, CONCURRENTLY, IF
    // NOT EXISTS, name, table, method, columns, condition. PostgreSQL refuses CONCURRENTLY inside
    // a transaction block.
    std::string sql = "CREATE ";
    if (!idx->Class.empty()) sql += idx->Class + " ";
    sql += "INDEX ";
    if (base::ToLowerASCII(idx->Option).find("concurrently") != std::string::npos)
      sql += "CONCURRENTLY ";
    // Two tasks migrating one model at once both find the index missing.
    sql += "IF NOT EXISTS ? ON ?";
    if (!idx->Type.empty()) sql += " USING " + idx->Type;
    sql += " ?";
    if (!idx->Where.empty()) sql += " WHERE " + idx->Where;
    if (base::Error err =
            Exec(sql, {ColumnRef(idx->Name), CurrentTable(stmt), clause::Value(std::move(opts))})) {
      return err;
    }
    if (idx->Comment.empty()) return {};
    return Exec("COMMENT ON INDEX ? IS " + Literal(idx->Comment), {IndexRef(stmt, idx->Name)});
  });
}

base::Error Migrator::DropIndex(const clause::Value& value, const std::string& name) {
  return RunWithValue(value, [&](velmar::Statement& stmt) {
    // IF EXISTS turns dropping an absent index into a success.
    return Exec("DROP INDEX IF EXISTS ?", {IndexRef(stmt, ResolveIndex(stmt, name))});
  });
}

bool Migrator::HasIndex(const clause::Value& value, const std::string& name) {
  bool found = false;
  RunWithValue(value, [&](velmar::Statement& stmt) {
    if (velmar::ConnPool* pool = CataloguePool()) {
      // A failed query and a missing index both come back as false here.
      found = postgres::HasIndex(Ctx(), *pool, CatalogueName(stmt, stmt.Table),
                                 ResolveIndex(stmt, name));
    }
    return base::Error();
  });
  return found;
}

base::Error Migrator::RenameIndex(const clause::Value& value, const std::string& oldName,
                                  const std::string& newName) {
  return RunWithValue(value, [&](velmar::Statement& stmt) {
    // RENAME TO takes a bare name, as the index stays in its schema; only the old name is
    // qualified. Both names are used as given, without a lookup in the model.
    return Exec("ALTER INDEX ? RENAME TO ?", {IndexRef(stmt, oldName), ColumnRef(newName)});
  });
}

base::Error Migrator::GetIndexes(const clause::Value& value, std::vector<velmar::IndexPtr>* out) {
  out->clear();
  return RunWithValue(value, [&](velmar::Statement& stmt) -> base::Error {
    velmar::ConnPool* pool = CataloguePool();
    if (pool == nullptr) return {};
    std::vector<CatalogueIndex> indexes;
    if (base::Error err =
            postgres::GetIndexes(Ctx(), *pool, CatalogueName(stmt, stmt.Table), &indexes)) {
      return err;
    }
    for (CatalogueIndex& c : indexes) {
      auto idx = std::make_shared<velmar::migrator::Index>();
      idx->TableName = c.Table;
      idx->NameValue = c.Name;
      idx->ColumnList = c.Columns;
      idx->PrimaryKeyValue = c.PrimaryKey;
      idx->UniqueValue = c.Unique;
      idx->OptionValue = c.Option;
      out->push_back(std::move(idx));
    }
    return {};
  });
}

}  // namespace norq::dialect::postgres
