#include "sql/postgres/pg_error.h"

namespace norq::sql::postgres {

std::string PgError::Message() const { return Severity + ": " + Msg + " (SQLSTATE " + Code + ")"; }

}  // namespace norq::sql::postgres
