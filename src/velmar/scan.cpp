#include "velmar/scan.h"

#include <algorithm>
#include <any>
#include <deque>
#include <memory>

#include "base/gofmt.h"
#include "reflect/go_format.h"
#include "runtime/work_feed.h"
#include "sql/row_sink.h"
#include "sql/scan.h"
#include "velmar/db.h"
#include "velmar/errors.h"
#include "velmar/statement.h"
#include "velmar/utils/capabilities.h"

namespace norq::velmar {

namespace {

using reflect::Kind;

// A column value as the ORM's any value: NULL is nil, every other value
// its own kind.
clause::Value ToValue(const sql::Value& v) {
  return std::visit(
      [](const auto& x) -> clause::Value {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, sql::Null>) {
          return clause::Value();
        } else {
          return reflect::Dynamic::Of(x);
        }
      },
      v.storage());
}

// The map entry of a column: bytes become text, as Go's scanner copies
// them out of the driver's buffer.
reflect::Dynamic ToMapEntry(const sql::Value& v) {
  if (v.IsNull()) return reflect::Dynamic();
  if (v.Is<reflect::Bytes>()) return reflect::Dynamic::Of(v.Get<reflect::Bytes>().str());
  clause::Value value = ToValue(v);
  const reflect::Dynamic* d = value.AsDynamic();
  return d ? *d : reflect::Dynamic();
}

template <class T>
base::Error AssignVia(const sql::Value& src, T* tmp) {
  return sql::ConvertAssign(src, tmp);
}

// Scans one column value into a described destination, converted as Go's
// database/sql converts it.
base::Error ScanInto(const sql::Value& src, const reflect::TypeInfo& t, void* dst) {
  if (const auto* caps = utils::CapabilitiesOf(t); caps && caps->scan) {
    clause::Value value = ToValue(src);
    const reflect::Dynamic* d = value.AsDynamic();
    return caps->scan(dst, d ? *d : reflect::Dynamic());
  }
  Kind k = t.kind();
  if (k == Kind::kPointer) {
    if (src.IsNull()) {
      t.SetNil(dst);
      return {};
    }
    void* target = t.Pointee(dst);
    if (target == nullptr) target = t.Allocate(dst);
    return ScanInto(src, t.Elem(), target);
  }
  if (k == Kind::kInterface) {
    clause::Value value = ToValue(src);
    const reflect::Dynamic* d = value.AsDynamic();
    t.DynamicOf(dst) = d ? *d : reflect::Dynamic();
    return {};
  }
  if (k == Kind::kBool) {
    bool b = false;
    if (base::Error err = AssignVia(src, &b)) return err;
    t.SetBool(dst, b);
    return {};
  }
  if (reflect::IsSignedInt(k)) {
    int64_t i = 0;
    if (base::Error err = AssignVia(src, &i)) return err;
    t.SetInt(dst, i);
    return {};
  }
  if (reflect::IsUnsignedInt(k)) {
    uint64_t u = 0;
    if (base::Error err = AssignVia(src, &u)) return err;
    t.SetUint(dst, u);
    return {};
  }
  if (reflect::IsFloat(k)) {
    double f = 0;
    if (base::Error err = AssignVia(src, &f)) return err;
    t.SetFloat(dst, f);
    return {};
  }
  if (k == Kind::kString) return AssignVia(src, &t.Str(dst));
  if (k == Kind::kBytes) return AssignVia(src, &t.BytesOf(dst));
  if (k == Kind::kTime) return AssignVia(src, &t.TimeOf(dst));
  return base::Errorf("unsupported Scan, storing driver.Value type %s into type *%s",
                      src.GoTypeName(), t.String());
}

// A field declared as a reference to a flag, a number or text that reads
// itself from no column form of its own.
bool HeldAsReferencedType(const schema::Field& f) {
  if (f.FieldType->kind() != Kind::kPointer) return false;
  const reflect::TypeInfo& t = *f.IndirectFieldType;
  Kind k = t.kind();
  if (k != Kind::kBool && !reflect::IsSignedInt(k) && !reflect::IsUnsignedInt(k) &&
      !reflect::IsFloat(k) && k != Kind::kString && k != Kind::kBytes) {
    return false;
  }
  const utils::Capabilities* caps = utils::CapabilitiesOf(t);
  return caps->scan == nullptr;
}

base::Error ScanError(size_t index, const std::string& column, const base::Error& err) {
  return base::Errorf("sql: Scan error on column index %d, name %q: %w", index, column, err);
}

bool IsPlainDest(const reflect::TypeInfo& t) {
  Kind k = t.kind();
  return k == Kind::kBool || reflect::IsSignedInt(k) || reflect::IsUnsignedInt(k) ||
         reflect::IsFloat(k) || k == Kind::kString || k == Kind::kTime;
}

bool IsAnyMap(const reflect::TypeInfo& t) {
  return t.kind() == Kind::kMap && &t.Key() == &reflect::TypeOf<std::string>() &&
         &t.Elem() == &reflect::TypeOf<reflect::Dynamic>();
}

// How one column reaches a record: a field of the record, or a field of a
// related record reached through a relationship field.
struct Target {
  const schema::Field* field = nullptr;
  const schema::Field* relField = nullptr;
};

Target MatchColumn(const schema::Schema& s, const std::string& column) {
  if (const schema::Field* f = s.LookUpField(column); f != nullptr && f->Readable) {
    return {f, nullptr};
  }
  size_t sep = column.find("__");
  if (sep == std::string::npos) return {};
  auto rel = s.Relationships.Relations.find(column.substr(0, sep));
  if (rel == s.Relationships.Relations.end() || rel->second->FieldSchema == nullptr) return {};
  const schema::Field* f = rel->second->FieldSchema->LookUpField(column.substr(sep + 2));
  if (f == nullptr || !f->Readable) return {};
  return {f, rel->second->Field};
}

class Scanner : public sql::driver::RowSink {
 public:
  Scanner(sql::Rows* rows, DB& db, bool initialized)
      : rows_(rows), db_(db), stmt_(*db.Statement), initialized_(initialized) {}

