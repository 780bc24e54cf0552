// BulkInserter: how the SQL writers hand one slice of rows to the
// database.
//
// The ORM's create binds one parameter per value: a slice of 1,000 raw
// records is an INSERT of some 50,000 parameters, which the server spends
// most of its time parsing and binding. On PostgreSQL a slice goes out in
// one statement with a handful of parameters instead: a plain insert as
// COPY ... FROM STDIN, an upsert as INSERT ... SELECT FROM unnest(one
// array per column) with the same ON CONFLICT clause the ORM builds. On
// MySQL a slice is the ORM's own multi-row INSERT (and ON DUPLICATE KEY
// UPDATE clause), with its text and arguments, sent as one statement
// without the ORM building it.
//
// The values are the ones the ORM's create binds (SliceRows: its value
// conversions, defaults and automatic times applied), and every column
// takes them as the multi-row INSERT does: a text reaches the column's own
// input function, any other value arrives as its own type (int8, float8,
// bool, bytea, timestamptz) and is assigned to the column from there. So
// COPY, which cannot cast, is used only when each column's values are of
// the column's own type (or texts); otherwise the slice goes through
// unnest.
//
// The ORM's create stays the way for what the fast forms do not cover: a
// model with create hooks, associations, database defaults or create
// clauses, a value the ORM renders as SQL rather than binds, and, on
// PostgreSQL, a column whose values are of mixed kinds and a table whose
// layout lacks a column of the rows or cannot be read (a missing table then
// fails with the database's own error, as before).
//
// An upsert's ON CONFLICT clause is built once per set of assignments and
// kept. A table's layout (its columns and their types) is read from the
// catalogue once and kept; a slice that fails makes the next one read it
// again, so a table dropped and made anew is seen as it now is.
//
// Thread-safety: Reset runs before the inserter is shared; Insert may run
// from several threads at once.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/sql_expr.h"
#include "analytics/ulvos/sqldb/sql_slice_rows.h"
#include "analytics/ulvos/sqldb/sql_upsert_lanes.h"
#include "base/context.h"
#include "base/error.h"
#include "sql/value.h"
#include "velmar/clause/value.h"

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::analytics::ulvos::sqldb {

class BulkInserter {
 public:
  void Reset(std::shared_ptr<velmar::DB> db);

  // Where a statement waits its turn: the lane of key among lanes, taken
  // once the statement is built, right before it is sent, and let go when
  // its answer is in.
  struct Turn {
    UpsertLanes& lanes;
    std::string key;
  };

  // Inserts rows (a described slice of records) into table in one
  // statement under ctx; with assignments, as an upsert ON CONFLICT (id);
  // with turn, sent in its turn (a context that ends while it waits fails
  // the insert with the context's error).
  base::Error Insert(const base::Context& ctx, const std::string& table,
                     const velmar::clause::Value& rows,
                     const std::map<std::string, Expr>* assignments, const Turn* turn = nullptr);

  // A table's columns: name to type, and whether the type is a base type
  // (not an array).
  struct ColumnType {
    std::string name;     // the type's name in the catalogue ("int8", "text")
    std::string sqlType;  // as a cast names it, without modifier ("bigint")
    bool isArray = false;
  };
  using Layout = std::map<std::string, ColumnType>;

 private:
  // What a slice is built in, kept for the next slice: a writer's slices
  // are alike in size, and memory handed back to the allocator after each
  // slice is faulted in afresh for the next.
  struct Scratch {
    SliceRows rows;
    std::vector<sql::Value> args;
    std::string text;
  };

  base::Error insert(const base::Context& ctx, const std::string& table,
                     const velmar::clause::Value& rows,
                     const std::map<std::string, Expr>* assignments, const Turn* turn,
                     Scratch& scratch);
  std::unique_ptr<Scratch> takeScratch();
  void giveBack(std::unique_ptr<Scratch> scratch);

  // The layout of table, read once; null when it cannot be read or the
  // table does not exist.
  std::shared_ptr<const Layout> layoutOf(const base::Context& ctx, const std::string& table);
  void forget(const std::string& table);
  // The ON CONFLICT clause of assignments, as the ORM builds it for tx,
  // built once per set of assignments.
  std::string conflictClause(const std::shared_ptr<velmar::DB>& tx,
                             const std::map<std::string, Expr>& assignments);

  std::shared_ptr<velmar::DB> db_;
  bool postgres_ = false;
  bool mysql_ = false;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<const Layout>> layouts_;
  std::map<std::string, std::string> conflicts_;
  std::vector<std::unique_ptr<Scratch>> spare_;
};

}  // namespace norq::analytics::ulvos::sqldb
