/*
 * Builds the error text, leaving out the parenthesised part when SQLState is empty.
 */
#include "sql/mysql/my_error.h"

namespace norq::sql::mysql {

std::string MySQLError::Message() const {
  if (SQLState.empty()) return "Error " + std::to_string(Number) + ": " + Msg;
  return "Error " + std::to_string(Number) + " (" + SQLState + "): " + Msg;
}

}  // namespace norq::sql::mysql