  void Run();
  // Whether Run would read the rows into a list of records held by
  // reference, the one destination that may take rows as they arrive.
  bool ListsByReference() const;
  // The rows of a listing as the driver reads them.
  void Columns(const std::vector<sql::driver::Column>& columns) override;
  void Row(std::vector<sql::Value> row) override;
  // Reads what the driver kept into rows (all of it when it handed over
  // none) and finishes the list's JSON columns; after a failed query, only
  // finishes what was handed over.
  void EndStream(sql::Rows& rows, bool failed);

 private:
  bool Next() {
    if (initialized_) {
      initialized_ = false;
      return true;
    }
    return rows_->Next();
  }
  const std::vector<sql::Value>& CurrentRow() const { return rows_->Current(); }
  void ScanMap(reflect::Dynamic::Object& m);
  void ScanList(const reflect::TypeInfo& lt, void* list);
  void BeginList(const reflect::TypeInfo& lt, void* list);
  void ListRow(std::vector<sql::Value> row);
  void EndList();
  // A JSON column of a listed row, decoded once its row is read, on
  // another processor when the rows hold much JSON text.
  struct PendingJSON {
    void* record;
    size_t column;
    clause::Value text;
    base::Error error;
  };
  void Decode(PendingJSON& p);
  void ScanRecord(const reflect::TypeInfo& t, void* record);
  // Writes one column into a record and reports a setter's failure.
  void Apply(void* record, const schema::Schema& s, size_t i, const Target& target,
             const sql::Value& v);
  void Report(const schema::Schema& s, void* record, size_t i, const base::Error& err);
  std::shared_ptr<schema::Schema> SchemaFor(const reflect::TypeInfo& t);

  sql::Rows* rows_;
  DB& db_;
  velmar::Statement& stmt_;
  bool initialized_;
  std::vector<std::string> columns_;

