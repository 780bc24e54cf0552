// Preload: after the query step read the owners, loads the related
// records that Preload asked for into their relation fields, one query
// per relation and level (a many-to-many relation adds one on its join
// table), nested paths passed on to the query of the first relation.
//
// A condition of a Preload call is an inline condition, or a PreloadScope
// whose function edits the nested query handle.
//
// Thread-safety: runs on the instance of one call; the nested queries run
// one after another on its connection.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "velmar/clause/value.h"
#include "velmar/db.h"
#include "velmar/schema/relationship.h"

namespace norq::velmar::steps {

// A Preload condition that is a function of the nested query handle.
struct PreloadScope : clause::Expression {
  ScopeFunc Func;
  explicit PreloadScope(ScopeFunc fn) : Func(std::move(fn)) {}
  // Never written: the step applies it to the handle instead.
  void Build(clause::Builder&) const override {}
};

// "velmar:preload".
void Preload(DB& db);
// Loads one relation of the statement's owners; nested maps the rest of
// each longer path to its conditions.
void preload(DB& db, const schema::Relationship& rel, const clause::List& conds,
             const std::map<std::string, clause::List>& nested);

}  // namespace norq::velmar::steps
