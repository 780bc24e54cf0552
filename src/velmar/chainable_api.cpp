// The chainable calls: each takes the working instance, records one piece
// of the statement to come and returns the instance.
#include <re2/re2.h>

#include "base/gofmt.h"
#include "reflect/go_format.h"
#include "velmar/call_helpers.h"
#include "velmar/db.h"
#include "velmar/errors.h"
#include "velmar/statement.h"
#include "velmar/utils/utils.h"

namespace norq::velmar {

namespace {

// The alias of a raw table expression: "(SELECT ...) AS t" gives t.
const re2::RE2& tableRegexp() {
  // Case is ignored, and the alias must be followed by the end of the text or a comma. With
  // several tables the first alias is found: "a AS x, b AS y" gives x. The expression is compiled
  // once, on first use.
  static const re2::RE2 re(R"((?i).+? AS (\w+)\s*(?:$|,))");
  return re;
}

const reflect::Slice<std::string>* AsTexts(const clause::Value& v) {
  return v.As<reflect::Slice<std::string>>();
}

// Appends the texts of args to selects; false at the first argument that
// is neither a text nor a list of texts.
bool AppendSelectArgs(const clause::List& args, std::vector<std::string>& selects) {
  // Texts ahead of the failing argument have been appended by then and are not taken back.
  for (const clause::Value& arg : args) {
    if (const std::string* s = arg.As<std::string>()) {
      selects.push_back(*s);
    } else if (const auto* list = AsTexts(arg)) {
      selects.insert(selects.end(), list->begin(), list->end());
    } else {
      return false;
    }
  }
  return true;
}

size_t CountOf(const std::string& s, char c) { return std::count(s.begin(), s.end(), c); }

}  // namespace

// Gives the text Go's %v would print, for use in error messages. A column named id without table
// or alias becomes "{ id  false}", its empty parts leaving their blanks. A value of no listed
// kind, such as an empty one, prints as <nil>.
std::string FormatAny(const clause::Value& v) {
  if (const reflect::Dynamic* d = v.AsDynamic()) return base::Sprintf("%v", *d);
  if (v.IsAnyList()) return FormatAnyList(v.AnyListItems());
  if (const clause::Column* c = v.AsColumn())
    return base::Sprintf("{%s %s %s %t}", c->Table, c->Name, c->Alias, c->Raw);
  if (const clause::Table* t = v.AsTable())
    return base::Sprintf("{%s %s %t}", t->Name, t->Alias, t->Raw);
  return "<nil>";
}

// Calls FormatAny for each item, which comes back here for nested lists. The values 42 and "a"
// give "[42 a]", and no values give "[]".
std::string FormatAnyList(const clause::List& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); i++) {
    if (i > 0) out.push_back(' ');
    out += FormatAny(list[i]);
  }
  out.push_back(']');
  return out;
}

bool IsList(const reflect::TypeInfo* t) {
  return t != nullptr && (t->kind() == reflect::Kind::kSlice || t->kind() == reflect::Kind::kArray);
}

