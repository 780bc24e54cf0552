// Index: one index definition, as CreateIndex takes it and GetIndexes
// returns it.
//
// Thread-safety: a plain value.
#pragma once

#include <string>

#include "persistent/model/dbm.h"
#include "reflect/describe.h"
#include "reflect/slice.h"

namespace norq::persistent::model {

struct Index {
  // Empty lets the database choose the name.
  std::string Name;
  // Build in the background (the legacy driver ignores it).
  bool Background = false;
  // The indexed fields in index order; each element normally holds one
  // entry, field name to direction (1 ascending, -1 descending), so a
  // compound index lists one field per element.
  reflect::Slice<DBM> Keys;
  bool IsTTLIndex = false;
  // Seconds after which a document expires; read only with IsTTLIndex.
  reflect::GoInt TTL = 0;
};
NORQ_RECORD(Index, "model", (Name, ""), (Background, ""), (Keys, ""), (IsTTLIndex, ""), (TTL, ""));

}  // namespace norq::persistent::model
