/*
 * Handles values as pairs of a type and an address, so that the steps can reach the record, list
 * or map behind any nesting of pointers and interfaces. Reading starts from a clause value,
 * follows it down with Deref and then compares or indexes what is there; aliasing goes the other
 * way and wraps an address as a value that owns nothing. The sending functions convert the
 * statement's variables first and reach the pool only if that worked.
 */
#include "velmar/callbacks/values.h"

#include <tuple>

#include "base/gofmt.h"
#include "velmar/sql_args.h"
#include "velmar/utils/capabilities.h"

namespace norq::velmar::steps {

using reflect::Kind;

bool IsList(const reflect::TypeInfo* t) {
  return t != nullptr && (t->kind() == Kind::kSlice || t->kind() == Kind::kArray);
}

bool IsRecord(const reflect::TypeInfo* t) { return t != nullptr && t->kind() == Kind::kStruct; }

Ref Deref(Ref r) {
  while (r.valid()) {
    if (r.type->kind() == Kind::kPointer) {
      r = Ref{&r.type->Elem(), r.type->Pointee(r.addr)};
    } else if (r.type->kind() == Kind::kInterface) {
      // An interface holds a value of its own type, so both type and address come from the value
      // inside it.
      reflect::Dynamic& d = r.type->DynamicOf(r.addr);
      r = Ref{d.Type(), d.Mutable()};
    } else {
      return r;
    }
  }
  // A null reached on the way may leave a type without an address; returning an empty Ref clears
  // both, so callers may test the type alone.
  return Ref{};
}

size_t Len(Ref list) { return list.valid() && IsList(list.type) ? list.type->Len(list.addr) : 0; }

// Nothing is checked here: the caller keeps i below Len(list), which is 0 for anything but a valid
// list.
Ref At(Ref list, size_t i) { return Ref{&list.type->Elem(), list.type->Index(list.addr, i)}; }

reflect::Dynamic Alias(Ref r) {
  // Sharing ownership with an empty shared_ptr gives a pointer that has no owner count and frees
  // nothing when the last copy goes.
  return reflect::Dynamic(*r.type, std::shared_ptr<void>(std::shared_ptr<void>(), r.addr));
}

reflect::Dynamic AliasList(const std::vector<Ref>& records) {
  reflect::Dynamic::List list;
  list.MakeEmpty();
  for (const Ref& r : records) list.push_back(Alias(r));
  return reflect::Dynamic::Of(std::move(list));
}

namespace {

Ref RefOf(const clause::Value& v) {
  const reflect::Dynamic* d = v.AsDynamic();
  if (d == nullptr || d->IsNil()) return Ref{};
  return Deref(Ref{d->Type(), const_cast<void*>(d->Value())});
}

}  // namespace

Object* AsMap(const clause::Value& v) {
  Ref r = RefOf(v);
  // An absent value gives a null type, which equals no descriptor, so it needs no test of its own.
  return r.type == &reflect::TypeOf<Object>() ? static_cast<Object*>(r.addr) : nullptr;
}

reflect::Slice<Object>* AsMapList(const clause::Value& v) {
  Ref r = RefOf(v);
  return r.type == &reflect::TypeOf<reflect::Slice<Object>>()
             ? static_cast<reflect::Slice<Object>*>(r.addr)
             : nullptr;
}

bool WrittenValueOf(DB& db, const schema::Field& f, const void* rec, clause::Value* value,
                    bool* zero) {
  base::Error err;
  // Both outputs are assigned even when encoding fails, so callers must look at the result before
  // using them.
  std::tie(*value, *zero) = f.ValueOf(rec, &err);
  if (!err) return true;
  db.AddError(err);
  return false;
}

clause::Value FromSQL(const sql::Value& v) {
  return std::visit(
      [](const auto& x) -> clause::Value {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, sql::Null>) {
          return clause::Value();
        } else {
          return clause::Value(reflect::Dynamic::Of(x));
        }
      },
      v.storage());
}

base::Error Exec(Statement& stmt, sql::Result* out) {
  std::vector<sql::Value> args;
  // A variable that cannot be converted ends the call before the pool is touched, and out stays as
  // it was.
  if (base::Error err = ConvertToSQLArgs(stmt.Vars, &args)) return err;
  return stmt.ConnPool->ExecContext(stmt.Context, stmt.SQL, args, out);
}

base::Error QueryRows(Statement& stmt, sql::Rows* out) {
  return QueryRows(stmt, stmt.Context, out);
}

base::Error QueryRows(Statement& stmt, const base::Context& ctx, sql::Rows* out) {
  std::vector<sql::Value> args;
  if (base::Error err = ConvertToSQLArgs(stmt.Vars, &args)) return err;
  return stmt.ConnPool->QueryContext(ctx, stmt.SQL, args, out);
}

base::Error MakeSlice(const schema::Schema& s, reflect::Dynamic* out) {
  const utils::Capabilities* caps = utils::CapabilitiesOf(*s.ModelType);
  if (caps == nullptr || caps->slice_type == nullptr) {
    return base::Errorf("model %s is not registered (schema::RegisterModel) for loading lists",
                        s.String());
  }
  const reflect::TypeInfo* t = caps->slice_type();
  std::shared_ptr<void> v = t->New();
  t->MakeEmpty(v.get());
  *out = reflect::Dynamic(*t, std::move(v));
  return {};
}

reflect::Dynamic NewRecord(const schema::Schema& s) {
  return reflect::Dynamic(*s.ModelType, s.ModelType->New());
}

}  // namespace norq::velmar::steps
