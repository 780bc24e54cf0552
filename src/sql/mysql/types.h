// The MySQL side of result values: reading a stored text-protocol result
// into Values and naming column types as the Go system's MySQL driver does
// ("INT", "UNSIGNED BIGINT", "VARCHAR", "BLOB", "DATETIME").
//
// Integers come back as int64 (uint64 for unsigned columns), FLOAT and
// DOUBLE as doubles, binary strings and BLOBs as bytes, DATE, DATETIME and
// TIMESTAMP as UTC instants when parse_time is set (the zero date as the
// zero instant) and as text otherwise; DECIMAL, TIME, JSON and the text
// types as text.
//
// Thread-safety: plain functions.
#pragma once

#include <mysql.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"
#include "sql/driver.h"

namespace norq::sql::mysql {

base::Error ReadResult(MYSQL_RES* res, bool parse_time, driver::ResultSet* out);

std::string TypeName(const MYSQL_FIELD& f);

// "2006-01-02", "2006-01-02 15:04:05" and fractions up to nanoseconds, in
// UTC; the all-zero date gives the zero instant.
bool ParseDateTime(std::string_view text, base::Time* out);

}  // namespace norq::sql::mysql