  // The list being read.
  struct List {
    const reflect::TypeInfo* lt = nullptr;
    void* list = nullptr;
    bool byReference = false;
    const reflect::TypeInfo* rt = nullptr;
    std::shared_ptr<schema::Schema> s;
    std::vector<Target> targets;
    bool plain = false;
    std::any held;
    const JSONColumnReader* reader = nullptr;
    // The JSON columns in row order, a batch of at least kBytesPerPiece
    // handed to the feed as soon as it is full. A deque keeps the batches
    // in place while later ones are added.
    std::deque<std::vector<PendingJSON>> batches;
    size_t batchBytes = 0;
    std::unique_ptr<runtime::WorkFeed> feed;
  };
  std::unique_ptr<List> list_;
};

// Decoding the JSON columns of a long listing (documents of tens of
// kilobytes each) costs far more than reading its rows, and each value is
// independent: a piece of work per this much text, up to a processor each.
constexpr size_t kBytesPerPiece = 64 * 1024;

std::shared_ptr<schema::Schema> Scanner::SchemaFor(const reflect::TypeInfo& t) {
  if (stmt_.Schema && stmt_.Schema->ModelType == &t) return stmt_.Schema;
  if (t.kind() != Kind::kStruct) return stmt_.Schema;
  const velmar::Config& c = *db_.Config;
  std::shared_ptr<schema::Schema> s;
  if (schema::Parse(&t, *c.cacheStore, c.NamingStrategy, c.AutoEmbedd, c.UseJSONTags, &s)) {
    return stmt_.Schema;
  }
  return s;
}

void Scanner::Report(const schema::Schema& s, void* record, size_t i, const base::Error& err) {
  // A column that cannot be read (a corrupt JSON column above all) is not
  // served as an empty value in silence.
  std::string id = "?";
  if (s.PrioritizedPrimaryField != nullptr) {
    auto [v, zero] = s.PrioritizedPrimaryField->ValueOf(record);
    if (const reflect::Dynamic* d = v.AsDynamic()) id = base::Sprintf("%v", *d);
  }
  base::Error wrapped =
      base::Errorf("table %s, column %s, row %s: %w", s.Table, columns_[i], id, err);
  db_.Config->Logger->Warn(stmt_.Context, base::Sprintf("failed to read %v", wrapped));
  db_.AddError(wrapped);
}

void Scanner::Apply(void* record, const schema::Schema& s, size_t i, const Target& target,
                    const sql::Value& v) {
  void* into = record;
  if (target.relField != nullptr) {
    void* rel = target.relField->ReflectValueOf(record);
    const reflect::TypeInfo& ft = *target.relField->FieldType;
    if (ft.kind() == Kind::kPointer) {
      if (ft.Pointee(rel) == nullptr) {
        if (v.IsNull()) return;
        ft.Allocate(rel);
      }
      rel = ft.Pointee(rel);
    }
    into = rel;
  }
  const schema::Field& f = *target.field;
  clause::Value value = ToValue(v);
  if (f.DataType == schema::RawJSON) {
    // A JSON column is read as its raw bytes, whatever type the server
    // reports, and decoded by the field's setter. Empty text, the stored
    // form of an empty interface, is no JSON and reads as NULL does.
    if (v.Is<std::string>()) {
      if (v.Get<std::string>().empty()) return;
      value = reflect::Dynamic::Of(reflect::Bytes(v.Get<std::string>()));
    } else if (v.Is<reflect::Bytes>() && v.Get<reflect::Bytes>().empty()) {
      return;
    }
  } else if (HeldAsReferencedType(f) && !v.IsNull()) {
    // A reference to a flag, number or text receives the column converted
    // to the referenced type first, as a holder of that type would, so it
    // reads what a field of that type reads (MariaDB's 1 for true,
    // PostgreSQL's numeric text for a number).
    std::shared_ptr<void> held = f.IndirectFieldType->New();
    if (base::Error err = ScanInto(v, *f.IndirectFieldType, held.get())) {
      db_.AddError(ScanError(i, columns_[i], err));
      return;
    }
    value = reflect::Dynamic(*f.IndirectFieldType, std::move(held));
  }
  if (base::Error err = f.Set(into, value)) Report(s, record, i, err);
}

void Scanner::ScanMap(reflect::Dynamic::Object& m) {
  db_.RowsAffected = 1;
  scanIntoMap(m, CurrentRow(), columns_);
}

void Scanner::ScanRecord(const reflect::TypeInfo& t, void* record) {
  std::shared_ptr<schema::Schema> s = SchemaFor(t);
  if (!Next()) return;
  db_.RowsAffected = 1;
  const auto& row = CurrentRow();
  for (size_t i = 0; i < columns_.size(); i++) {
    Target target = s ? MatchColumn(*s, columns_[i]) : Target{};
    if (target.field != nullptr && s) {
      Apply(record, *s, i, target, row[i]);
    } else if (columns_.size() == 1 && columns_[i].find("__") == std::string::npos) {
      // One unmatched column: the destination itself receives it.
      if (base::Error err = ScanInto(row[i], t, record))
        db_.AddError(ScanError(i, columns_[i], err));
    }
  }
}

void Scanner::ScanList(const reflect::TypeInfo& lt, void* list) {
  BeginList(lt, list);
  while (Next()) ListRow(rows_->TakeRow());
  EndList();
}

void Scanner::BeginList(const reflect::TypeInfo& lt, void* list) {
  list_ = std::make_unique<List>();
  List& l = *list_;
  l.lt = &lt;
  l.list = list;
  const reflect::TypeInfo& et = lt.Elem();
  l.byReference = et.kind() == Kind::kPointer;
  l.rt = l.byReference ? &et.Elem() : &et;
  lt.Resize(list, 0);
  lt.MakeEmpty(list);

  l.s = stmt_.Schema ? SchemaFor(*l.rt) : nullptr;
  l.targets.resize(columns_.size());
  if (l.s) {
    for (size_t i = 0; i < columns_.size(); i++) l.targets[i] = MatchColumn(*l.s, columns_[i]);
  }
  const auto* caps = utils::CapabilitiesOf(*l.rt);
  l.plain = columns_.size() == 1 && ((caps && caps->scan) || l.rt->kind() != Kind::kStruct ||
                                     (l.s && l.s->ModelType == &schema::TimeReflectType()));
  if (stmt_.Settings.Load(std::string(kJSONColumnReaderSetting), &l.held)) {
    l.reader = std::any_cast<JSONColumnReader>(&l.held);
  }
  l.batches.emplace_back();
}

void Scanner::ListRow(std::vector<sql::Value> row) {
  List& l = *list_;
  db_.RowsAffected++;
  size_t n = l.lt->Len(l.list);
  l.lt->Resize(l.list, n + 1);
  void* slot = l.lt->Index(l.list, n);
  void* elem = l.byReference ? l.lt->Elem().Allocate(slot) : slot;
  if (l.plain) {
    if (base::Error err = ScanInto(row[0], *l.rt, elem))
      db_.AddError(ScanError(0, columns_[0], err));
    return;
  }
  if (!l.s) return;
  std::vector<PendingJSON>& batch = l.batches.back();
  for (size_t i = 0; i < columns_.size(); i++) {
    if (l.targets[i].field == nullptr) continue;
    sql::Value& v = row[i];
    // Records held by reference keep their address while the list grows,
    // so their JSON columns can be decoded beside the rows that follow.
    if (l.byReference && l.targets[i].relField == nullptr &&
        l.targets[i].field->DataType == schema::RawJSON) {
      const std::string* text = v.Is<std::string>() ? &v.Get<std::string>() : nullptr;
      const reflect::Bytes* bytes = v.Is<reflect::Bytes>() ? &v.Get<reflect::Bytes>() : nullptr;
      if ((text && !text->empty()) || (bytes && !bytes->empty())) {
        l.batchBytes += text ? text->size() : bytes->size();
        reflect::Bytes held = text ? reflect::Bytes(std::move(v).Take<std::string>())
                                   : std::move(v).Take<reflect::Bytes>();
        batch.push_back({elem, i, reflect::Dynamic::Of(std::move(held)), {}});
        continue;
      }
    }
    Apply(elem, *l.s, i, l.targets[i], v);
  }
  // Handed over only now that every other column of the row is in its
  // record: a reader of a JSON column may read them.
  if (l.batchBytes < kBytesPerPiece) return;
  runtime::Scheduler& scheduler = runtime::Scheduler::Default();
  if (!l.feed) l.feed = std::make_unique<runtime::WorkFeed>(scheduler, scheduler.Processors());
  l.feed->Add([this, &batch] {
    for (PendingJSON& p : batch) Decode(p);
  });
  l.batches.emplace_back();
  l.batchBytes = 0;
}

void Scanner::Decode(PendingJSON& p) {
  const List& l = *list_;
  const reflect::Dynamic* text = p.text.AsDynamic();
  const reflect::Bytes* bytes = text ? text->As<reflect::Bytes>() : nullptr;
  if (!(l.reader && *l.reader && bytes &&
        (*l.reader)(p.record, columns_[p.column], bytes->view()))) {
    p.error = l.targets[p.column].field->Set(p.record, p.text);
  }
  p.text = clause::Value();
}

void Scanner::EndList() {
  List& l = *list_;
  // The last batch, short of a piece, on this thread: a short listing
  // never starts a task.
  for (PendingJSON& p : l.batches.back()) Decode(p);
  if (l.feed) l.feed->Wait();
  // Reported in row order, on this thread, as a scan on one thread would.
  for (std::vector<PendingJSON>& batch : l.batches) {
    for (PendingJSON& p : batch) {
      if (p.error) Report(*l.s, p.record, p.column, p.error);
    }
  }
  list_.reset();
}

bool Scanner::ListsByReference() const {
  const reflect::Dynamic* dest = stmt_.Dest.AsDynamic();
  const reflect::TypeInfo* dt = dest ? dest->Type() : nullptr;
  if (dt != nullptr && (IsAnyMap(*dt) || (dt->kind() == Kind::kPointer && IsAnyMap(dt->Elem())))) {
    return false;
  }
  const ReflectValue& rv = stmt_.ReflectValue;
  if (!rv.IsValid() || !stmt_.Schema) return false;
  const reflect::TypeInfo& t = *rv.Type;
  return t.kind() == Kind::kSlice && !IsAnyMap(t.Elem()) && t.Elem().kind() == Kind::kPointer;
}

void Scanner::Columns(const std::vector<sql::driver::Column>& columns) {
  columns_.clear();
  for (const sql::driver::Column& c : columns) columns_.push_back(c.name);
  db_.RowsAffected = 0;
  BeginList(*stmt_.ReflectValue.Type, stmt_.ReflectValue.Addr);
}

void Scanner::Row(std::vector<sql::Value> row) { ListRow(std::move(row)); }

void Scanner::EndStream(sql::Rows& rows, bool failed) {
  rows_ = &rows;
  if (!list_) {
    if (!failed) Run();
    return;
  }
  if (!failed) {
    while (Next()) ListRow(rows_->TakeRow());
  }
  EndList();
}

void Scanner::Run() {
  columns_ = rows_->Columns();
  db_.RowsAffected = 0;
  const reflect::Dynamic* dest = stmt_.Dest.AsDynamic();
  const reflect::TypeInfo* dt = dest ? dest->Type() : nullptr;

  if (dt != nullptr) {
    reflect::Dynamic owner = *dest;
    const reflect::TypeInfo* t = dt;
    void* addr = owner.Mutable();
    if (t->kind() == Kind::kPointer && IsAnyMap(t->Elem())) {
      addr = t->Pointee(addr);
      t = &t->Elem();
    }
    if (IsAnyMap(*t) && addr != nullptr) {
      if (Next()) ScanMap(*static_cast<reflect::Dynamic::Object*>(addr));
      return;
    }
  }

  const ReflectValue& rv = stmt_.ReflectValue;
  if (rv.IsValid()) {
    const reflect::TypeInfo& t = *rv.Type;
    if (t.kind() == Kind::kSlice && IsAnyMap(t.Elem())) {
      while (Next()) {
        db_.RowsAffected++;
        reflect::Dynamic::Object m;
        scanIntoMap(m, CurrentRow(), columns_);
        size_t n = t.Len(rv.Addr);
        t.Resize(rv.Addr, n + 1);
        *static_cast<reflect::Dynamic::Object*>(t.Index(rv.Addr, n)) = std::move(m);
      }
    } else if (IsPlainDest(t)) {
      while (Next()) {
        db_.RowsAffected++;
        if (base::Error err = ScanInto(CurrentRow()[0], t, rv.Addr)) {
          db_.AddError(ScanError(0, columns_[0], err));
        }
      }
    } else if (t.kind() == Kind::kSlice) {
      ScanList(t, rv.Addr);
    } else if (t.kind() == Kind::kStruct) {
      ScanRecord(t, rv.Addr);
    } else if (Next() && !columns_.empty()) {
      if (base::Error err = ScanInto(CurrentRow()[0], t, rv.Addr)) {
        db_.AddError(ScanError(0, columns_[0], err));
      }
    }
  }
}

}  // namespace

