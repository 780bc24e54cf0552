// The MySQL and MariaDB driver over libmariadb: NewConnector makes the
// Connector a sql::DB opens its connections with, from a Config or from a
// Go-style data source name (dsn.h).
//
// Thread-safety: the Connector may be shared; each connection is used by
// one thread at a time.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"
#include "sql/driver.h"
#include "sql/mysql/dsn.h"

namespace norq::sql::mysql {

inline constexpr std::string_view kDriverName = "mysql";

std::shared_ptr<driver::Connector> NewConnector(Config cfg);
base::Error NewConnector(std::string_view dsn, std::shared_ptr<driver::Connector>* out);

}  // namespace norq::sql::mysql
