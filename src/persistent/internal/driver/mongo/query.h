// The translation of the persistent layer's DBM filters and sort texts into
// the documents the MongoDB server takes. Both MongoDB drivers use it.
//
// Thread-safety: pure functions; reentrant.
#pragma once

#include <string>
#include <string_view>

#include "persistent/model/dbm.h"

namespace norq::persistent::internal::driver::mongo {

// The server filter for q: reserved keys dropped, "_id" lists of
// hexadecimal texts turned into identifier lists, other lists into "$in",
// nested DBMs into operator documents ("$i": whole-text match ignoring
// case, "$text": substring match ignoring case, both literal; other
// operators as written). "$or" goes through unchanged.
model::DBM buildQuery(const model::DBM& q);

// The sort document of one sort text: "f" or "+f" ascending, "-f"
// descending, "$textScore:name" by text-search relevance under name. An
// empty text gives an empty document (no sort).
model::DBM buildLimitQuery(std::string_view sort);

// Escapes every character that has a meaning in a regular expression, as
// Go's regexp.QuoteMeta does.
std::string QuoteMeta(std::string_view s);

// The reserved keys of a filter that the MongoDB drivers never send.
bool IsReservedKey(std::string_view key);

// A reserved "_limit" or "_offset" value: only Go's plain int counts.
bool PlainInt(const model::DBM& q, const std::string& key, long long* out);

}  // namespace norq::persistent::internal::driver::mongo
