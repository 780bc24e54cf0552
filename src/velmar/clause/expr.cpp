/*
 * Turns condition expressions into SQL by writing text and variables to a Builder in one
 * left-to-right pass, so placeholder order follows text order. Raw SQL is scanned byte by byte:
 * quoted stretches are copied whole, and parameters outside them are replaced by values. Eq and
 * Neq share BuildEq, which picks the form for lists, nil and plain values. Groups write their
 * members through BuildExprs, or through NegationBuild where a member offers it, and add
 * parentheses where AND and OR could otherwise bind differently.
 */
#include "velmar/clause/expr.h"

#include <map>

#include "base/ascii.h"
#include "velmar/utils/capabilities.h"

namespace norq::velmar::clause {
namespace {

// Looks for letters, not words, so "brand" and "order" count as well. Such a hit only adds
// parentheses that do not change the meaning.
bool ContainsAndOr(const std::string& sql) {
  const std::string lower = base::ToLowerASCII(sql);
  return lower.find("and") != std::string::npos || lower.find("or") != std::string::npos;
}

// One "?" variable: element by element when expand, else as one value.
void AddPositional(Builder& b, const Value& v, bool expand) {
  // A value with its own database form stays one variable even if it is a list underneath.
  if (expand && !HasDatabaseValue(v) && IsListOrArray(v)) {
    List items = Elements(v);
    if (items.empty()) {
      // Binds one nil value, so "id IN (?)" becomes "id IN ($1)" and not "id IN ()", which
      // PostgreSQL and MySQL reject.
      b.AddVar(b, Value());
      return;
    }
    for (size_t i = 0; i < items.size(); i++) {
      if (i > 0) b.WriteByte(',');
      b.AddVar(b, items[i]);
    }
    return;
  }
  b.AddVar(b, v);
}

// The lists a comparison expands: []string, []int, []int32, []int64,
// []uint, []uint32, []uint64 and []interface{}.
bool ExpandableList(const Value& v) {
  if (v.IsAnyList()) return true;
  auto* d = v.AsDynamic();
  // A nil value is left for eqNil to judge. Arrays and slices of other element types are not
  // expanded either; BuildEq hands them to the builder as one value.
  if (d == nullptr || d->IsNil() || d->Type()->kind() != reflect::Kind::kSlice) return false;
  // Types are compared by address, which relies on TypeOf giving the same object for a type each
  // time.
  const reflect::TypeInfo* e = &d->Type()->Elem();
  return e == &reflect::TypeOf<std::string>() || e == &reflect::TypeOf<reflect::GoInt>() ||
         e == &reflect::TypeOf<int32_t>() || e == &reflect::TypeOf<int64_t>() ||
         e == &reflect::TypeOf<reflect::GoUint>() || e == &reflect::TypeOf<uint32_t>() ||
         e == &reflect::TypeOf<uint64_t>() || e == &reflect::TypeOf<reflect::Dynamic>();
}

bool eqNil(const Value& v) {
  auto* d = v.AsDynamic();
  if (d == nullptr) return false;
  reflect::Dynamic cur = *d;
  reflect::Dynamic dv;
  base::Error err;
  // The database form decides, so a value that converts to nil is written as IS NULL even though
  // it is not nil itself.
  if (utils::DatabaseValue(cur, &dv, &err)) cur = dv;
  if (cur.IsNil()) return true;
  const reflect::TypeInfo* t = cur.Type();
  // A pointer that has a type but points to nothing counts as nil too.
  if (t->kind() == reflect::Kind::kPointer) return t->Pointee(cur.Value()) == nullptr;
  return false;
}

void AddElements(Builder& b, const List& items) {
  for (size_t i = 0; i < items.size(); i++) {
    if (i > 0) b.WriteByte(',');
    b.AddVar(b, items[i]);
  }
}

// Writes the column, then the form the value calls for. Lists are tried before nil, so an empty
// list gives IN (NULL), which matches no row, and not IS NULL.
void BuildEq(Builder& b, const Value& column, const Value& value, bool negate) {
  b.WriteQuoted(column);
  if (ExpandableList(value)) {
    List items = Elements(value);
    if (items.empty()) {
      // NOT IN (NULL) would be true for no row at all, so the negated empty list asks for a
      // non-null column instead.
      b.WriteString(negate ? " IS NOT NULL" : " IN (NULL)");
      return;
    }
    b.WriteString(negate ? " NOT IN (" : " IN (");
    AddElements(b, items);
    b.WriteByte(')');
    return;
  }
  // In SQL a comparison with NULL by = or <> is never true, so nil needs its own form.
  if (eqNil(value)) {
    b.WriteString(negate ? " IS NOT NULL" : " IS NULL");
    return;
  }
  b.WriteString(negate ? " <> " : " = ");
  b.AddVar(b, value);
}

// Finds raw SQL standing alone or in a group of one, since such a group writes no parentheses.
// Larger groups write their own, so they give null here.
const Expr* SingleExpr(const Expression* e) {
  if (auto* x = dynamic_cast<const Expr*>(e)) return x;
  if (auto* o = dynamic_cast<const OrConditions*>(e); o && o->Exprs.size() == 1) {
    return dynamic_cast<const Expr*>(o->Exprs[0].get());
  }
  if (auto* a = dynamic_cast<const AndConditions*>(e); a && a->Exprs.size() == 1) {
    return dynamic_cast<const Expr*>(a->Exprs[0].get());
  }
  return nullptr;
}

// Fills the name-to-value map of a NamedExpr from one variable.
void CollectNamed(const reflect::TypeInfo& t, const void* rec, std::map<std::string, Value>* out) {
  for (const auto& f : t.Fields()) {
    if (!f.Exported()) continue;
    // The map gets its own copy of the field, so it holds no pointer into the caller's record.
    std::shared_ptr<void> copy = f.Type().New();
    f.Type().Copy(copy.get(), f.Address(rec));
    (*out)[f.name] = Value(reflect::Dynamic(f.Type(), std::move(copy)));
    if (f.embedded && f.Type().kind() == reflect::Kind::kStruct) {
      CollectNamed(f.Type(), f.Address(rec), out);
    }
  }
}

// Any other character, such as "=" or a tab, is taken into the name.
bool EndsName(char c) {
  return c == ' ' || c == ',' || c == ')' || c == '"' || c == '\'' || c == '`' || c == '\n';
}

// Writes the quoted text that begins at sql[*i], as the builder's dialect
// reads it, and moves *i to its last byte; false when none begins there.
bool WriteQuotedText(Builder& b, std::string_view sql, size_t* i) {
  // The end is one past the last quoted byte. For "'?' AND" at 0 it is 3, so *i becomes 2 and the
  // caller's loop goes on at 3 without seeing the "?".
  size_t end = QuotedEnd(sql, *i, b.Quoting());
  if (end == *i) return false;
  b.WriteString(sql.substr(*i, end - *i));
  *i = end - 1;
  return true;
}

}  // namespace

// A "?" or "@" inside a quoted literal or identifier is text, not a
// parameter: an e-mail address in a literal stays as written.
void Expr::Build(Builder& b) const {
  size_t idx = 0;
  // Tells "IN (?)" from "IN ?": after "(" a list is written element by element, otherwise the
  // builder gets it whole. In "(?, ?)" the comma and space reset the flag, so a list for the
  // second "?" is not expanded.
  bool after_paren = false;
  for (size_t i = 0; i < SQL.size(); i++) {
    if (WriteQuotedText(b, SQL, &i)) {
      after_paren = false;
      continue;
    }
    const char c = SQL[i];
    // Once the variables run out, a further "?" is written as text.
    if (c == '?' && idx < Vars.size()) {
      AddPositional(b, Vars[idx], after_paren || WithoutParentheses);
      idx++;
      continue;
    }
    b.WriteByte(c);
    after_paren = c == '(';
  }
}

// Collects the names first, then scans the text. Names come from Named values, string-keyed maps
// of Dynamic, and structs or pointers to them; on a duplicate the later variable wins.
void NamedExpr::Build(Builder& b) const {
  std::map<std::string, Value> named;
  for (const Value& v : Vars) {
    if (auto* n = v.AsNamed()) {
      named[n->Name] = n->Value;
      continue;
    }
    auto* d = v.AsDynamic();
    if (d == nullptr || d->IsNil()) continue;
    const reflect::TypeInfo* t = d->Type();
    const void* p = d->Value();
    if (t->kind() == reflect::Kind::kMap && &t->Key() == &reflect::TypeOf<std::string>() &&
        &t->Elem() == &reflect::TypeOf<reflect::Dynamic>()) {
      t->MapRange(p, [&](const void* k, const void* val) {
        named[*static_cast<const std::string*>(k)] =
            Value(*static_cast<const reflect::Dynamic*>(val));
      });
      continue;
    }
    if (t->kind() == reflect::Kind::kPointer) {
      p = t->Pointee(p);
      if (p == nullptr) continue;
      t = &t->Elem();
    }
    if (t->kind() == reflect::Kind::kStruct) CollectNamed(*t, p, &named);
  }

  std::string name;
  bool in_name = false;
  bool after_paren = false;
  // Counts through all of Vars, named entries included, so values meant for "?" must stand before
  // the named ones.
  size_t idx = 0;
  // Writes the value, or "@" and the name unchanged when it is unknown. The character that ended
  // the name is left for the loop to write.
  auto end_name = [&] {
    auto it = named.find(name);
    if (it != named.end()) {
      b.AddVar(b, it->second);
    } else {
      b.WriteByte('@');
      b.WriteString(name);
    }
    in_name = false;
  };
  for (size_t i = 0; i < SQL.size(); i++) {
    const char c = SQL[i];
    // Must come before the search for quoted text: a quote also ends a name, and the value belongs
    // in front of it.
    if (in_name && EndsName(c)) end_name();
    if (!in_name && WriteQuotedText(b, SQL, &i)) {
      after_paren = false;
      continue;
    }
    // A second "@" joins the name, so "@@version" looks up "@version" and, if that is unknown,
    // comes out as it was.
    if (c == '@' && !in_name) {
      in_name = true;
      name.clear();
    } else if (EndsName(c)) {
      b.WriteByte(c);
      after_paren = false;
    } else if (c == '?' && idx < Vars.size()) {
      AddPositional(b, Vars[idx], after_paren);
      idx++;
    } else if (in_name) {
      name.push_back(c);
    } else {
      b.WriteByte(c);
      after_paren = c == '(';
    }
  }
  // A name that ends the text, as in "name = @name", has no character after it to close it.
  if (in_name) end_name();
}

void Eq::Build(Builder& b) const { BuildEq(b, Column, Value, false); }
void Eq::NegationBuild(Builder& b) const { BuildEq(b, Column, Value, true); }
// Neq offers no NegationBuild, so NotConditions writes NOT in front of it.
void Neq::Build(Builder& b) const { BuildEq(b, Column, Value, true); }

void Gt::Build(Builder& b) const {
  b.WriteQuoted(Column);
  b.WriteString(" > ");
  b.AddVar(b, Value);
}
void Gt::NegationBuild(Builder& b) const {
  b.WriteQuoted(Column);
  b.WriteString(" <= ");
  b.AddVar(b, Value);
}
void Lte::Build(Builder& b) const {
  b.WriteQuoted(Column);
  b.WriteString(" <= ");
  b.AddVar(b, Value);
}

void IN::Build(Builder& b) const {
  b.WriteQuoted(Column);
  if (Values.empty()) {
    b.WriteString(" IN (NULL)");
  } else if (Values.size() == 1 && !Values[0].IsAnyList()) {
    b.WriteString(" = ");
    b.AddVar(b, Values[0]);
  } else {
    b.WriteString(" IN (");
    b.AddVar(b, Values);
    b.WriteByte(')');
  }
}

void IN::NegationBuild(Builder& b) const {
  b.WriteQuoted(Column);
  if (Values.empty()) {
    b.WriteString(" IS NOT NULL");
  } else if (Values.size() == 1 && !Values[0].IsAnyList()) {
    b.WriteString(" <> ");
    b.AddVar(b, Values[0]);
  } else {
    b.WriteString(" NOT IN (");
    b.AddVar(b, Values);
    b.WriteByte(')');
  }
}

void BuildExprs(const std::vector<ExprPtr>& exprs, Builder& b, std::string_view join) {
  // A condition standing alone has no neighbour to bind with, so it is never wrapped.
  bool wrap_all = exprs.size() > 1;
  for (size_t i = 0; i < exprs.size(); i++) {
    const Expression* e = exprs[i].get();
    if (i > 0) {
      // An OR group of one overrides the joiner: "a" followed by such a group holding "b" gives a
      // OR b even under " AND ". For the first item no joiner is written, so its OR has no effect.
      auto* o = dynamic_cast<const OrConditions*>(e);
      b.WriteString(o && o->Exprs.size() == 1 ? " OR " : join);
    }
    bool wrap = false;
    if (wrap_all) {
      if (const Expr* x = SingleExpr(e)) wrap = ContainsAndOr(x->SQL);
    }
    if (wrap) b.WriteByte('(');
    e->Build(b);
    if (wrap) b.WriteByte(')');
  }
}

void AndConditions::Build(Builder& b) const {
  if (Exprs.size() > 1) {
    b.WriteByte('(');
    BuildExprs(Exprs, b, " AND ");
    b.WriteByte(')');
  } else {
    BuildExprs(Exprs, b, " AND ");
  }
}

void OrConditions::Build(Builder& b) const {
  if (Exprs.size() > 1) {
    b.WriteByte('(');
    BuildExprs(Exprs, b, " OR ");
    b.WriteByte(')');
  } else {
    BuildExprs(Exprs, b, " OR ");
  }
}

// Negates each member and joins them by AND, which is the negation of their OR: a = 1 and raw b =
// 2 give ("a" <> $1 AND NOT b = 2).
void NotConditions::Build(Builder& b) const {
  if (Exprs.size() > 1) b.WriteByte('(');
  for (size_t i = 0; i < Exprs.size(); i++) {
    if (i > 0) b.WriteString(" AND ");
    const Expression* e = Exprs[i].get();
    if (auto* n = dynamic_cast<const NegationExpressionBuilder*>(e)) {
      n->NegationBuild(b);
      continue;
    }
    b.WriteString("NOT ");
    auto* x = dynamic_cast<const Expr*>(e);
    // NOT binds tighter than AND and OR, so without parentheses it would cover only the first part
    // of "a = 1 or b = 2".
    bool wrap = x && ContainsAndOr(x->SQL);
    if (wrap) b.WriteByte('(');
    e->Build(b);
    if (wrap) b.WriteByte(')');
  }
  if (Exprs.size() > 1) b.WriteByte(')');
}

}  // namespace norq::velmar::clause
