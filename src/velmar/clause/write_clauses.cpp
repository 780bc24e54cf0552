/*
 * Writes the clauses of INSERT, UPDATE and DELETE statements and merges them into their Clause
 * entries. Insert and Update fill their blank fields from the stored clause, whereas Values, Set,
 * OnConflict and Delete replace it whole. Values and Delete also blank the entry's name, because
 * their Build writes the keyword itself.
 */
#include "velmar/clause/write_clauses.h"

namespace norq::velmar::clause {

void Insert::Build(Builder& b) const {
  if (!Modifier.empty()) {
    b.WriteString(Modifier);
    b.WriteByte(' ');
  }
  b.WriteString("INTO ");
  if (Table.Name.empty()) {
    b.WriteQuoted(CurrentTable());
  } else {
    b.WriteQuoted(Table);
  }
}

void Insert::MergeClause(Clause& c) const {
  Insert merged = *this;
  if (auto* i = dynamic_cast<const Insert*>(c.Expression.get())) {
    // The newer clause wins field by field: stored modifier "IGNORE" and table a, merged with
    // table b alone, give "IGNORE INTO" b.
    if (merged.Modifier.empty()) merged.Modifier = i->Modifier;
    if (merged.Table.Name.empty()) merged.Table = i->Table;
  }
  c.Expression = std::make_shared<Insert>(std::move(merged));
}

void Values::Build(Builder& b) const {
  // Without columns the rows in Values are not read at all.
  if (Columns.empty()) {
    b.WriteString("DEFAULT VALUES");
    return;
  }
  b.WriteByte('(');
  for (size_t i = 0; i < Columns.size(); i++) {
    if (i > 0) b.WriteByte(',');
    b.WriteQuoted(Columns[i]);
  }
  b.WriteByte(')');
  b.WriteString(" VALUES ");
  for (size_t i = 0; i < Values.size(); i++) {
    if (i > 0) b.WriteByte(',');
    b.WriteByte('(');
    b.AddVar(b, Values[i]);
    b.WriteByte(')');
  }
}

void Values::MergeClause(Clause& c) const {
  // The column list must come before the word VALUES, so Build places the keyword and the entry's
  // name stays blank.
  c.Name = "";
  c.Expression = std::make_shared<clause::Values>(*this);
}

void Set::Build(Builder& b) const {
  // SET needs at least one assignment, so an empty Set assigns the primary key to itself, which
  // changes no value.
  if (empty()) {
    b.WriteQuoted(PrimaryColumn());
    b.WriteByte('=');
    b.WriteQuoted(PrimaryColumn());
    return;
  }
  for (size_t i = 0; i < size(); i++) {
    if (i > 0) b.WriteByte(',');
    b.WriteQuoted((*this)[i].Column);
    b.WriteByte('=');
    b.AddVar(b, (*this)[i].Value);
  }
}

void Set::MergeClause(Clause& c) const { c.Expression = std::make_shared<Set>(*this); }

Set Assignments(const std::map<std::string, Value>& values) {
  Set out;
  out.reserve(values.size());
  for (const auto& [k, v] : values) out.push_back(Assignment{Column{"", k, "", false}, v});
  return out;
}

void OnConflict::Build(Builder& b) const {
  if (!Columns.empty()) {
    b.WriteByte('(');
    for (size_t i = 0; i < Columns.size(); i++) {
      if (i > 0) b.WriteByte(',');
      b.WriteQuoted(Columns[i]);
    }
    b.WriteString(") ");
  }
  // TargetWhere belongs to the conflict target and so precedes the action; Where follows the
  // action.
  if (!TargetWhere.Exprs.empty()) {
    b.WriteString(" WHERE ");
    TargetWhere.Build(b);
    b.WriteByte(' ');
  }
  if (!OnConstraint.empty()) {
    b.WriteString("ON CONSTRAINT ");
    // The constraint name is written verbatim, without quoting.
    b.WriteString(OnConstraint);
    b.WriteByte(' ');
  }
  if (DoNothing) {
    b.WriteString("DO NOTHING");
  } else {
    // Empty DoUpdates still gives complete SQL, since Set::Build falls back to the primary key
    // assignment.
    b.WriteString("DO UPDATE SET ");
    DoUpdates.Build(b);
  }
  if (!Where.Exprs.empty()) {
    b.WriteString(" WHERE ");
    Where.Build(b);
    b.WriteByte(' ');
  }
}

void OnConflict::MergeClause(Clause& c) const {
  c.Expression = std::make_shared<OnConflict>(*this);
}

void Update::Build(Builder& b) const {
  if (!Modifier.empty()) {
    b.WriteString(Modifier);
    b.WriteByte(' ');
  }
  if (Table.Name.empty()) {
    b.WriteQuoted(CurrentTable());
  } else {
    b.WriteQuoted(Table);
  }
}

void Update::MergeClause(Clause& c) const {
  Update merged = *this;
  // The cast yields null for an empty entry or another clause type, and then this clause is stored
  // unchanged.
  if (auto* u = dynamic_cast<const Update*>(c.Expression.get())) {
    if (merged.Modifier.empty()) merged.Modifier = u->Modifier;
    if (merged.Table.Name.empty()) merged.Table = u->Table;
  }
  c.Expression = std::make_shared<Update>(std::move(merged));
}

void Delete::Build(Builder& b) const {
  b.WriteString("DELETE");
  if (!Modifier.empty()) {
    b.WriteByte(' ');
    b.WriteString(Modifier);
  }
}

void Delete::MergeClause(Clause& c) const {
  // Build begins with DELETE, so keeping the name would write the word twice.
  c.Name = "";
  c.Expression = std::make_shared<Delete>(*this);
}

}  // namespace norq::velmar::clause
