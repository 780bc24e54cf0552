/*
 * Turns the loosely typed arguments of a condition into expressions, and the select and omit lists
 * into a column map. BuildCondition first settles SQL text with its arguments; whatever is left
 * goes through one loop that tries, in order, expressions, other handles, string-keyed maps,
 * records and finally plain primary key values. The order matters, because each kind that matches
 * skips the later tests. Problems with an argument are recorded on the handle through AddError
 * while the loop goes on. Records and maps become equality or IN conditions that are written out
 * later by the statement.
 */
#include <set>

#include "base/strconv.h"
#include "velmar/errors.h"
#include "velmar/statement.h"
#include "velmar/utils/capabilities.h"

namespace norq::velmar {
namespace {

using reflect::Kind;

bool IsDecimalInteger(const std::string& s) {
  int64_t n = 0;
  return !base::ParseInt(s, 10, 64, &n);
}

// Wraps memory owned by someone else: the shared_ptr is built from an empty owner, so it neither
// frees p nor keeps it alive. The view must not outlive the value it looks at.
reflect::Dynamic View(const reflect::TypeInfo& t, const void* p) {
  return reflect::Dynamic(t, std::shared_ptr<void>(std::shared_ptr<void>(), const_cast<void*>(p)));
}

}  // namespace

std::vector<clause::ExprPtr> Statement::BuildCondition(const clause::Value& query,
                                                       const clause::List& args) {
  // Text that parses as an integer, such as "10", is left for the loop below, where it becomes a
  // primary key value instead of SQL.
  if (const std::string* s = query.As<std::string>(); s && !IsDecimalInteger(*s)) {
    if (s->empty() && args.empty()) return {};
    // A "?" is tested before "@", so text holding both is treated as positional. Without arguments
    // the text is taken as it stands, even if it contains "@".
    if (args.empty() || s->find('?') != std::string::npos) {
      return {std::make_shared<clause::Expr>(*s, args)};
    }
    if (s->find('@') != std::string::npos) return {std::make_shared<clause::NamedExpr>(*s, args)};
    // One argument and no placeholder means column and value: "name" with "jo" gives "name" = $1.
    // With two or more arguments the text falls through and is treated as one more value in the
    // loop.
    if (args.size() == 1) return {std::make_shared<clause::Eq>(*s, args[0])};
  }

  std::vector<clause::ExprPtr> conds;
  clause::List all;
  all.reserve(args.size() + 1);
  all.push_back(query);
  all.insert(all.end(), args.begin(), args.end());
  for (size_t idx = 0; idx < all.size(); idx++) {
    clause::Value arg = all[idx];
    if (const reflect::Dynamic* d = arg.AsDynamic()) {
      reflect::Dynamic dv;
      base::Error err;
      // A value that has its own database form is replaced by it before its kind is examined, so a
      // record of that sort is not split into columns.
      if (utils::DatabaseValue(*d, &dv, &err)) arg = clause::Value(dv);
    }
    if (const clause::Expression* e = arg.AsExpression()) {
      conds.push_back(std::get<std::shared_ptr<const clause::Expression>>(arg.storage()));
      (void)e;
      continue;
    }
    if (const auto* h = arg.AsDB()) {
      // A handle without a statement or without a WHERE clause adds nothing and is no error.
      if (!*h || !(*h)->Statement) continue;
      auto it = (*h)->Statement->Clauses.find("WHERE");
      if (it == (*h)->Statement->Clauses.end()) continue;
      if (auto* w = dynamic_cast<const clause::Where*>(it->second.Expression.get())) {
        std::vector<clause::ExprPtr> exprs = w->Exprs;
        if (exprs.size() == 1) {
          // A lone OR group is turned into an AND group, so that it joins the surrounding
          // conditions with AND. The rewritten clause is also stored back into the handle that was
          // passed in.
          if (auto* o = dynamic_cast<const clause::OrConditions*>(exprs[0].get())) {
            auto a = std::make_shared<clause::AndConditions>();
            a->Exprs = o->Exprs;
            exprs[0] = a;
            auto nw = std::make_shared<clause::Where>(exprs);
            it->second.Expression = nw;
          }
          conds.push_back(exprs[0]);
        } else if (exprs.size() > 1) {
          // Several conditions are wrapped in one group, so they stay together as a unit among the
          // conditions of this statement.
          auto a = std::make_shared<clause::AndConditions>();
          a->Exprs = exprs;
          conds.push_back(a);
        }
      } else if (it->second.Expression) {
        conds.push_back(it->second.Expression);
      }
      continue;
    }
    const reflect::Dynamic* d = arg.AsDynamic();
    if (d != nullptr && !d->IsNil() && d->Type()->kind() == Kind::kMap &&
        &d->Type()->Key() == &reflect::TypeOf<std::string>()) {
      const reflect::TypeInfo& mt = *d->Type();
      // Only maps whose values are Dynamic can hold a list under one key and another type under
      // the next; with a fixed value type every pair becomes an Eq.
      bool any = &mt.Elem() == &reflect::TypeOf<reflect::Dynamic>();
      mt.MapRange(d->Value(), [&](const void* k, const void* v) {
        const std::string& key = *static_cast<const std::string*>(k);
        if (!any) {
          // The map's value is copied into fresh storage, because the condition outlives this
          // visit of the entry.
          reflect::Dynamic val(mt.Elem(), mt.Elem().New());
          mt.Elem().Copy(val.Mutable(), v);
          conds.push_back(std::make_shared<clause::Eq>(key, clause::Value(val)));
          return;
        }
        const reflect::Dynamic& val = *static_cast<const reflect::Dynamic*>(v);
        clause::Value cv(val);
        reflect::Dynamic r = val;
        // One pointer level is followed just to see whether a list lies behind it. Eq below still
        // receives the value as it was given.
        if (!r.IsNil() && r.Type()->kind() == Kind::kPointer && r.Type()->Pointee(r.Value())) {
          r = View(r.Type()->Elem(), r.Type()->Pointee(r.Value()));
        }
        clause::Value rv(r);
        // {"id": [1,2,3]} gives an IN over three values. A list that has its own database form is
        // bound as one value with Eq.
        if (clause::IsListOrArray(rv) && !clause::HasDatabaseValue(cv)) {
          conds.push_back(std::make_shared<clause::IN>(key, clause::Elements(rv)));
        } else {
          conds.push_back(std::make_shared<clause::Eq>(key, cv));
        }
      });
      continue;
    }

    // A record, or a list of records: its non-zero (or named) columns.
    const reflect::TypeInfo* t = d && !d->IsNil() ? d->Type() : nullptr;
    const void* p = d && !d->IsNil() ? d->Value() : nullptr;
    // Follows pointers down to the record. On a null pointer t has already moved to the pointed-to
    // type, so the schema can still be parsed and the null told apart from an unknown type.
    while (t != nullptr && t->kind() == Kind::kPointer) {
      p = t->Pointee(p);
      t = &t->Elem();
      if (p == nullptr) break;
    }
    std::shared_ptr<schema::Schema> s;
    // Starts as an error so that an argument without a type takes the same path as one that has no
    // schema.
    base::Error perr = base::New("no type");
    if (t != nullptr) {
      const velmar::Config& c = *DB->Config;
      perr = schema::Parse(t, *c.cacheStore, c.NamingStrategy, c.AutoEmbedd, c.UseJSONTags, &s);
    }
    if (!perr) {
      // A null pointer to a record is accepted and adds no condition.
      if (p == nullptr) continue;
      std::set<std::string> selected;
      // Text arguments after the first argument name the columns to use, and they apply to that
      // first record alone.
      if (idx == 0) {
        for (size_t j = 1; j < all.size(); j++) {
          if (auto* name = all[j].As<std::string>()) selected.insert(*name);
        }
      }
      bool restricted = !selected.empty();
      auto visit = [&](const void* rec) {
        for (schema::Field* f : s->Fields) {
          bool named = selected.count(f->DBName) || selected.count(f->Name);
          if (!named && (restricted || !f->Readable)) continue;
          auto [value, zero] = f->ValueOf(rec);
          // Zero fields are left out unless named. An example with Name "jo" and Age 0 compares
          // just the name, but naming "Age" adds age = 0.
          if (zero && !named) continue;
          std::string col = !f->DBName.empty() ? f->DBName : (!f->DataType.empty() ? f->Name : "");
          if (col.empty()) continue;
          conds.push_back(std::make_shared<clause::Eq>(
              clause::Column{std::string(clause::kCurrentTable), col, "", false}, value));
        }
      };
      if (t->kind() == Kind::kSlice || t->kind() == Kind::kArray) {
        const reflect::TypeInfo* et = &t->Elem();
        for (size_t i = 0; i < t->Len(p); i++) {
          const void* ep = t->Index(p, i);
          const reflect::TypeInfo* cur = et;
          while (cur->kind() == Kind::kPointer && ep != nullptr) {
            ep = cur->Pointee(ep);
            cur = &cur->Elem();
          }
          if (ep != nullptr) visit(ep);
        }
      } else {
        visit(p);
      }
      continue;
    }
    if (arg.IsNil() || (t != nullptr && p == nullptr)) {
      DB->AddError(ErrInvalidData);
      continue;
    }
    // Once any condition exists, further plain values add nothing. This skips the column names
    // that follow a record, and the remaining keys of a list already covered by the IN below.
    if (!conds.empty()) continue;
    if (all.size() == 1 && clause::IsListOrArray(arg)) {
      clause::List items = clause::Elements(arg);
      // An empty list of keys returns no condition at all, without an error.
      if (items.empty()) return {};
      return {std::make_shared<clause::IN>(clause::PrimaryColumn(), items)};
    }
    // Takes all the arguments in one go: for 1, 2, 3 the first pass adds IN (1,2,3) and the next
    // two stop at the check above.
    conds.push_back(std::make_shared<clause::IN>(clause::PrimaryColumn(), all));
  }
  return conds;
}

std::pair<std::map<std::string, bool>, bool> Statement::SelectAndOmitColumns(
    bool requireCreate, bool requireUpdate) const {
  std::map<std::string, bool> results;
  bool notRestricted = false;
  // Records one name under its column name when the schema knows it, so "Name" and "name" end in
  // the same entry. Names it does not know, and all names when there is no schema, are kept as
  // written.
  auto process = [&](const std::string& name, bool value, bool star_special) {
    if (Schema == nullptr) {
      results[name] = value;
      return;
    }
    if (star_special && name == "*") {
      notRestricted = true;
      for (const auto& db : Schema->DBNames) results[db] = true;
    } else if (name == clause::kAssociations) {
      for (const auto& [rel, r] : Schema->Relationships.Relations) results[rel] = value;
    } else if (schema::Field* f = Schema->LookUpField(name); f && !f->DBName.empty()) {
      results[f->DBName] = value;
    } else {
      results[name] = value;
    }
  };
  for (const auto& s : Selects) process(s, true, true);
  // Omits run after Selects and overwrite their entries, so a column in both lists ends up
  // omitted.
  for (const auto& o : Omits) process(o, false, false);
  if (Schema != nullptr) {
    for (const auto& [name, f] : Schema->FieldsByName) {
      std::string key = !f->DBName.empty() ? f->DBName : f->Name;
      // Field permissions come last and override an explicit selection.
      if ((requireCreate && !f->Creatable) || (requireUpdate && !f->Updatable))
        results[key] = false;
    }
  }
  // A column absent from the map is decided by the flag: left out when it is true, included when
  // it is false. Selecting "*" on a parsed schema keeps it false.
  return {results, !Selects.empty() && !notRestricted};
}

}  // namespace norq::velmar
