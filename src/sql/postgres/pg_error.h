// PgError: an error the PostgreSQL server reported, with its fields.
//
// The text is "<severity>: <message> (SQLSTATE <code>)", the form the Go
// system's PostgreSQL driver prints, so log lines and error texts match.
// Callers test Code (the SQLSTATE) rather than the text; the dialect turns
// kUniqueViolation into the ORM's duplicated-key error.
//
// Thread-safety: an immutable value.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace norq::sql::postgres {

inline constexpr std::string_view kUniqueViolation = "23505";

// A message of libpq without its trailing line ends and blanks; a null
// message is empty.
std::string TrimmedMessage(const char* msg);

class PgError final : public base::ErrorImpl {
 public:
  std::string Message() const override;

  std::string Severity;
  std::string Code;
  std::string Msg;
  std::string Detail;
  std::string Hint;
  std::string SchemaName;
  std::string TableName;
  std::string ColumnName;
  std::string ConstraintName;
};

}  // namespace norq::sql::postgres