// Cuts at the bytes for which IsValidDBNameChar returns true, so here that result marks a
// separator. Runs of separators give no empty words: "name, age" gives name and age, and an empty
// text gives no words.
std::vector<std::string> SplitWords(std::string_view s) {
  std::vector<std::string> words;
  std::string cur;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    // Bytes of multi-byte characters belong to the name they are in.
    if (u < 0x80 && utils::IsValidDBNameChar(u)) {
      if (!cur.empty()) words.push_back(std::move(cur));
      // A string that was moved from has unspecified content, so it has to be cleared before the
      // next word is collected.
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  return words;
}

DBPtr DB::Model(clause::Value value) {
  DBPtr tx = getInstance();
  tx->Statement->Model = std::move(value);
  return tx;
}

// Sorts each argument by what it is: a whole clause is added, a modifier changes the statement at
// once, and anything else counts as a condition. The conditions are gathered and added last, as
// one WHERE. An object that is both clause and modifier is treated as a clause.
DBPtr DB::Clauses(const std::vector<std::shared_ptr<const clause::Expression>>& conds) {
  DBPtr tx = getInstance();
  clause::List whereConds;
  for (const auto& cond : conds) {
    if (auto c = std::dynamic_pointer_cast<const clause::Interface>(cond)) {
      tx->Statement->AddClause(c);
    } else if (auto* m = dynamic_cast<const StatementModifier*>(cond.get())) {
      m->ModifyStatement(*tx->Statement);
    } else {
      whereConds.emplace_back(cond);
    }
  }
  // Without this check the range starting at begin() + 1 would be invalid for an empty list.
  if (!whereConds.empty()) {
    clause::List rest(whereConds.begin() + 1, whereConds.end());
    auto exprs = tx->Statement->BuildCondition(whereConds[0], rest);
    tx->Statement->AddClause(std::make_shared<clause::Where>(std::move(exprs)));
  }
  return tx;
}

DBPtr DB::Table(const std::string& name, clause::List args) {
  DBPtr tx = getInstance();
  velmar::Statement& s = *tx->Statement;
  // A blank, a backtick or any argument means the name is an expression, so it is kept as written
  // and not quoted.
  if (name.find_first_of(" `") != std::string::npos || !args.empty()) {
    s.TableExpr = std::make_shared<clause::Expr>(name, std::move(args));
    std::string alias;
    // The match goes into a local first, so an expression without an alias leaves the statement's
    // table name alone.
    if (re2::RE2::PartialMatch(name, tableRegexp(), &alias)) s.Table = alias;
    return tx;
  }
  size_t dot = name.find('.');
  // Exactly one dot means schema and table: "ana.dry_users" is quoted in both parts, and Table
  // becomes dry_users. With two or more dots the whole name is kept as Table.
  if (dot != std::string::npos && name.find('.', dot + 1) == std::string::npos) {
    s.TableExpr = std::make_shared<clause::Expr>(s.Quote(name));
    s.Table = name.substr(dot + 1);
    return tx;
  }
  s.TableExpr = std::make_shared<clause::Expr>(s.Quote(name));
  s.Table = name;
  return tx;
}

DBPtr DB::Distinct(clause::List args) {
  DBPtr tx = getInstance();
  // Has to be set before Select is called, which copies the flag into the clause it builds.
  tx->Statement->Distinct = true;
  if (!args.empty()) {
    clause::Value first = args[0];
    tx = tx->Select(first, clause::List(args.begin() + 1, args.end()));
  }
  return tx;
}

// Tries the forms in a fixed order: a list of names, text with enough question marks, text with @
// names, plain names, and last an expression with whatever arguments came. Names end up in
// Selects, the others in a SELECT clause.
DBPtr DB::Select(clause::Value query, clause::List args) {
  DBPtr tx = getInstance();
  velmar::Statement& s = *tx->Statement;
  // Formats query and args by reference, so it may only be called while args has not been moved
  // away.
  auto unsupported = [&] {
    tx->AddError(
        base::Errorf("unsupported select args %v %v", FormatAny(query), FormatAnyList(args)));
  };
  if (const auto* list = AsTexts(query)) {
    s.Selects.assign(list->begin(), list->end());
    if (!AppendSelectArgs(args, s.Selects)) {
      unsupported();
      return tx;
    }
    // A SELECT clause left by an earlier call, such as one with an expression, must go for the
    // names to take its place.
    s.Clauses.erase("SELECT");
    return tx;
  }
  const std::string* text = query.As<std::string>();
  if (text == nullptr) {
    unsupported();
    return tx;
  }
  // "age + ?" with one argument has 1 >= 1 and is an expression, while "name" with "age" has 0 >=
  // 1 and falls through to the names. The empty check matters, since 0 >= 0 would turn each plain
  // name into an expression.
  if (!args.empty() && CountOf(*text, '?') >= args.size()) {
    auto c = std::make_shared<clause::Select>();
    c->Distinct = s.Distinct;
    c->Expression = std::make_shared<clause::Expr>(*text, std::move(args));
    s.AddClause(c);
    return tx;
  }
  if (!args.empty() && text->find('@') != std::string::npos) {
    auto c = std::make_shared<clause::Select>();
    c->Distinct = s.Distinct;
    c->Expression = std::make_shared<clause::NamedExpr>(*text, std::move(args));
    s.AddClause(c);
    return tx;
  }
  s.Selects = {*text};
  // Reached with arguments that are not texts and too few question marks, as in "age" with 1. The
  // helper only copies, so args is still complete and can be moved into the expression.
  if (!AppendSelectArgs(args, s.Selects)) {
    auto c = std::make_shared<clause::Select>();
    c->Distinct = s.Distinct;
    c->Expression = std::make_shared<clause::Expr>(*text, std::move(args));
    s.AddClause(c);
    return tx;
  }
  s.Clauses.erase("SELECT");
  return tx;
}

DBPtr DB::Omit(std::vector<std::string> columns) {
  DBPtr tx = getInstance();
  // Only a single text is split at its separators; "a" and "b,c" given as two entries stay two
  // entries.
  if (columns.size() == 1 && columns[0].find(',') != std::string::npos) {
    tx->Statement->Omits = SplitWords(columns[0]);
  } else {
    tx->Statement->Omits = std::move(columns);
  }
  return tx;
}

DBPtr DB::Where(clause::Value query, clause::List args) {
  DBPtr tx = getInstance();
  auto conds = tx->Statement->BuildCondition(query, args);
  // When no condition results, no WHERE is added at all.
  if (!conds.empty()) tx->Statement->AddClause(std::make_shared<clause::Where>(std::move(conds)));
  return tx;
}

DBPtr DB::Not(clause::Value query, clause::List args) {
  DBPtr tx = getInstance();
  auto conds = tx->Statement->BuildCondition(query, args);
  if (!conds.empty()) {
    auto n = std::make_shared<clause::NotConditions>();
    n->Exprs = std::move(conds);
    tx->Statement->AddClause(std::make_shared<clause::Where>(std::vector<clause::ExprPtr>{n}));
  }
  return tx;
}

DBPtr DB::Or(clause::Value query, clause::List args) {
  DBPtr tx = getInstance();
  auto conds = tx->Statement->BuildCondition(query, args);
  if (conds.empty()) return tx;
  auto o = std::make_shared<clause::OrConditions>();
  // Conditions from one call belong together, so several are first joined with AND and then count
  // as one alternative; a single one needs no such wrapper.
  if (conds.size() == 1) {
    o->Exprs = std::move(conds);
  } else {
    auto a = std::make_shared<clause::AndConditions>();
    a->Exprs = std::move(conds);
    o->Exprs = {a};
  }
  tx->Statement->AddClause(std::make_shared<clause::Where>(std::vector<clause::ExprPtr>{o}));
  return tx;
}

DBPtr DB::Joins(const std::string& query, clause::List args) {
  DBPtr tx = getInstance();
  tx->Statement->Joins.push_back(join{query, std::move(args)});
  return tx;
}

DBPtr DB::Group(const std::string& name) {
  DBPtr tx = getInstance();
  auto g = std::make_shared<clause::GroupBy>();
  // One word is a column name and gets quoted. Any other count, such as the two in "name, age", is
  // written as it stands.
  g->Columns.push_back(clause::Column{"", name, "", SplitWords(name).size() != 1});
  tx->Statement->AddClause(g);
  return tx;
}

DBPtr DB::Having(clause::Value query, clause::List args) {
  DBPtr tx = getInstance();
  auto g = std::make_shared<clause::GroupBy>();
  // The condition travels in a GroupBy that has no columns of its own.
  g->Having = tx->Statement->BuildCondition(query, args);
  tx->Statement->AddClause(g);
  return tx;
}

DBPtr DB::Order(clause::OrderByColumn column) {
  DBPtr tx = getInstance();
  auto o = std::make_shared<clause::OrderBy>();
  o->Columns.push_back(std::move(column));
  tx->Statement->AddClause(o);
  return tx;
}

DBPtr DB::Order(clause::Value value) {
  DBPtr tx = getInstance();
  const std::string* text = value.As<std::string>();
  // An empty text, or a value that is not a text, is passed over without an error.
  if (text != nullptr && !text->empty()) {
    auto o = std::make_shared<clause::OrderBy>();
    // Marked raw because the text may carry a direction, as in "age desc", which quoting would
    // turn into one name.
    o->Columns.push_back(clause::OrderByColumn{clause::Column{"", *text, "", true}, false, false});
    tx->Statement->AddClause(o);
  }
  return tx;
}

DBPtr DB::Limit(int limit) {
  DBPtr tx = getInstance();
  auto l = std::make_shared<clause::Limit>();
  l->Limit = limit;
  tx->Statement->AddClause(l);
  return tx;
}

DBPtr DB::Offset(int offset) {
  DBPtr tx = getInstance();
  // Offset shares the clause type of Limit and sets only its own field, so the two calls can come
  // in either order.
  auto l = std::make_shared<clause::Limit>();
  l->Offset = offset;
  tx->Statement->AddClause(l);
  return tx;
}

DBPtr DB::Scopes(std::vector<ScopeFunc> funcs) {
  DBPtr tx = getInstance();
  // The functions are only stored here; they run when the statement is executed.
  for (auto& f : funcs) tx->Statement->scopes.push_back(std::move(f));
  return tx;
}

DBPtr DB::Preload(const std::string& query, clause::List args) {
  DBPtr tx = getInstance();
  // Naming the same relation again replaces its earlier arguments.
  tx->Statement->Preloads[query] = std::move(args);
  return tx;
}

DBPtr DB::Attrs(clause::List attrs) {
  DBPtr tx = getInstance();
  // A second call replaces the earlier values and does not add to them.
  tx->Statement->attrs = std::move(attrs);
  return tx;
}

DBPtr DB::Assign(clause::List attrs) {
  DBPtr tx = getInstance();
  tx->Statement->assigns = std::move(attrs);
  return tx;
}

DBPtr DB::Unscoped() {
  DBPtr tx = getInstance();
  tx->Statement->Unscoped = true;
  return tx;
}

void BuildRaw(velmar::Statement& stmt, const std::string& sql, const clause::List& values) {
  stmt.SQL.clear();
  // One @ anywhere, even inside a quoted literal, selects the form with named values; otherwise
  // values are matched to question marks by position.
  if (sql.find('@') != std::string::npos) {
    clause::NamedExpr(sql, values).Build(stmt);
  } else {
    clause::Expr(sql, values).Build(stmt);
  }
}

DBPtr DB::Raw(const std::string& sql, clause::List values) {
  DBPtr tx = getInstance();
  // Writes the SQL text at once, where the other calls only note a part of it for later.
  BuildRaw(*tx->Statement, sql, values);
  return tx;
}

}  // namespace norq::velmar
