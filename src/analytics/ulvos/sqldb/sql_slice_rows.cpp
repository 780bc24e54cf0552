/*
 * Reads a slice of records by row and column, so its values can be written as PostgreSQL COPY
 * fields or array elements. Read comes first: it decides whether the records suit this and makes a
 * plan for each column. Plain fields are later read straight from the records' memory, while the
 * others are converted to SQL values during Read and kept in bound_. The records must therefore
 * stay alive and unchanged while At, the two Append methods and KindOf are in use.
 */
#include "analytics/ulvos/sqldb/sql_slice_rows.h"

#include "base/gofmt.h"
#include "reflect/kind.h"
#include "sql/postgres/bulk_text.h"
#include "velmar/callbacks/create.h"
#include "velmar/db.h"
#include "velmar/sql_args.h"
#include "velmar/statement.h"
#include "velmar/utils/capabilities.h"

namespace norq::analytics::ulvos::sqldb {
namespace {

namespace clause = velmar::clause;
namespace pg = sql::postgres;
using reflect::Kind;

// Whether the statement builder binds v as one parameter (rather than
// writing it as SQL, a sub-query or a parenthesised list), in the order of
// its own checks.
bool BoundAsOneParameter(const clause::Value& v) {
  if (v.AsNamed() || v.AsColumn() || v.AsTable() || v.AsExpression()) return false;
  // Must come before the list check: bytes are bound as one parameter although they are a sequence
  // too.
  if (v.As<reflect::Bytes>()) return true;
  if (v.IsAnyList() || v.AsDB()) return false;
  // A list type that supplies its own database value is bound as one parameter, so this is asked
  // before lists and arrays are ruled out.
  if (clause::HasDatabaseValue(v)) return true;
  return !clause::IsListOrArray(v);
}

// Where f lies in a record when it is reached without a pointer.
bool OffsetOf(const velmar::schema::Field& f, size_t* offset) {
  *offset = 0;
  // Adds up the offsets along the path: steps at 16 and 8 put the field at 24. A pointer before
  // the last step leads to other memory, where a fixed offset from the record means nothing. A
  // pointer at the last step does not matter, as it is not followed.
  for (size_t i = 0; i < f.path.size(); ++i) {
    if (f.path[i].pointer != nullptr && i + 1 < f.path.size()) return false;
    *offset += f.path[i].offset;
  }
  return !f.path.empty();
}

}  // namespace

// Sets *bulk to true when out is ready for use. If *bulk is false and no error is returned, the
// rows do not fit this way of writing, and out may be partly filled and must not be read. An error
// means that parsing, resolving or converting failed.
base::Error SliceRows::Read(const velmar::DBPtr& tx, const clause::Value& rows, bool* bulk,
                            SliceRows* out) {
  *bulk = false;
  velmar::Statement& stmt = *tx->Statement;
  stmt.Dest = rows;
  stmt.Model = rows;
  const reflect::Dynamic* d = rows.AsDynamic();
  if (base::Error err = stmt.Parse(d != nullptr ? d->Type() : nullptr)) return err;
  const velmar::schema::Schema& s = *stmt.Schema;
  const auto& rel = s.Relationships;
  // Hooks, extra create clauses, defaults filled in by the database and relations all need more
  // than placing column values, so such a schema is turned down before any record is looked at.
  if (s.BeforeSave || s.BeforeCreate || s.AfterSave || s.AfterCreate || !s.CreateClauses.empty() ||
      !s.FieldsWithDefaultDBValue.empty() || !rel.Relations.empty() || !rel.HasOne.empty() ||
      !rel.BelongsTo.empty() || !rel.HasMany.empty() || !rel.Many2Many.empty()) {
    return {};
  }
  if (base::Error err = velmar::ResolveReflectValue(stmt.Dest, true, &stmt.ReflectValue)) {
    return err;
  }
  namespace steps = velmar::steps;
  const steps::Ref target{stmt.ReflectValue.Type, stmt.ReflectValue.Addr};
  if (!steps::IsList(target.type)) return {};
  const size_t n = steps::Len(target);
  if (n == 0) return {};
  // Whatever the last slice left is cleared, its memory kept.
  out->columns_.clear();
  out->plan_.clear();
  out->records_.clear();
  out->bound_.clear();
  std::vector<void*>& records = out->records_;
  records.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    steps::Ref e = steps::Deref(steps::At(target, i));
    if (!steps::IsRecord(e.type)) return {};
    // Keeps the address and not a copy, with pointers to records already followed.
    records.push_back(e.addr);
  }
  const steps::CreateColumns create = steps::CreateColumnsOf(stmt);
  const size_t width = create.fields.size();
  out->plan_.resize(width);
  std::vector<size_t> boundColumns;
  for (size_t c = 0; c < width; ++c) {
    const velmar::schema::Field& f = *create.fields[c];
    out->columns_.push_back(f.DBName);
    Column& col = out->plan_[c];
    const reflect::TypeInfo& t = *f.FieldType;
    const Kind k = t.kind();
    const velmar::utils::Capabilities* caps = velmar::utils::CapabilitiesOf(t);
    // A plain field goes out as it lies in memory: no JSON form, default value, automatic time or
    // conversion of its own could change it. OffsetOf comes last and stores the offset as it
    // checks the path.
    const bool plain = f.DataType != velmar::schema::RawJSON && f.DefaultValueInterface.IsNil() &&
                       f.AutoCreateTime == 0 && f.AutoUpdateTime == 0 &&
                       (caps == nullptr || caps->value == nullptr) && OffsetOf(f, &col.offset);
    col.type = &t;
    if (plain && k == Kind::kBool) {
      col.source = Source::kBool;
    } else if (plain && reflect::IsSignedInt(k)) {
      col.source = Source::kInt;
    } else if (plain && reflect::IsUnsignedInt(k)) {
      col.source = Source::kUint;
    } else if (plain && reflect::IsFloat(k)) {
      col.source = Source::kFloat;
    } else if (plain && k == Kind::kString) {
      col.source = Source::kText;
    } else if (plain && k == Kind::kTime) {
      col.source = Source::kTime;
    } else {
      col.source = Source::kBound;
      // For a bound column, offset is its place among the bound columns, not a memory offset. If
      // columns 1 and 3 of four are bound, they get 0 and 1, boundWidth_ is 2, and row 3 of column
      // 3 is at bound_[3 * 2 + 1], index 7.
      col.offset = boundColumns.size();
      boundColumns.push_back(c);
    }
  }
  out->boundWidth_ = boundColumns.size();
  out->bound_.resize(n * out->boundWidth_);
  // The builder's checks depend on a value's type alone: each column's
  // type is checked once, unless its values change type.
  std::vector<const reflect::TypeInfo*> checked(boundColumns.size(), nullptr);
  for (size_t r = 0; r < n; ++r) {
    for (size_t b = 0; b < boundColumns.size(); ++b) {
      const size_t c = boundColumns[b];
      const clause::Value v = create.ValueOf(c, records[r]);
      const reflect::Dynamic* value = v.AsDynamic();
      const reflect::TypeInfo* type = value != nullptr ? value->Type() : nullptr;
      // A value without a type has nothing to remember it by, so it is checked in every row.
      if (type == nullptr || type != checked[b]) {
        if (!BoundAsOneParameter(v)) return {};
        checked[b] = type;
      }
      // Unlike an unsuitable value, a failed conversion is returned as an error, which names the
      // argument by its number.
      if (base::Error err = velmar::ConvertToSQLArg(v, &out->bound_[r * out->boundWidth_ + b])) {
        return base::Errorf("sql: converting argument $%d type: %v", out->indexOf(r, c), err);
      }
    }
  }
  // An error already on tx also ends the read, with *bulk still false.
  if (tx->Error) return tx->Error;
  *bulk = true;
  return {};
}