namespace {

void Finish(sql::Rows& rows, DB& db) {
  if (base::Error err = rows.Err(); err && !(err == db.Error)) db.AddError(err);
  if (db.RowsAffected == 0 && db.Statement->RaiseErrorOnNotFound && !db.Error) {
    db.AddError(ErrRecordNotFound);
  }
}

}  // namespace

void Scan(sql::Rows& rows, DB& db, bool initialized) {
  Scanner(&rows, db, initialized).Run();
  Finish(rows, db);
}

void QueryAndScan(DB& db, const RowsQuery& query) {
  sql::Rows rows;
  Scanner scanner(&rows, db, false);
  const base::Context& ctx = db.Statement->Context;
  if (!scanner.ListsByReference()) {
    if (base::Error err = query(ctx, &rows)) {
      db.AddError(err);
      return;
    }
    scanner.Run();
  } else {
    base::Error err = query(sql::WithRowSink(ctx, &scanner), &rows);
    scanner.EndStream(rows, bool(err));
    if (err) {
      db.AddError(err);
      return;
    }
  }
  Finish(rows, db);
  (void)rows.Close();
}

void scanIntoMap(reflect::Dynamic::Object& mapValue, const std::vector<sql::Value>& values,
                 const std::vector<std::string>& columns) {
  for (size_t i = 0; i < columns.size() && i < values.size(); i++) {
    mapValue[columns[i]] = ToMapEntry(values[i]);
  }
}

}  // namespace norq::velmar
