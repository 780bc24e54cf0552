// The default callback chains of an ORM handle: RegisterDefaultCallbacks
// fills the six processors (create, query, update, delete, row, raw) with
// their steps and clause lists, shaped by the dialect's Config.
//
// This is the ORM's package "callbacks". Its namespace is velmar::steps,
// because C++ lets no namespace share the name of the registry class
// velmar::callbacks beside it.
//
// Thread-safety: RegisterDefaultCallbacks runs while the handle is being
// opened, before it is shared; the chains are only read afterwards.
#pragma once

#include <string>
#include <vector>

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::velmar::steps {

// How a dialect shapes the default chains.
struct Config {
  // A list insert gives the last inserted identifier to the last element
  // and counts backwards.
  bool LastInsertIDReversed = false;
  // The create step appends RETURNING and reads the values back.
  bool WithReturning = false;
  std::vector<std::string> CreateClauses;
  std::vector<std::string> QueryClauses;
  std::vector<std::string> UpdateClauses;
  std::vector<std::string> DeleteClauses;
};

// The clause lists taken where a Config leaves one empty.
extern const std::vector<std::string> createClauses;
extern const std::vector<std::string> queryClauses;
extern const std::vector<std::string> updateClauses;
extern const std::vector<std::string> deleteClauses;

// Registers every default step on db's registry; empty lists of config are
// filled with the defaults first (written back into config).
void RegisterDefaultCallbacks(DB& db, Config& config);

}  // namespace norq::velmar::steps
