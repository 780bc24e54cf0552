// The PostgreSQL driver over libpq: NewConnector turns a connection string
// (libpq's "key=value" form or a postgres:// URL) into the Connector a
// sql::DB opens its connections with.
//
// Connections speak UTF-8 and ISO dates whatever the server's defaults.
// A statement cut off by its context is cancelled on the server with
// libpq's cancel request and answered with the context's error; a
// connection that breaks is reported invalid so the pool drops it.
//
// Thread-safety: the Connector may be shared; each connection is used by
// one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sql/driver.h"

namespace norq::sql::postgres {

inline constexpr std::string_view kDriverName = "postgres";

std::shared_ptr<driver::Connector> NewConnector(std::string dsn);

}  // namespace norq::sql::postgres
