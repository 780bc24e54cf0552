/*
 * Turns ORM values into arguments for the SQL client, one by one and in order. ConvertToSQLArgs
 * calls ConvertToSQLArg for each variable, which rejects clause expressions and passes other
 * values to Convert. Convert recurses through database values, interfaces and pointers until it
 * reaches a plain kind or nil.
 */
#include "velmar/sql_args.h"

#include "base/gofmt.h"
#include "reflect/kind.h"
#include "velmar/utils/capabilities.h"

namespace norq::velmar {

namespace {

base::Error Convert(const reflect::Dynamic& d, sql::Value* out, int depth) {
  if (d.IsNil()) {
    *out = sql::Null{};
    return {};
  }
  reflect::Dynamic dbValue;
  base::Error err;
  // Tried before the kind, so a type's own database form wins over its underlying one. The depth
  // limit stops values that keep yielding others: after 8 steps the kind decides.
  if (depth < 8 && utils::DatabaseValue(d, &dbValue, &err)) {
    if (err) return err;
    return Convert(dbValue, out, depth + 1);
  }
  const reflect::TypeInfo& t = *d.Type();
  const void* v = d.Value();
  using reflect::Kind;
  Kind k = t.kind();
  if (k == Kind::kBool) {
    *out = t.GetBool(v);
  } else if (reflect::IsSignedInt(k)) {
    *out = t.GetInt(v);
  } else if (reflect::IsUnsignedInt(k)) {
    *out = t.GetUint(v);
  } else if (reflect::IsFloat(k)) {
    *out = t.GetFloat(v);
  } else if (k == Kind::kString) {
    *out = t.Str(v);
  } else if (k == Kind::kBytes) {
    *out = t.BytesOf(v);
  } else if (k == Kind::kTime) {
    *out = t.TimeOf(v);
  } else if (k == Kind::kInterface) {
    return Convert(t.DynamicOf(v), out, depth);
  } else if (k == Kind::kPointer) {
    void* target = t.Pointee(v);
    if (target == nullptr) {
      *out = sql::Null{};
      return {};
    }
    // The pointee is read in place; the copy below only shares it.
    std::shared_ptr<void> alias(std::shared_ptr<void>{}, target);
    // alias owns nothing, so it is valid only while d keeps the outer pointer alive, which covers
    // this call.
    return Convert(reflect::Dynamic(t.Elem(), alias), out, depth);
  } else {
    return base::Errorf("unsupported type %s, a %s", t.String(), reflect::KindName(k));
  }
  return {};
}

}  // namespace

base::Error ConvertToSQLArg(const clause::Value& v, sql::Value* out) {
  if (v.IsNil()) {
    *out = sql::Null{};
    return {};
  }
  const reflect::Dynamic* d = v.AsDynamic();
  if (d == nullptr) return base::Errorf("unsupported type: a clause expression");
  return Convert(*d, out, 0);
}

base::Error ConvertToSQLArgs(const clause::List& vars, std::vector<sql::Value>* out) {
  out->clear();
  out->reserve(vars.size());
  for (size_t i = 0; i < vars.size(); i++) {
    sql::Value v;
    // On failure out keeps the arguments converted so far: if the second of three fails, it holds
    // one and the message says $2.
    if (base::Error err = ConvertToSQLArg(vars[i], &v)) {
      return base::Errorf("sql: converting argument $%d type: %v", i + 1, err);
    }
    out->push_back(std::move(v));
  }
  return {};
}

}  // namespace norq::velmar
