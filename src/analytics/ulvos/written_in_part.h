// ErrWrittenInPart: what a writer answers when one write it was asked for
// went into the database only in part (an aggregate's counters but not its
// averages, the first slices of an upsert, the organisation's collection
// but not the mixed one). Its caller must not refuse such a write as never
// stored: what went in stays, and a resent write would be counted twice.
//
// Thread-safety: immutable values.
#pragma once

#include "base/error.h"

namespace norq::analytics::ulvos {

extern const base::Error ErrWrittenInPart;

// The failure that cut a write short, with the text of cause, marked so
// that base::Is(err, ErrWrittenInPart) holds; nil stays nil.
base::Error WrittenInPart(const base::Error& cause);

}  // namespace norq::analytics::ulvos
