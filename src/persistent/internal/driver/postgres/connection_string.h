// The connection-string handling of the PostgreSQL driver: the database
// name a string names, and the string with the options' TLS settings
// added as libpq parameters.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "persistent/internal/types/client_opts.h"

namespace norq::persistent::internal::driver::postgres {

// The first white-space separated "dbname=" setting's value; else, for a
// postgres:// or postgresql:// URL, its path without the leading "/";
// else "".
std::string findDBName(std::string_view conn);

// conn with the TLS settings of opts appended (keyword form: " key=value",
// URL form: query parameters), later settings overriding earlier ones in
// libpq. Without UseSSL conn is returned unchanged. With it the mode is
// verify-full, verify-ca when host names may be invalid, require when any
// certificate is accepted, so the connection is never made in the clear;
// SSLCAFile becomes sslrootcert and SSLPEMKeyfile (certificate and key in
// one PEM file) sslcert and sslkey.
std::string withTLSSettings(std::string_view conn, const types::ClientOpts& opts);

}  // namespace norq::persistent::internal::driver::postgres
