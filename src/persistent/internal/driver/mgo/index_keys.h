// The legacy client's index key texts: how the legacy driver writes an
// Index's keys for the client ("-timestamp", "orgid", "loc_2dsphere") and
// reads stored keys back into DBMs.
//
// The round trip is lossy on purpose, because stored data and callers rely
// on what the legacy driver has always done: a non-integer key value
// becomes part of the field name ("loc_2dsphere"), and a stored key text
// with "_" in it reads back as field and value ("api_id" gives {api: "id"}).
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <vector>

#include "persistent/model/dbm.h"

namespace norq::persistent::internal::driver::mgo {

// The key texts of an index's Keys, elements in order.
std::vector<std::string> KeyTexts(const reflect::Slice<model::DBM>& keys);
// The key document the legacy client makes of key texts: "-f" descending,
// "$kind:f" an index of that kind, anything else ascending on the text.
model::DBM KeyDocumentEntry(const std::string& text, std::string* field);
// The text the legacy client reports for a stored key entry.
std::string StoredKeyText(const std::string& field, const reflect::Dynamic& value);
// The DBM of one stored key text.
model::DBM ParseKeyText(const std::string& text);

}  // namespace norq::persistent::internal::driver::mgo
