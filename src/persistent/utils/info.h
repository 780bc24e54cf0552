// Info: what GetDatabaseInfo reports about the database server. Drivers
// fill what their server tells; the rest stays empty.
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>
#include <string>

#include "base/time.h"
#include "persistent/utils/db_type.h"
#include "reflect/describe.h"

namespace norq::persistent::utils {

struct Info {
  DBType Type;
  std::string Version;
  std::string Name;
  std::string User;
  std::string FullVersion;
  int64_t SizeBytes = 0;
  base::Time StartTime;
  reflect::GoInt MaxConnections = 0;
  reflect::GoInt CurrentConnections = 0;
  reflect::GoInt TableCount = 0;
};
NORQ_RECORD(Info, "utils", (Type, ""), (Version, ""), (Name, ""), (User, ""), (FullVersion, ""),
            (SizeBytes, ""), (StartTime, ""), (MaxConnections, ""), (CurrentConnections, ""),
            (TableCount, ""));

}  // namespace norq::persistent::utils
