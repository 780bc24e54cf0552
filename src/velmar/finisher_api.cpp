// The finishing calls: each puts its destination into the statement and
// runs one of the processor chains (create, query, update, delete, row,
// raw), some several or inside a transaction.
#include <algorithm>
#include <optional>

#include "base/ascii.h"
#include "base/gofmt.h"
#include "sql/rows.h"
#include "velmar/call_helpers.h"
#include "velmar/callbacks.h"
#include "velmar/db.h"
#include "velmar/errors.h"
#include "velmar/scan.h"
#include "velmar/statement.h"
#include "velmar/utils/utils.h"

namespace norq::velmar {

namespace {

// The column comes from a call without arguments, so no schema is needed yet: First and Last add
// this order before they even set the destination.
clause::OrderByColumn PrimaryKeyOrder(bool desc) {
  return clause::OrderByColumn{clause::PrimaryColumn(), desc, false};
}

// Splits the caller's list into a query and its arguments: {"name = ?", "bolt"} becomes the query
// "name = ?" with one argument. An empty list returns before conds[0] is read, and a condition
// that yields no expressions adds no WHERE clause.
void AddConds(DB& tx, const clause::List& conds) {
  if (conds.empty()) return;
  auto exprs = tx.Statement->BuildCondition(conds[0], clause::List(conds.begin() + 1, conds.end()));
  if (!exprs.empty()) tx.Statement->AddClause(std::make_shared<clause::Where>(std::move(exprs)));
}

// The type and storage of a destination followed through one reference
// (Go's reflect.Indirect); null storage for an empty reference or nil.
std::pair<const reflect::TypeInfo*, void*> IndirectOnce(const clause::Value& v) {
  const reflect::Dynamic* d = v.AsDynamic();
  if (d == nullptr || d->IsNil()) return {nullptr, nullptr};
  reflect::Dynamic owner = *d;
  const reflect::TypeInfo* t = owner.Type();
  void* addr = owner.Mutable();
  // Only one level is followed. A reference to a reference to a record still has pointer kind
  // here, so Save treats it neither as a list nor as a record and goes straight to its update.
  if (t->kind() == reflect::Kind::kPointer) {
    addr = t->Pointee(addr);
    t = &t->Elem();
  }
  // The address does not own its storage, so the caller must keep v alive for as long as it uses
  // the result.
  return {t, addr};
}

// A record's storage: a list element or a value behind one reference.
void* RecordOf(const reflect::TypeInfo& t, void* v) {
  // FindInBatches tests the result for null before it reads a key through it.
  return t.kind() == reflect::Kind::kPointer ? t.Pointee(v) : v;
}

// The column named by a condition's column: a text or a Column.
const std::string* ColumnName(const clause::Value& column) {
  // The result points into the column that was passed in and is valid only while that lives. Any
  // other kind of column gives null, which the callers take as "skip this one".
  if (const std::string* s = column.As<std::string>()) return s;
  if (const clause::Column* c = column.AsColumn()) return &c->Name;
  return nullptr;
}

void assignExprs(DB& db, const std::vector<clause::ExprPtr>& exprs);

// Writes one equality into the destination record; this is how the condition {"name": "made"}
// fills Name of a record that was not found. An unknown column, a missing schema or a destination
// that is not a single struct leaves the record as it is without an error; only a failing Set is
// reported.
void assignEq(DB& db, const clause::Eq& eq) {
  const std::string* name = ColumnName(eq.Column);
  velmar::Statement& s = *db.Statement;
  if (name == nullptr || s.Schema == nullptr) return;
  const schema::Field* field = s.Schema->LookUpField(*name);
  if (field == nullptr || s.ReflectValue.Kind() != reflect::Kind::kStruct) return;
  db.AddError(field->Set(s.ReflectValue.Addr, eq.Value));
}

// Walks a condition tree for values that a new record can take over. Equalities count, alone or
// nested under AND, because each fixes one value for one column; every other expression is passed
// over silently.
void assignExprs(DB& db, const std::vector<clause::ExprPtr>& exprs) {
  for (const auto& e : exprs) {
    if (auto* eq = dynamic_cast<const clause::Eq*>(e.get())) {
      assignEq(db, *eq);
    } else if (auto* a = dynamic_cast<const clause::AndConditions*>(e.get())) {
      assignExprs(db, a->Exprs);
    }
  }
}

// Tells condition maps from records by comparing the addresses of type descriptors. Accepted are
// text to text, text to any and any to any; a map from text to int64 is not, and goes on to
// schema::Parse in assignInterfacesToValue.
bool IsConditionMap(const clause::Value& v) {
  if (v.AsExpression() != nullptr) return true;
  const reflect::Dynamic* d = v.AsDynamic();
  if (d == nullptr || d->IsNil() || d->Type()->kind() != reflect::Kind::kMap) return false;
  const reflect::TypeInfo& k = d->Type()->Key();
  const reflect::TypeInfo& e = d->Type()->Elem();
  bool textKey = &k == &reflect::TypeOf<std::string>();
  bool anyKey = &k == &reflect::TypeOf<reflect::Dynamic>();
  bool textElem = &e == &reflect::TypeOf<std::string>();
  bool anyElem = &e == &reflect::TypeOf<reflect::Dynamic>();
  return (textKey && (textElem || anyElem)) || (anyKey && anyElem);
}

// Go's assignInterfacesToValue: values of conditions, attrs and assigns
// written into the destination record.
void assignInterfacesToValue(DB& db, const clause::List& values) {
  velmar::Statement& s = *db.Statement;
  for (const clause::Value& value : values) {
    if (IsConditionMap(value)) {
      auto exprs = s.BuildCondition(value, {});
      if (!exprs.empty()) assignExprs(db, exprs);
      continue;
    }
    const reflect::Dynamic* d = value.AsDynamic();
    std::shared_ptr<schema::Schema> vs;
    base::Error err =
        d == nullptr ? schema::ErrUnsupportedDataType
                     : schema::Parse(d->Type(), *db.Config->cacheStore, db.Config->NamingStrategy,
                                     db.Config->AutoEmbedd, db.Config->UseJSONTags, &vs);
    // A value without a schema means that the list is a condition in its text-and-arguments form.
    // The whole list is then built once from its first entry, and the return keeps the later
    // entries, which are its arguments, from being read as values of their own.
    if (err) {
      if (!values.empty()) {
        assignExprs(db,
                    s.BuildCondition(values[0], clause::List(values.begin() + 1, values.end())));
      }
      return;
    }
    auto [t, addr] = IndirectOnce(value);
    // A value that is not a single record, such as a list, has no fields to copy from.
    if (t == nullptr || addr == nullptr || t->kind() != reflect::Kind::kStruct) continue;
    for (const schema::Field* f : vs->Fields) {
      if (!f->Readable) continue;
      // Zero fields are not copied: a widget with an empty Name and Qty 4 sets Qty and leaves the
      // Name that the conditions gave. Fields are matched by name, so the value's type may differ
      // from the destination's.
      auto [v, zero] = f->ValueOf(addr);
      if (zero || s.Schema == nullptr) continue;
      const schema::Field* target = s.Schema->LookUpField(f->Name);
      if (target != nullptr && s.ReflectValue.Kind() == reflect::Kind::kStruct) {
        db.AddError(target->Set(s.ReflectValue.Addr, v));
      }
    }
  }
}

// A new list of t holding elements [from, to) of list.
reflect::Dynamic SubList(const reflect::TypeInfo& t, void* list, size_t from, size_t to) {
  const reflect::TypeInfo* st = &t;
  if (t.kind() == reflect::Kind::kArray) {
    // A fixed-size array cannot hold a batch; the batch is a slice of the
    // array's element type, which the create chain accepts alike.
    st = nullptr;
  }
  std::shared_ptr<void> sub = st ? st->New() : nullptr;
  if (!sub) return {};
  // Positions shift by from: for the range [2, 4), elements 2 and 3 land at 0 and 1. The elements
  // are copies, so what the create chain writes into them reaches the caller's list only through
  // CopyBack.
  st->Resize(sub.get(), to - from);
  for (size_t i = from; i < to; i++)
    t.Elem().Copy(st->Index(sub.get(), i - from), t.Index(list, i));
  return reflect::Dynamic(*st, std::move(sub));
}

// Copies a batch back into its list, so that values the database made
// (identifiers, defaults) reach the caller's records.
void CopyBack(const reflect::TypeInfo& t, void* list, const reflect::Dynamic& sub, size_t from) {
  // Undoes the shift made by SubList: with from = 2, batch element 0 goes back to position 2 and
  // element 1 to position 3. The handle is copied because Mutable cannot be called on the const
  // parameter.
  reflect::Dynamic s = sub;
  size_t n = t.Len(s.Value());
  for (size_t i = 0; i < n; i++) t.Elem().Copy(t.Index(list, from + i), t.Index(s.Mutable(), i));
}

}  // namespace

DBPtr DB::Create(clause::Value value, Caller loc) {
  utils::CallerScope caller(loc);
  if (Config->CreateBatchSize > 0)
    return CreateInBatches(std::move(value), Config->CreateBatchSize, loc);
  DBPtr tx = getInstance();
  tx->Statement->Dest = std::move(value);
  return Callback().Create().Execute(tx);
}

// Inserts a list in runs of batchSize and sums their row counts: 5 rows in twos go as [0, 2), [2,
// 4) and [4, 5). The batches run the create chain directly; going through Create would lead back
// here whenever CreateBatchSize is set.
DBPtr DB::CreateInBatches(clause::Value value, int batchSize, Caller loc) {
  utils::CallerScope caller(loc);
  auto [t, list] = IndirectOnce(value);
  DBPtr tx = getInstance();
  // A batch size below 1 has no batches to cut: one insert of everything.
  if (!IsList(t) || list == nullptr || t->kind() == reflect::Kind::kArray || batchSize < 1) {
    tx->Statement->Dest = std::move(value);
    return Callback().Create().Execute(tx);
  }
  int64_t rowsAffected = 0;
  const reflect::TypeInfo& lt = *t;
  void* items = list;
  // Holds the list while the batches run, as items is only a raw address into it.
  reflect::Dynamic keep = *value.AsDynamic();
  // Runs on whichever handle it is given, the transaction's or a plain session's, and stops at the
  // first batch that fails.
  auto batches = [&](DBPtr h) -> base::Error {
    size_t n = lt.Len(items);
    for (size_t i = 0; i < n; i += static_cast<size_t>(batchSize)) {
      size_t end = std::min(n, i + static_cast<size_t>(batchSize));
      reflect::Dynamic sub = SubList(lt, items, i, end);
      DBPtr subtx = h->getInstance();
      subtx->Statement->Dest = sub;
      subtx = h->Callback().Create().Execute(subtx);
      // The copy comes before the error test, so the caller's list also shows what the chain wrote
      // into a batch that then failed.
      CopyBack(lt, items, sub, i);
      if (subtx->Error) return subtx->Error;
      rowsAffected += subtx->RowsAffected;
    }
    return {};
  };
  if (tx->Config->SkipDefaultTransaction) {
    // Without a transaction every batch that ran stays written.
    tx->AddError(batches(tx->Session(velmar::Session{})));
  } else if (base::Error err = tx->Transaction(batches)) {
    tx->AddError(err);
    // The rollback undid every batch: none of their rows stayed.
    rowsAffected = 0;
  }
  tx->RowsAffected = rowsAffected;
  return tx;
}

// Chooses by the shape of the value. A list is created with an update on conflict, a record with a
// zero key is created, and everything else is updated, with a create to follow if the row turns
// out not to exist.
DBPtr DB::Save(clause::Value value, Caller loc) {
  utils::CallerScope caller(loc);
  DBPtr tx = getInstance();
  tx->Statement->Dest = value;
  auto [t, addr] = IndirectOnce(value);
  if (IsList(t)) {
    // An ON CONFLICT clause that the caller has set already is kept.
    if (tx->Statement->Clauses.count("ON CONFLICT") == 0) {
      auto oc = std::make_shared<clause::OnConflict>();
      oc->UpdateAll = true;
      tx = tx->Clauses({oc});
    }
    tx->Statement->Settings.Store("velmar:update_track_time", true);
    return Callback().Create().Execute(tx);
  }
  if (t != nullptr && t->kind() == reflect::Kind::kStruct && addr != nullptr) {
    base::Error err = tx->Statement->Parse(value.AsDynamic()->Type());
    if (!err && tx->Statement->Schema) {
      for (const schema::Field* pf : tx->Statement->Schema->PrimaryFields) {
        // One zero key field is enough: a record with the two-part key (5, 0) is inserted without
        // trying an update.
        if (pf->ValueOf(addr).second) return Callback().Create().Execute(tx);
      }
    }
  }
  // This must be read before "*" is added; afterwards Selects is no longer empty and the caller's
  // own selection could not be told apart.
  bool selectedUpdate = !tx->Statement->Selects.empty();
  if (!selectedUpdate) tx->Statement->Selects.push_back("*");
  tx = Callback().Update().Execute(tx);
  // Zero affected rows do not prove that the row is missing, since a server may count only rows
  // whose values changed, so a lookup decides. A dry run is left out because nothing ran and its
  // count says nothing.
  if (!tx->Error && tx->RowsAffected == 0 && !tx->Config->DryRun && !selectedUpdate &&
      tx->Statement->Schema) {
    // Without a schema there is no record type to look the row up with.
    const reflect::TypeInfo* mt = tx->Statement->Schema->ModelType;
    // A fresh record takes the lookup's result, so the values the caller wants saved are not
    // overwritten. It brings no key of its own; the lookup goes by the conditions already on tx.
    reflect::Dynamic probe(*mt, mt->New());
    base::Error err = tx->Session(velmar::Session{})->First(probe, {}, loc)->Error;
    if (base::Is(err, ErrRecordNotFound)) return tx->Create(value, loc);
  }
  return tx;
}

// First, Take and Last set RaiseErrorOnNotFound, so an empty result ends in ErrRecordNotFound.
// Find leaves it alone and reports an empty result through RowsAffected being 0.
DBPtr DB::First(clause::Value dest, clause::List conds, Caller loc) {
  utils::CallerScope caller(loc);
  DBPtr tx = Limit(1)->Order(PrimaryKeyOrder(false));
  AddConds(*tx, conds);
  tx->Statement->RaiseErrorOnNotFound = true;
  tx->Statement->Dest = std::move(dest);
  return Callback().Query().Execute(tx);
}

// No order is set, so with several matching rows the server picks which one comes back.
DBPtr DB::Take(clause::Value dest, clause::List conds, Caller loc) {
  utils::CallerScope caller(loc);
  DBPtr tx = Limit(1);
  AddConds(*tx, conds);
  tx->Statement->RaiseErrorOnNotFound = true;
  tx->Statement->Dest = std::move(dest);
  return Callback().Query().Execute(tx);
}

// Turning the key order round and keeping one row gives the row with the highest key.
DBPtr DB::Last(clause::Value dest, clause::List conds, Caller loc) {
  utils::CallerScope caller(loc);
  DBPtr tx = Limit(1)->Order(PrimaryKeyOrder(true));
  AddConds(*tx, conds);
  tx->Statement->RaiseErrorOnNotFound = true;
  tx->Statement->Dest = std::move(dest);
  return Callback().Query().Execute(tx);
}

DBPtr DB::Find(clause::Value dest, clause::List conds, Caller loc) {
  utils::CallerScope caller(loc);
  DBPtr tx = getInstance();
  AddConds(*tx, conds);
  tx->Statement->Dest = std::move(dest);
  return Callback().Query().Execute(tx);
}

// Pages by key, not by offset: each query after the first asks for keys above the last one
// delivered. With 5 rows and a size of 2 the batches hold 2, 2 and 1, and the short one ends the
// loop. With 4 rows a third query finds nothing and fc is not called for it.
DBPtr DB::FindInBatches(clause::Value dest, int batchSize, const BatchFunc& fc, Caller loc) {
  utils::CallerScope caller(loc);
  // Each round starts again from tx, so the limit and the key bound of one round do not pile up in
  // the next.
  DBPtr tx = Order(PrimaryKeyOrder(false))->Session(velmar::Session{});
  DBPtr queryDB = tx;
  int64_t rowsAffected = 0;
  int batch = 0;
  for (;;) {
    DBPtr result = queryDB->Limit(batchSize)->Find(dest, {}, loc);
    rowsAffected += result->RowsAffected;
    batch++;
    if (!result->Error && result->RowsAffected != 0) {
      tx->AddError(fc(result, batch));
    } else if (result->Error) {
      tx->AddError(result->Error);
    }
    if (tx->Error || result->RowsAffected < batchSize) break;
    const auto& rs = result->Statement->Schema;
    // Without a key there is nothing to continue from. The first full batch has been delivered by
    // then, and the error follows it.
    if (!rs || rs->PrioritizedPrimaryField == nullptr) {
      tx->AddError(ErrPrimaryKeyRequired);
      break;
    }
    // The key is read from the destination after fc has run. So fc must leave the last record and
    // its key in place: an emptied list ends the paging early, and a changed key moves the next
    // batch's start.
    auto [lt, list] = IndirectOnce(dest);
    if (!IsList(lt) || list == nullptr || lt->Len(list) == 0) break;
    void* last = RecordOf(lt->Elem(), lt->Index(list, lt->Len(list) - 1));
    if (last == nullptr) break;
    auto [pk, zero] = rs->PrioritizedPrimaryField->ValueOf(last);
    auto gt = std::make_shared<clause::Gt>();
    gt->Column = clause::PrimaryColumn();
    gt->Value = pk;
    queryDB = tx->Clauses({gt});
  }
  tx->RowsAffected = rowsAffected;
  return tx;
}

// Looks the record up with Find, so that a missing row is no error, and fills the record in memory
// without writing to the database. The order sets precedence: conditions first, then attrs, then
// assigns, each overwriting the one before.
DBPtr DB::FirstOrInit(clause::Value dest, clause::List conds, Caller loc) {
  utils::CallerScope caller(loc);
  DBPtr tx = Limit(1)->Order(PrimaryKeyOrder(false))->Find(std::move(dest), std::move(conds), loc);
  if (tx->RowsAffected == 0) {
    auto it = tx->Statement->Clauses.find("WHERE");
    if (it != tx->Statement->Clauses.end()) {
      if (auto* w = dynamic_cast<const clause::Where*>(it->second.Expression.get())) {
        assignExprs(*tx, w->Exprs);
      }
    }
    if (!tx->Statement->attrs.empty()) assignInterfacesToValue(*tx, tx->Statement->attrs);
  }
  // Unlike attrs, assigns also apply to a record that was found.
  if (!tx->Statement->assigns.empty()) assignInterfacesToValue(*tx, tx->Statement->assigns);
  return tx;
}

DBPtr DB::FirstOrCreate(clause::Value dest, clause::List conds, Caller loc) {
  utils::CallerScope caller(loc);
  DBPtr tx = Limit(1)->Order(PrimaryKeyOrder(false))->Find(dest, std::move(conds), loc);
  if (tx->RowsAffected == 0) {
    auto it = tx->Statement->Clauses.find("WHERE");
    if (it != tx->Statement->Clauses.end()) {
      if (auto* w = dynamic_cast<const clause::Where*>(it->second.Expression.get())) {
        assignExprs(*tx, w->Exprs);
      }
    }
    if (!tx->Statement->attrs.empty()) assignInterfacesToValue(*tx, tx->Statement->attrs);
    // The record now holds conditions, attrs and assigns, in rising precedence, and is inserted as
    // one row.
    if (!tx->Statement->assigns.empty()) assignInterfacesToValue(*tx, tx->Statement->assigns);
    return tx->Create(dest, loc);
  }
  const clause::List& assigns = Statement->assigns;
  if (!assigns.empty()) {
    auto exprs =
        tx->Statement->BuildCondition(assigns[0], clause::List(assigns.begin() + 1, assigns.end()));
    reflect::Dynamic::Object values;
    for (const auto& e : exprs) {
      // Only an equality names a column and the value to set; other expressions are dropped. The
      // assign {"qty": 9} yields the single entry qty with 9.
      auto* eq = dynamic_cast<const clause::Eq*>(e.get());
      if (eq == nullptr) continue;
      const std::string* name = ColumnName(eq->Column);
      const reflect::Dynamic* v = eq->Value.AsDynamic();
      if (name != nullptr) values[*name] = v ? *v : reflect::Dynamic();
    }
    return tx->Model(dest)->Updates(reflect::Dynamic::Of(std::move(values)), loc);
  }
  // Found with nothing to assign: the caller gets back the very handle it called on, so the
  // lookup's row count is not on the result.
  return shared_from_this();
}

DBPtr DB::Update(const std::string& column, clause::Value value, Caller loc) {
  utils::CallerScope caller(loc);
  DBPtr tx = getInstance();
  const reflect::Dynamic* v = value.AsDynamic();
  // A nil passes and is stored as an empty Dynamic. Any other value without a description puts
  // ErrInvalidData on tx before the chain is started.
  if (v == nullptr && !value.IsNil()) {
    // An update map holds described values only.
    tx->AddError(
        base::Errorf("%w: update of %s with %s", ErrInvalidData, column, FormatAny(value)));
  }
  reflect::Dynamic::Object values;
  values[column] = v ? *v : reflect::Dynamic();
  tx->Statement->Dest = reflect::Dynamic::Of(std::move(values));
  return Callback().Update().Execute(tx);
}

DBPtr DB::Updates(clause::Value values, Caller loc) {
  utils::CallerScope caller(loc);
  DBPtr tx = getInstance();
  tx->Statement->Dest = std::move(values);
  return Callback().Update().Execute(tx);
}

DBPtr DB::UpdateColumn(const std::string& column, clause::Value value, Caller loc) {
  utils::CallerScope caller(loc);
  DBPtr tx = getInstance();
  // Set on the instance before Update is called on that same instance; this flag is the only
  // difference from a plain Update.
  tx->Statement->SkipHooks = true;
  return tx->Update(column, std::move(value), loc);
}

DBPtr DB::UpdateColumns(clause::Value values, Caller loc) {
  utils::CallerScope caller(loc);
  DBPtr tx = getInstance();
  tx->Statement->SkipHooks = true;
  tx->Statement->Dest = std::move(values);
  return Callback().Update().Execute(tx);
}

DBPtr DB::Delete(clause::Value value, clause::List conds, Caller loc) {
  utils::CallerScope caller(loc);
  DBPtr tx = getInstance();
  AddConds(*tx, conds);
  tx->Statement->Dest = std::move(value);
  return Callback().Delete().Execute(tx);
}

// Runs the query with a count in place of the caller's selection, then puts the selection, order
// and model back, so that the same handle can go on to list the rows it counted.
DBPtr DB::Count(int64_t* count, Caller loc) {
  utils::CallerScope caller(loc);
  DBPtr tx = getInstance();
  velmar::Statement& s = *tx->Statement;
  bool modelSet = !s.Model.IsNil();
  if (!modelSet) s.Model = s.Dest;

  std::optional<clause::Clause> selectClause;
  if (auto it = s.Clauses.find("SELECT"); it != s.Clauses.end()) selectClause = it->second;

  auto countExpr = std::make_shared<clause::Expr>("count(*)");
  std::shared_ptr<clause::Expr> expr;
  // No selection gives count(*). One that already starts with "count(" leaves expr null and is
  // used as it stands. A single column is counted by name, with DISTINCT if asked for, and
  // anything more complex falls back to count(*).
  if (s.Selects.empty()) {
    expr = countExpr;
  } else {
    std::string first = s.Selects[0];
    // A selection of blanks only makes the search return npos, and erase then clears the whole
    // text.
    first.erase(0, first.find_first_not_of(" \t\r\n\v\f"));
    if (base::ToLowerASCII(first).rfind("count(", 0) != 0) {
      expr = countExpr;
      if (s.Selects.size() == 1) {
        std::vector<std::string> words = SplitWords(s.Selects[0]);
        const std::string middle = words.size() == 3 ? base::ToUpperASCII(words[1]) : "";
        if (words.size() == 1 || (words.size() == 3 && (middle == "AS" || middle == "."))) {
          std::string name = s.Selects[0];
          const reflect::Dynamic* m = s.Model.AsDynamic();
          if (m != nullptr && !s.Parse(m->Type()) && s.Schema) {
            // The caller may give the field's name; the query needs the column's.
            if (const schema::Field* f = s.Schema->LookUpField(name)) name = f->DBName;
          }
          expr = std::make_shared<clause::Expr>(s.Distinct ? "COUNT(DISTINCT(?))" : "COUNT(?)",
                                                clause::List{clause::Column{"", name, "", false}});
        }
      }
    }
  }
  if (expr) {
    auto sel = std::make_shared<clause::Select>();
    sel->Expression = expr;
    s.AddClause(sel);
  }

  std::optional<clause::Clause> orderBy;
  // A count over all rows has no use for an order, and PostgreSQL refuses to order an aggregate by
  // a column that is not grouped. With GROUP BY the order stays, as the groups are rows of their
  // own.
  if (auto it = s.Clauses.find("ORDER BY"); it != s.Clauses.end() && !s.Clauses.count("GROUP BY")) {
    orderBy = it->second;
    s.Clauses.erase(it);
  }

  // The count is written through a reference that does not own it.
  s.Dest = reflect::Dynamic::Of(
      reflect::Ptr<int64_t>(std::shared_ptr<int64_t>(std::shared_ptr<int64_t>(), count)));
  tx = Callback().Query().Execute(tx);
  // Any number of rows other than one is itself the result: grouping the names a, b, b returns two
  // rows, and the count is 2.
  if (tx->RowsAffected != 1) *count = tx->RowsAffected;

  velmar::Statement& after = *tx->Statement;
  if (orderBy) after.Clauses["ORDER BY"] = *orderBy;
  if (selectClause) {
    after.Clauses["SELECT"] = *selectClause;
  } else {
    // There was no selection before, so the count's own is removed; a later Find on this handle
    // would otherwise select it.
    after.Clauses.erase("SELECT");
  }
  if (!modelSet) after.Model = clause::Value();
  return tx;
}

namespace {

base::Error RowsOn(DB& tx, std::shared_ptr<sql::Rows>* out) {
  // The setting tells the row chain which result is wanted: true for DestRows, read here, and
  // false for DestRow, read by Row.
  tx.Statement->Settings.Store("rows", true);
  tx.Callback().Row().Execute(tx.shared_from_this());
  *out = tx.Statement->DestRows;
  // A dry run yields no rows; without this the caller would see success together with a null
  // result. An earlier error is kept.
  if (!*out && tx.Config->DryRun && !tx.Error) tx.Error = ErrDryRunModeUnsupported;
  return tx.Error;
}

}  // namespace

std::shared_ptr<sql::Row> DB::Row(Caller loc) {
  utils::CallerScope caller(loc);
  DBPtr tx = getInstance();
  tx->Statement->Settings.Store("rows", false);
  tx = Callback().Row().Execute(tx);
  std::shared_ptr<sql::Row> row = tx->Statement->DestRow;
  // Row has no way to return an error, so a dry run is logged and the caller must be ready for
  // null.
  if (!row && tx->Config->DryRun) {
    tx->Config->Logger->Error(tx->Statement->Context, ErrDryRunModeUnsupported.Message());
  }
  return row;
}

base::Error DB::Rows(std::shared_ptr<sql::Rows>* out, Caller loc) {
  utils::CallerScope caller(loc);
  return RowsOn(*getInstance(), out);
}

DBPtr DB::Scan(clause::Value dest, Caller loc) {
  utils::CallerScope caller(loc);
  // The configuration is copied so that the recorder replaces the logger for this call alone;
  // other users of the handle keep theirs.
  auto config = std::make_shared<velmar::Config>(*Config);
  std::shared_ptr<logger::Interface> currentLogger = config->Logger;
  // The recorder keeps the trace for the one entry below and forwards
  // everything else to the handle's own logger.
  auto recorder = std::make_shared<logger::traceRecorder>(currentLogger, base::Time::Now());
  config->Logger = recorder;
  DBPtr tx = getInstance();
  tx->Config = config;

  std::shared_ptr<sql::Rows> rows;
  // Rows records its error on the instance already; it is reported once.
  if (!RowsOn(*tx, &rows) && rows) {
    // Next has already moved to the first row when ScanRows is called, and an empty result leaves
    // the destination untouched.
    if (rows->Next()) {
      tx->ScanRows(*rows, std::move(dest), loc);
    } else {
      tx->RowsAffected = 0;
    }
    rows->Close();
  }
  DB& ran = *tx;
  currentLogger->Trace(
      tx->Statement->Context, recorder->BeginAt,
      [&]() { return std::make_pair(recorder->SQL, ran.RowsAffected); }, tx->Error);
  // From here on, calls on the returned handle log directly again and no longer go into the
  // recorder.
  tx->Config->Logger = currentLogger;
  return tx;
}

base::Error DB::ScanRows(sql::Rows& rows, clause::Value dest, Caller loc) {
  utils::CallerScope caller(loc);
  DBPtr tx = getInstance();
  const reflect::Dynamic* d = dest.AsDynamic();
  base::Error err = tx->Statement->Parse(d ? d->Type() : nullptr);
  // Plain destinations such as an int64 have no schema and are scanned all the same; every other
  // parse error is reported.
  if (err && !base::Is(err, schema::ErrUnsupportedDataType)) tx->AddError(err);
  tx->Statement->Dest = dest;
  // No query chain runs here, so the destination that velmar::Scan works on is set up by hand
  // first.
  ResolveReflectValue(dest, false, &tx->Statement->ReflectValue);
  velmar::Scan(rows, *tx, true);
  return tx->Error;
}

DBPtr DB::Pluck(const std::string& column, clause::Value dest, Caller loc) {
  utils::CallerScope caller(loc);
  DBPtr tx = getInstance();
  velmar::Statement& s = *tx->Statement;
  std::string name = column;
  if (!s.Model.IsNil()) {
    const reflect::Dynamic* m = s.Model.AsDynamic();
    if (m != nullptr && !s.Parse(m->Type()) && s.Schema) {
      // With a model, "Name" becomes the column "name"; a text that matches no field stays as
      // written, which lets an expression be plucked.
      if (const schema::Field* f = s.Schema->LookUpField(column)) name = f->DBName;
    }
  } else if (s.Table.empty()) {
    tx->AddError(ErrModelValueRequired);
  }
  // A single selection made by the caller takes precedence over the column argument.
  if (s.Selects.size() != 1) {
    auto sel = std::make_shared<clause::Select>();
    sel->Distinct = s.Distinct;
    // The last flag is set when the text is not exactly one word, which marks an expression and
    // not a plain column name.
    sel->Columns.push_back(clause::Column{"", name, "", SplitWords(name).size() != 1});
    s.AddClauseIfNotExists(sel);
  }
  s.Dest = std::move(dest);
  return Callback().Query().Execute(tx);
}

DBPtr DB::Exec(const std::string& sql, clause::List values, Caller loc) {
  utils::CallerScope caller(loc);
  DBPtr tx = getInstance();
  BuildRaw(*tx->Statement, sql, values);
  return Callback().Raw().Execute(tx);
}

}  // namespace norq::velmar
