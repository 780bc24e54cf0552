// DBType: the kind of database a storage is connected to, as the drivers'
// type probes detect it.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "reflect/describe.h"

namespace norq::persistent::utils {

struct DBType : std::string {
  DBType() = default;
  explicit DBType(std::string s) : std::string(std::move(s)) {}
};
NORQ_NAMED(DBType, "utils", "DBType");

inline const DBType Mongo{"mongo"};
inline const DBType DocumentDB{"docdb"};
inline const DBType CosmosDB{"cosmosdb"};
inline const DBType PostgresDB{"postgres"};

}  // namespace norq::persistent::utils