// Bound values were converted in Read; the rest are fetched from the record now, so r and c must
// lie within the slice that was read.
sql::Value SliceRows::At(size_t r, size_t c) const {
  const reflect::TypeInfo& t = *plan_[c].type;
  switch (plan_[c].source) {
    case Source::kBound:
      return bound(r, c);
    case Source::kBool:
      return t.GetBool(fieldOf(r, c));
    case Source::kInt:
      return t.GetInt(fieldOf(r, c));
    case Source::kUint:
      return t.GetUint(fieldOf(r, c));
    case Source::kFloat:
      return t.GetFloat(fieldOf(r, c));
    case Source::kText:
      return t.Str(fieldOf(r, c));
    case Source::kTime:
      return t.TimeOf(fieldOf(r, c));
  }
  return {};
}

base::Error SliceRows::AppendCopyField(size_t r, size_t c, std::string* out) const {
  switch (plan_[c].source) {
    case Source::kBound:
      return pg::AppendCopyField(bound(r, c), indexOf(r, c), out);
    case Source::kText:
      // Text goes from the record to the output without an sql::Value in between; other plain
      // kinds pass through At.
      return pg::AppendCopyText(plan_[c].type->Str(fieldOf(r, c)), indexOf(r, c), out);
    default:
      return pg::AppendCopyField(At(r, c), indexOf(r, c), out);
  }
}

// Takes the same three routes as AppendCopyField, but writes the form for array elements.
base::Error SliceRows::AppendArrayElement(size_t r, size_t c, std::string* out) const {
  switch (plan_[c].source) {
    case Source::kBound:
      return pg::AppendArrayElement(bound(r, c), indexOf(r, c), out);
    case Source::kText:
      return pg::AppendArrayText(plan_[c].type->Str(fieldOf(r, c)), indexOf(r, c), out);
    default:
      return pg::AppendArrayElement(At(r, c), indexOf(r, c), out);
  }
}

// Finds one parameter type for a whole column. Nulls are passed over, and a column of nulls alone
// gives "" and true. Two different types give false, and *kind then holds the first one and should
// not be used. A plain column is judged by row 0, which exists because Read turns down an empty
// list.
bool SliceRows::KindOf(size_t c, std::string_view* kind) const {
  if (plan_[c].source != Source::kBound) {
    // A plain field's values are all of its one type.
    *kind = pg::ParamTypeName(At(0, c));
    return true;
  }
  bool seen = false;
  for (size_t r = 0; r < rows(); ++r) {
    const sql::Value& x = bound(r, c);
    if (x.IsNull()) continue;
    std::string_view k = pg::ParamTypeName(x);
    if (seen && k != *kind) return false;
    *kind = k;
    seen = true;
  }
  if (!seen) *kind = "";
  return true;
}

}  // namespace norq::analytics::ulvos::sqldb
