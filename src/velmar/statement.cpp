/*
 * Collects the parts of one SQL statement and writes them out as text with bind variables. Clauses
 * are gathered by name with AddClause; Build then writes them in the order it is given, and they
 * can call back into QuoteTo for names and AddVar for values. SQL and Vars belong together,
 * because a placeholder's number can depend on how many variables came before it. Parse supplies
 * the schema and table name that QuoteTo draws on.
 */
#include "velmar/statement.h"

#include "base/gofmt.h"
#include "reflect/go_format.h"
#include "velmar/callbacks.h"
#include "velmar/errors.h"

namespace norq::velmar {

void Settings::Store(const std::string& key, std::any v) {
  std::lock_guard lock(mu_);
  m_[key] = std::move(v);
}

bool Settings::Load(const std::string& key, std::any* out) const {
  std::lock_guard lock(mu_);
  auto it = m_.find(key);
  if (it == m_.end()) return false;
  if (out) *out = it->second;
  return true;
}

void Settings::Delete(const std::string& key) {
  std::lock_guard lock(mu_);
  m_.erase(key);
}

// Returns a copy made under the lock, so clone can walk the entries without holding it.
std::map<std::string, std::any> Settings::Snapshot() const {
  std::lock_guard lock(mu_);
  return m_;
}

namespace {

Dialector& DialectOf(const Statement& s) { return *s.DB->Config->Dialector; }

// The first occurrence of placeholder in sql outside quoted literals and
// identifiers that is a whole placeholder ("$1" never matches inside
// "$10").
size_t FindPlaceholder(const std::string& sql, std::string_view placeholder, size_t from,
                       const clause::SQLQuoting& quoting) {
  // Only a numbered placeholder can be the start of a longer one; a bare ? may be followed by a
  // digit.
  bool ends_in_digit =
      !placeholder.empty() && placeholder.back() >= '0' && placeholder.back() <= '9';
  for (size_t i = from; i < sql.size(); i++) {
    size_t quoted = clause::QuotedEnd(sql, i, quoting);
    if (quoted > i) {
      // The loop's increment then lands just past the literal. In a = '$1' AND b = $1 the quote
      // opens at 4 and ends before 8, so i becomes 7 and the match is found at 17.
      i = quoted - 1;
      continue;
    }
    if (sql.compare(i, placeholder.size(), placeholder) != 0) continue;
    size_t end = i + placeholder.size();
    if (ends_in_digit && end < sql.size() && sql[end] >= '0' && sql[end] <= '9') continue;
    return i;
  }
  return std::string::npos;
}

}  // namespace

const clause::SQLQuoting& Statement::Quoting() const {
  // Works without a handle or config: the cast of a null pointer gives null, and standard quoting
  // is used.
  const Dialector* d = DB && DB->Config ? DB->Config->Dialector.get() : nullptr;
  if (auto* q = dynamic_cast<const QuotingDialector*>(d)) return q->Quoting();
  return clause::kStandardQuoting;
}

void Statement::QuoteTo(clause::Writer& w, const clause::Value& v) {
  Dialector& d = DialectOf(*this);
  if (const clause::Table* t = v.AsTable()) {
    if (t->Name == clause::kCurrentTable) {
      if (TableExpr) {
        TableExpr->Build(*this);
      } else {
        d.QuoteTo(w, Table);
      }
    } else if (t->Raw) {
      w.WriteString(t->Name);
    } else {
      d.QuoteTo(w, t->Name);
    }
    if (!t->Alias.empty()) {
      w.WriteByte(' ');
      d.QuoteTo(w, t->Alias);
    }
    return;
  }
  if (const clause::Column* c = v.AsColumn()) {
    if (!c->Table.empty()) {
      d.QuoteTo(w, c->Table == clause::kCurrentTable ? std::string_view(Table) : c->Table);
      w.WriteByte('.');
    }
    // The key is settled only now, from the schema: the prioritized field, else the first column.
    // Without a schema the error is recorded on the handle and no name is written.
    if (c->Name == clause::kPrimaryKey) {
      if (Schema == nullptr) {
        DB->AddError(ErrModelValueRequired);
      } else if (Schema->PrioritizedPrimaryField != nullptr) {
        d.QuoteTo(w, Schema->PrioritizedPrimaryField->DBName);
      } else if (!Schema->DBNames.empty()) {
        d.QuoteTo(w, Schema->DBNames[0]);
      }
    } else if (c->Raw) {
      w.WriteString(c->Name);
    } else {
      d.QuoteTo(w, c->Name);
    }
    if (!c->Alias.empty()) {
      w.WriteString(" AS ");
      d.QuoteTo(w, c->Alias);
    }
    return;
  }
  if (const auto* cols = v.AsColumns()) {
    w.WriteByte('(');
    for (size_t i = 0; i < cols->size(); i++) {
      if (i > 0) w.WriteByte(',');
      QuoteTo(w, (*cols)[i]);
    }
    w.WriteByte(')');
    return;
  }
  if (const auto* e = dynamic_cast<const clause::Expr*>(v.AsExpression())) {
    e->Build(*this);
    return;
  }
  if (const std::string* s = v.As<std::string>()) {
    d.QuoteTo(w, *s);
    return;
  }
  if (const auto* list = v.As<reflect::Slice<std::string>>()) {
    w.WriteByte('(');
    for (size_t i = 0; i < list->size(); i++) {
      if (i > 0) w.WriteByte(',');
      d.QuoteTo(w, (*list)[i]);
    }
    w.WriteByte(')');
    return;
  }
  const reflect::Dynamic* dyn = v.AsDynamic();
  d.QuoteTo(w, dyn ? base::Sprintf("%v", *dyn) : std::string("<nil>"));
}

std::string Statement::Quote(const clause::Value& v) {
  clause::StringWriter w;
  QuoteTo(w, v);
  return w.str();
}

// Writes a comma-separated list, picking a form for each value; the order of the tests matters.
// Bytes come before the list forms so that they stay one variable, and a type with its own
// database value comes before the expansion by elements so that it is bound whole. With numbered
// placeholders a list of 1 and 2 becomes ($1,$2).
void Statement::AddVar(clause::Writer& w, const clause::List& values) {
  Dialector& d = DialectOf(*this);
  for (size_t i = 0; i < values.size(); i++) {
    if (i > 0) w.WriteByte(',');
    const clause::Value& v = values[i];
    if (const clause::NamedArg* n = v.AsNamed()) {
      Vars.push_back(n->Value);
    } else if (v.AsColumn() || v.AsTable()) {
      QuoteTo(w, v);
    } else if (const clause::Expression* e = v.AsExpression()) {
      if (auto* x = dynamic_cast<const clause::Expr*>(e)) {
        x->Build(*this);
      } else if (auto* valuer = dynamic_cast<const Valuer*>(e)) {
        clause::Expr x2 = valuer->VelmarValue(Context, *DB);
        x2.Build(*this);
      } else {
        e->Build(*this);
      }
    } else if (v.As<reflect::Bytes>()) {
      // Pushed before BindVarTo, so a dialect that numbers placeholders can count the new
      // variable.
      Vars.push_back(v);
      d.BindVarTo(w, *this, v);
    } else if (v.IsAnyList()) {
      clause::List items = v.AnyListItems();
      if (items.empty()) {
        // Empty brackets are a syntax error in PostgreSQL; IN (NULL) is valid and matches no row.
        w.WriteString("(NULL)");
      } else {
        w.WriteByte('(');
        AddVar(w, items);
        w.WriteByte(')');
      }
    } else if (const auto* h = v.AsDB()) {
      AddSubQuery(w, *h);
    } else if (clause::HasDatabaseValue(v)) {
      Vars.push_back(v);
      d.BindVarTo(w, *this, v);
    } else if (clause::IsListOrArray(v)) {
      clause::List items = clause::Elements(v);
      if (items.empty()) {
        w.WriteString("(NULL)");
      } else {
        w.WriteByte('(');
        for (size_t j = 0; j < items.size(); j++) {
          if (j > 0) w.WriteByte(',');
          AddVar(w, items[j]);
        }
        w.WriteByte(')');
      }
    } else {
      Vars.push_back(v);
      d.BindVarTo(w, *this, v);
    }
  }
}

void Statement::AddSubQuery(clause::Writer& w, const std::shared_ptr<velmar::DB>& h) {
  if (!h || !h->Statement) return;
  const Statement& hs = *h->Statement;
  if (hs.SQL.empty()) {
    // The sub-query is built by its own query chain in dry-run mode, its
    // variables numbered on from the outer statement's.
    velmar::Session dry;
    dry.Logger = logger::Discard();
    dry.DryRun = true;
    auto sub = h->Session(dry)->getInstance();
    // Seeding with the outer variables makes the numbers go on: after two of them the sub-query's
    // first is $3. The full list is taken back below, replacing Vars instead of being appended.
    sub->Statement->Vars = Vars;
    sub = h->Callback().Query().Execute(sub);
    if (sub->Error) DB->AddError(sub->Error);
    w.WriteString(sub->Statement->SQL);
    Vars = sub->Statement->Vars;
    return;
  }
  auto sub = hs.clone();
  velmar::DB scratch_db;
  scratch_db.Config = h->Config;
  sub->DB = &scratch_db;
  // The sub-query's placeholders are turned back into "?" by finding each
  // whole placeholder outside literals, then the text is built again after
  // the outer statement's variables, so "$1" never matches inside "$10".
  std::string text = hs.SQL;
  clause::List vars = hs.Vars;
  sub->Vars.clear();
  size_t from = 0;
  for (const clause::Value& v : vars) {
    // Pushing one variable at a time repeats the numbering of the first build: $1 for one
    // variable, $2 for two. So a = $1 AND b = $2 becomes a = ? AND b = ?, and after three outer
    // variables it is built with $4 and $5.
    sub->Vars.push_back(v);
    clause::StringWriter scratch;
    h->Config->Dialector->BindVarTo(scratch, *sub, v);
    size_t at = FindPlaceholder(text, scratch.str(), from, sub->Quoting());
    if (at == std::string::npos) continue;
      // GCC 12 at -O2 warns falsely (-Wrestrict) that replacing part of a
      // string with a shorter literal may overlap (its bug 105329); clang
      // has no such warning group.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    text.replace(at, scratch.str().size(), "?");
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
    from = at + 1;
  }
  sub->SQL.clear();
  sub->Vars = Vars;
  if (text.find('@') != std::string::npos) {
    clause::NamedExpr(text, vars).Build(*sub);
  } else {
    clause::Expr(text, vars).Build(*sub);
  }
  w.WriteString(sub->SQL);
  Vars = sub->Vars;
}

void Statement::AddClause(std::shared_ptr<const clause::Interface> v) {
  if (auto* m = dynamic_cast<const StatementModifier*>(v.get())) {
    m->ModifyStatement(*this);
    return;
  }
  std::string name = v->Name();
  clause::Clause& c = Clauses[name];
  c.Name = name;
  v->MergeClause(c);
}

void Statement::AddClauseIfNotExists(std::shared_ptr<const clause::Interface> v) {
  auto it = Clauses.find(v->Name());
  // An entry without an Expression counts as missing, so a default can still fill it.
  if (it == Clauses.end() || !it->second.Expression) AddClause(std::move(v));
}

void Statement::Build(const std::vector<std::string>& names) {
  bool first = true;
  for (const std::string& name : names) {
    auto it = Clauses.find(name);
    if (it == Clauses.end()) continue;
    // The space depends on the clauses written, not on the place in names: with SELECT and WHERE
    // present and FROM missing there is one space.
    if (!first) WriteByte(' ');
    first = false;
    auto b = DB->Config->ClauseBuilders.find(name);
    if (b != DB->Config->ClauseBuilders.end() && b->second) {
      b->second(it->second, *this);
    } else {
      it->second.Build(*this);
    }
  }
}

base::Error Statement::Parse(const reflect::TypeInfo* t) {
  const velmar::Config& c = *DB->Config;
  base::Error err =
      schema::Parse(t, *c.cacheStore, c.NamingStrategy, c.AutoEmbedd, c.UseJSONTags, &Schema);
  if (!err && Table.empty()) {
    const std::string& table = Schema->Table;
    size_t dot = table.find('.');
    // Exactly one dot means schema and table: vorl.visits is quoted whole into TableExpr and Table
    // becomes visits. A name with two dots, like one with none, is kept as it is.
    if (dot != std::string::npos && table.find('.', dot + 1) == std::string::npos) {
      clause::StringWriter w;
      c.Dialector->QuoteTo(w, table);
      TableExpr = std::make_shared<clause::Expr>(w.str());
      Table = table.substr(dot + 1);
    } else {
      Table = table;
    }
  }
  return err;
}

// DB is not copied; the caller must point the clone at a handle before quoting or building with
// it.
std::shared_ptr<Statement> Statement::clone() const {
  auto s = std::make_shared<Statement>();
  s->TableExpr = TableExpr;
  s->Table = Table;
  s->Model = Model;
  s->Unscoped = Unscoped;
  s->Dest = Dest;
  s->Distinct = Distinct;
  s->Selects = Selects;
  s->Omits = Omits;
  s->ConnPool = ConnPool;
  s->Schema = Schema;
  s->Context = Context;
  s->RaiseErrorOnNotFound = RaiseErrorOnNotFound;
  s->SkipHooks = SkipHooks;
  s->Clauses = Clauses;
  s->Preloads = Preloads;
  s->Joins = Joins;
  s->scopes = scopes;
  s->ReflectValue = ReflectValue;
  // Settings holds a mutex and cannot be copied as a whole, so its entries are stored one by one.
  for (auto& [k, v] : Settings.Snapshot()) s->Settings.Store(k, v);
  if (!SQL.empty()) {
    s->SQL = SQL;
    s->Vars = Vars;
  }
  return s;
}

}  // namespace norq::velmar
