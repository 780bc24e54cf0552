// MySQLError: an error the MySQL or MariaDB server reported.
//
// The text is "Error <number> (<sqlstate>): <message>", the form of the Go
// system's MySQL driver. Callers test Number; the dialect turns
// kDuplicateEntry into the ORM's duplicated-key error.
//
// Thread-safety: an immutable value.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace norq::sql::mysql {

inline constexpr uint16_t kDuplicateEntry = 1062;
// ER_DUP_KEYNAME: an index of that name exists on the table.
inline constexpr uint16_t kDuplicateKeyName = 1061;

class MySQLError final : public base::ErrorImpl {
 public:
  MySQLError(uint16_t number, std::string sqlstate, std::string msg)
      : Number(number), SQLState(std::move(sqlstate)), Msg(std::move(msg)) {}
  std::string Message() const override;

  uint16_t Number;
  std::string SQLState;
  std::string Msg;
};

}  // namespace norq::sql::mysql
