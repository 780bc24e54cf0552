// The clause values of a write: INSERT, VALUES, ON CONFLICT, UPDATE, SET
// (with Assignments) and DELETE, with their exact SQL text and merge rules.
//
// Thread-safety: plain values; MergeClause writes only the target entry.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "velmar/clause/query_clauses.h"

namespace norq::velmar::clause {

struct Insert : Interface {
  ::norq::velmar::clause::Table Table;
  std::string Modifier;

  std::string Name() const override { return "INSERT"; }
  void Build(Builder& b) const override;
  void MergeClause(Clause& c) const override;
};

struct Values : Interface {
  std::vector<Column> Columns;
  std::vector<List> Values;

  std::string Name() const override { return "VALUES"; }
  void Build(Builder& b) const override;
  void MergeClause(Clause& c) const override;
};

struct Assignment {
  ::norq::velmar::clause::Column Column;
  ::norq::velmar::clause::Value Value;
};

struct Set : Interface, std::vector<Assignment> {
  using std::vector<Assignment>::vector;
  Set() = default;
  explicit Set(std::vector<Assignment> list) : std::vector<Assignment>(std::move(list)) {}

  std::string Name() const override { return "SET"; }
  void Build(Builder& b) const override;
  void MergeClause(Clause& c) const override;
};

// One assignment per key, in ascending byte order of the keys.
Set Assignments(const std::map<std::string, Value>& values);

struct OnConflict : Interface {
  std::vector<Column> Columns;
  ::norq::velmar::clause::Where Where;
  ::norq::velmar::clause::Where TargetWhere;
  std::string OnConstraint;
  bool DoNothing = false;
  Set DoUpdates;
  // Read by the create chain, which fills DoUpdates from it.
  bool UpdateAll = false;

  std::string Name() const override { return "ON CONFLICT"; }
  void Build(Builder& b) const override;
  void MergeClause(Clause& c) const override;
};

struct Update : Interface {
  std::string Modifier;
  ::norq::velmar::clause::Table Table;

  std::string Name() const override { return "UPDATE"; }
  void Build(Builder& b) const override;
  void MergeClause(Clause& c) const override;
};

struct Delete : Interface {
  std::string Modifier;

  std::string Name() const override { return "DELETE"; }
  void Build(Builder& b) const override;
  void MergeClause(Clause& c) const override;
};

}  // namespace norq::velmar::clause
