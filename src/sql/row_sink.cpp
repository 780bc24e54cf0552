/*
 * Stores a row sink on a context under a file-local key and reads it back into a new result set.
 */
#include "sql/row_sink.h"

namespace norq::sql {

namespace {

const base::ContextKey<driver::RowSink*> kRowSinkKey;

}  // namespace

base::Context WithRowSink(const base::Context& parent, driver::RowSink* sink) {
  return base::WithValue(parent, kRowSinkKey, sink);
}

driver::ResultSet ResultSetFor(const base::Context& ctx) {
  driver::ResultSet rs;
  // Without a stored sink, rs.sink keeps its default.
  if (std::shared_ptr<driver::RowSink* const> sink = ctx.Value(kRowSinkKey)) rs.sink = *sink;
  return rs;
}

}  // namespace norq::sql
