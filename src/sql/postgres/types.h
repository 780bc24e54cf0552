// The PostgreSQL side of values: how an argument goes out (type OID, text
// or binary form) and how a column's text form comes back.
//
// Arguments are typed as the Go system's PostgreSQL driver leaves them to
// the server: text goes out untyped (OID 0) so the server infers the type
// from the statement (a text can fill a jsonb, uuid or numeric column);
// integers go out as int8, floats as float8, booleans as bool, bytes as
// bytea (binary) and instants as timestamptz.
//
// Thread-safety: plain functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "sql/driver.h"
#include "sql/value.h"

namespace norq::sql::postgres {

using Oid = unsigned int;

struct EncodedParam {
  Oid type = 0;
  bool is_null = false;
  bool binary = false;
  std::string data;
};

// index is the argument's 1-based position, for error texts.
base::Error EncodeParam(const Value& v, int index, EncodedParam* out);

// The pieces of EncodeParam's text forms, shared with the bulk forms
// (bulk_text.h): the layout of an instant, a float's shortest text, and the
// refusals of an integer int8 cannot hold and of a text holding a NUL.
inline constexpr const char kTimestamptzLayout[] = "2006-01-02 15:04:05.999999999Z07:00:00";
std::string FormatFloat8(double v);
base::Error CheckUint64Param(uint64_t v, int index);
base::Error CheckTextParam(std::string_view text, int index);

// The value of a column's text form: integers, floats, booleans, bytes and
// timestamps decoded; every other type (numeric, json, uuid, text) as text.
base::Error DecodeText(Oid type, std::string_view text, Value* out);

// The upper-case type name of an OID ("INT8", "TIMESTAMPTZ"); the OID in
// decimal for types outside the built-in set.
std::string TypeName(Oid type);

// The length of a bounded text type and the precision and scale of a
// numeric, from a result column's type modifier.
void DescribeModifier(Oid type, int modifier, driver::Column* out);

// Parses PostgreSQL's ISO timestamp output ("2006-01-02 15:04:05.999999+07",
// offsets with minutes and seconds, dates alone); false for other texts
// ("infinity", BC dates).
bool ParseTimestamp(std::string_view text, bool with_zone, base::Time* out);

}  // namespace norq::sql::postgres
