/*
 * Tells which form a Value holds, splits list-like values into separate Values, and writes a
 * Clause entry as SQL. The form checks read the variant with std::get_if, which yields null for
 * another form. IsListOrArray and Elements follow the same tests, so a nil or a scalar is no list
 * and has no elements.
 */
#include "velmar/clause/value.h"

#include "velmar/clause/expression.h"
#include "velmar/utils/capabilities.h"

namespace norq::velmar::clause {

bool Value::IsNil() const {
  auto* d = std::get_if<reflect::Dynamic>(&v_);
  return d != nullptr && d->IsNil();
}

const Expression* Value::AsExpression() const {
  auto* e = std::get_if<std::shared_ptr<const Expression>>(&v_);
  return e ? e->get() : nullptr;
}

const NamedArg* Value::AsNamed() const {
  auto* n = std::get_if<std::shared_ptr<const NamedArg>>(&v_);
  return n ? n->get() : nullptr;
}

bool Value::IsAnyList() const {
  if (std::holds_alternative<std::shared_ptr<const List>>(v_)) return true;
  auto* d = AsDynamic();
  // Types are compared by address, so this relies on one TypeInfo object per type.
  return d != nullptr && d->Type() == &reflect::TypeOf<reflect::Dynamic::List>();
}

List Value::AnyListItems() const {
  if (auto* l = std::get_if<std::shared_ptr<const List>>(&v_)) return **l;
  List out;
  if (auto* d = AsDynamic(); d && d->Type() == &reflect::TypeOf<reflect::Dynamic::List>()) {
    for (const auto& item : *d->As<reflect::Dynamic::List>()) out.emplace_back(item);
  }
  return out;
}

Column PrimaryColumn() {
  return Column{std::string(kCurrentTable), std::string(kPrimaryKey), "", false};
}

Table CurrentTable() { return Table{std::string(kCurrentTable), "", false}; }

void Clause::Build(clause::Builder& b) const {
  // A custom Builder takes over the whole entry and runs even when Expression is null.
  if (Builder) {
    Builder(*this, b);
    return;
  }
  if (!Expression) return;
  if (BeforeExpression) {
    BeforeExpression->Build(b);
    b.WriteByte(' ');
  }
  // A blank name is how LIMIT, VALUES and DELETE write their own keywords without doubling them.
  if (!Name.empty()) {
    b.WriteString(Name);
    b.WriteByte(' ');
  }
  if (AfterNameExpression) {
    AfterNameExpression->Build(b);
    b.WriteByte(' ');
  }
  Expression->Build(b);
  if (AfterExpression) {
    b.WriteByte(' ');
    AfterExpression->Build(b);
  }
}

}  // namespace norq::velmar::clause

namespace norq::velmar::clause {

bool IsListOrArray(const Value& v) {
  if (v.IsAnyList()) return true;
  auto* d = v.AsDynamic();
  if (d == nullptr || d->IsNil()) return false;
  auto k = d->Type()->kind();
  return k == reflect::Kind::kSlice || k == reflect::Kind::kArray;
}

List Elements(const Value& v) {
  if (v.IsAnyList()) return v.AnyListItems();
  List out;
  auto* d = v.AsDynamic();
  if (d == nullptr || d->IsNil()) return out;
  const reflect::TypeInfo& t = *d->Type();
  if (t.kind() != reflect::Kind::kSlice && t.kind() != reflect::Kind::kArray) return out;
  const reflect::TypeInfo& e = t.Elem();
  size_t n = t.Len(d->Value());
  out.reserve(n);
  for (size_t i = 0; i < n; i++) {
    const void* src = t.Index(d->Value(), i);
    // An element that is already a Dynamic is passed on as it is, so its Value shows the inner
    // type instead of a Dynamic within a Dynamic.
    if (&e == &reflect::TypeOf<reflect::Dynamic>()) {
      out.emplace_back(*static_cast<const reflect::Dynamic*>(src));
      continue;
    }
    // Each element is copied into storage of its own, so the result does not point into the
    // source's memory.
    std::shared_ptr<void> copy = e.New();
    e.Copy(copy.get(), src);
    out.emplace_back(reflect::Dynamic(e, std::move(copy)));
  }
  return out;
}

bool HasDatabaseValue(const Value& v) {
  auto* d = v.AsDynamic();
  if (d == nullptr || d->IsNil()) return false;
  const auto* c = utils::CapabilitiesOf(*d->Type());
  if (c && c->value) return true;
  // A pointer also counts when the type it points to has the operation; just one level is
  // followed.
  if (d->Type()->kind() == reflect::Kind::kPointer) {
    c = utils::CapabilitiesOf(d->Type()->Elem());
    return c && c->value;
  }
  return false;
}

}  // namespace norq::velmar::clause
