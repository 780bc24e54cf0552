// The name an index gets in PostgreSQL. Index names are unique per schema
// there, not per table as in the document stores, so the same index name
// on two per-organisation tables would clash: the stored name is derived
// from the table and the given name, and kept within PostgreSQL's 63
// bytes by a hash suffix when it would be longer.
//
// Thread-safety: pure function.
#pragma once

#include <string>
#include <string_view>

namespace norq::persistent::internal::driver::postgres {

inline constexpr size_t kMaxIdentifierBytes = 63;

// table + "_" + name (name alone when it already starts with that
// prefix); beyond 63 bytes, its first 54 bytes, "_" and 8 hexadecimal
// digits of a hash of the whole name. Both arguments are identifiers of
// the sanitised form, so the result is one too.
std::string physicalIndexName(std::string_view table, std::string_view name);

}  // namespace norq::persistent::internal::driver::postgres
