// KeysValuesPair: Redis keys with their values, the result of the
// "GetKeysAndValues" and "GetKeysAndValuesWithFilter" RPC functions.
//
// It travels only on the RPC stream (no JSON keys), registered as
// "*models.KeysValuesPair"; Values[i] belongs to Keys[i].
//
// Thread-safety: a plain value; fill it on one thread, then share it
// read-only.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "reflect/describe.h"
#include "reflect/slice.h"

namespace norq::models {

struct KeysValuesPair {
  reflect::Slice<std::string> Keys;
  reflect::Slice<std::string> Values;

  // Fills both lists from a map of full key name to stored text (absent
  // when the key vanished between listing and reading): keys sorted by
  // byte value, an absent value or the text "<nil>" as empty text.
  void ProcessResults(const std::map<std::string, std::optional<std::string>>& results);
  void ProcessResults(const std::map<std::string, std::string>& results);

  const reflect::Slice<std::string>& GetKeys() const { return Keys; }
  const reflect::Slice<std::string>& GetValues() const { return Values; }
};
NORQ_RECORD(KeysValuesPair, "models", (Keys, ""), (Values, ""));
NORQ_RECORD_EXTERN(KeysValuesPair)

}  // namespace norq::models
