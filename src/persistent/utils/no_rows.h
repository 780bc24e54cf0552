// The "found nothing" errors of the three drivers, and IsErrNoRows, which
// tells them from real failures.
//
// Storage operations report a one-record read, update or delete that found
// nothing as one of these error values, never as an empty success. Each
// keeps the text its Go client prints, since operators and callers know
// those texts.
//
// Thread-safety: immutable values; safe from any thread.
#pragma once

#include "base/error.h"

namespace norq::persistent::utils {

// The official MongoDB driver's no-documents error.
extern const base::Error ErrNoDocuments;
// The legacy MongoDB driver's not-found error.
extern const base::Error ErrNotFound;
// The standard SQL interface's no-rows error: the SQL client's own value,
// so that a no-rows error straight from a query is recognised too.
extern const base::Error& ErrNoRows;

// True when err is, or wraps, one of the three errors above.
bool IsErrNoRows(const base::Error& err);

}  // namespace norq::persistent::utils
