// The driver interface under the SQL client layer: what a database client
// library (libpq, libmariadb) offers the pool.
//
// A driver connection runs one statement at a time and hands back whole
// result sets (or hands each row to the result set's sink while the call
// runs), so a pooled connection is free again as soon as a call returns.
// Every call takes the caller's context: a driver cuts a statement off when
// the context ends (PostgreSQL's cancel request, MariaDB's KILL QUERY) and
// then answers with the context's error. A driver returns
// ErrBadConn only when the statement certainly did not reach the server, so
// the pool may retry it elsewhere; a connection whose IsValid turns false is
// closed by the pool and never handed out again.
//
// Thread-safety: a driver connection or statement is used by one thread at a
// time (the pool guarantees it); a Connector may be used from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "sql/tx_options.h"
#include "sql/value.h"

namespace norq::sql::driver {

struct Column {
  std::string name;
  // The server's type name in upper case ("INT8", "TEXT", "VARCHAR").
  std::string database_type;
  // What the result metadata tells, when it does: the declared length of a
  // bounded text type, the precision and scale of a decimal, nullability.
  std::optional<int64_t> length = std::nullopt;
  std::optional<std::pair<int64_t, int64_t>> decimal = std::nullopt;
  std::optional<bool> nullable = std::nullopt;
};

// Takes a result's rows as the driver reads them, for a reader that starts
// on the first before the last has arrived. Columns comes once, before the
// first row. Rows handed over stand even when the call then fails: the
// caller gives them up with the error.
class RowSink {
 public:
  virtual void Columns(const std::vector<Column>& columns) = 0;
  virtual void Row(std::vector<Value> row) = 0;

 protected:
  ~RowSink() = default;
};

struct ResultSet {
  std::vector<Column> columns;
  std::vector<std::vector<Value>> rows;
  // When set, a driver that reads rows one by one hands each to it as it
  // comes and keeps none in rows; any other driver fills rows as ever.
  RowSink* sink = nullptr;
};

struct ExecResult {
  int64_t rows_affected = 0;
  bool has_last_insert_id = false;
  int64_t last_insert_id = 0;
};

class Stmt {
 public:
  virtual ~Stmt() = default;
  // The number of placeholders, or -1 when the driver does not know.
  virtual int NumInput() const = 0;
  virtual base::Error Exec(const base::Context& ctx, const std::vector<Value>& args,
                           ExecResult* out) = 0;
  virtual base::Error Query(const base::Context& ctx, const std::vector<Value>& args,
                            ResultSet* out) = 0;
  virtual base::Error Close() = 0;
};

class Conn {
 public:
  virtual ~Conn() = default;
  virtual base::Error Exec(const base::Context& ctx, std::string_view query,
                           const std::vector<Value>& args, ExecResult* out) = 0;
  virtual base::Error Query(const base::Context& ctx, std::string_view query,
                            const std::vector<Value>& args, ResultSet* out) = 0;
  // The statement lives on this connection and must be closed before it.
  virtual base::Error Prepare(const base::Context& ctx, std::string_view query,
                              std::unique_ptr<Stmt>* out) = 0;
  virtual base::Error Begin(const base::Context& ctx, const TxOptions& opts) = 0;
  virtual base::Error Commit(const base::Context& ctx) = 0;
  virtual base::Error Rollback(const base::Context& ctx) = 0;
  virtual base::Error Ping(const base::Context& ctx) = 0;
  // False once the connection broke or the server closed it, checked
  // without waiting (an idle connection whose peer went away reads as
  // closed).
  virtual bool IsValid() = 0;
};

// A connection that takes rows in bulk: a COPY ... FROM STDIN statement
// fed with its input in the statement's own format. A driver connection
// that can do so implements this beside Conn.
class Copier {
 public:
  virtual ~Copier() = default;
  // Runs query and sends data as its input; out gets the rows copied. A
  // failure leaves the connection ready for the next statement, or reads
  // as invalid.
  virtual base::Error CopyFrom(const base::Context& ctx, std::string_view query,
                               std::string_view data, ExecResult* out) = 0;
};

class Connector {
 public:
  virtual ~Connector() = default;
  // Opens one connection; gives up when ctx ends.
  virtual base::Error Connect(const base::Context& ctx, std::unique_ptr<Conn>* out) = 0;
  virtual std::string_view DriverName() const = 0;
};

}  // namespace norq::sql::driver
