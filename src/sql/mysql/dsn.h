// Config: where and how the MySQL driver connects, read from the Go
// system's data source names, "user:password@tcp(host:port)/dbname?k=v".
//
// Parameters understood: parseTime (DATE and DATETIME columns come back as
// instants instead of text), loc (UTC only), timeout (a Go duration for
// connecting), charset (utf8mb4 unless set). Others are refused with an
// error rather than silently ignored.
//
// Thread-safety: a plain value.
#pragma once

#include <string>
#include <string_view>

#include "base/duration.h"
#include "base/error.h"

namespace norq::sql::mysql {

struct Config {
  std::string User;
  std::string Passwd;
  std::string Net = "tcp";  // "tcp" or "unix"
  std::string Addr = "127.0.0.1:3306";
  std::string DBName;
  std::string Charset = "utf8mb4";
  bool ParseTime = false;
  base::Duration Timeout = std::chrono::seconds(30);
};

base::Error ParseDSN(std::string_view dsn, Config* out);

}  // namespace norq::sql::mysql
