// The row sink of a query: a reader that takes a listing's rows while the
// database still sends the rest (see driver::RowSink) sets it on the
// context of its one query; the client layer hands it to the driver.
//
// Only the query run with that context, or a context derived from it, sees
// the sink: a caller derives the context for that one call and no other.
//
// Thread-safety: the sink is called on the thread that runs the query.
#pragma once

#include "base/context.h"
#include "sql/driver.h"

namespace norq::sql {

// A child of parent whose queries hand their rows to sink, which must
// outlive every query run with it.
base::Context WithRowSink(const base::Context& parent, driver::RowSink* sink);

// An empty result set for a query run with ctx, its sink set when ctx has
// one.
driver::ResultSet ResultSetFor(const base::Context& ctx);

}  // namespace norq::sql
