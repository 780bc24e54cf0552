/*
 * Builds the one-line text of a server error and strips trailing newlines and spaces from message
 * text.
 */
#include "sql/postgres/pg_error.h"

namespace norq::sql::postgres {

std::string PgError::Message() const { return Severity + ": " + Msg + " (SQLSTATE " + Code + ")"; }

std::string TrimmedMessage(const char* msg) {
  std::string s = msg != nullptr ? msg : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace norq::sql::postgres
