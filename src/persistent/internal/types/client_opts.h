// ClientOpts: the connection options a caller gives the persistent layer
// (which driver, which database, how long to wait, how to read from a
// replica set, whether and how to use TLS), and the TLS client
// configuration both MongoDB drivers build from them.
//
// Thread-safety: a plain value. The factory copies the caller's record, so
// later changes to it do not reach the driver.
#pragma once

#include <string>

#include "base/error.h"
#include "persistent/internal/helper/tls_config.h"
#include "reflect/describe.h"

namespace norq::persistent::internal::types {

struct ClientOpts {
  std::string ConnectionString;
  bool UseSSL = false;
  // Accept any server certificate and host name.
  bool SSLInsecureSkipVerify = false;
  // Verify the server's certificate chain but not its host name.
  bool SSLAllowInvalidHostnames = false;
  // PEM CA certificates that replace the system's roots; "": system roots.
  std::string SSLCAFile;
  // PEM client certificate (with its chain) and private key; "": none.
  std::string SSLPEMKeyfile;
  // "eventual", "monotonic", anything else strong.
  std::string SessionConsistency;
  // Seconds; 0: the driver's default.
  reflect::GoInt ConnectionTimeout = 0;
  bool DirectConnection = false;
  // The driver: "mgo", "mongo-go" or "postgres".
  std::string Type;

  // The TLS client configuration. Fails with "error getting tls config
  // when ssl is disabled" without UseSSL, and with the loaders' errors; the
  // configuration built so far comes back beside an error.
  base::Error GetTLSConfig(helper::TLSConfig* out) const;

 private:
  base::Error loadCACertificates(helper::TLSConfig* cfg) const;
  base::Error loadClientCertificates(helper::TLSConfig* cfg) const;
};
NORQ_RECORD(ClientOpts, "types", (ConnectionString, ""), (UseSSL, ""), (SSLInsecureSkipVerify, ""),
            (SSLAllowInvalidHostnames, ""), (SSLCAFile, ""), (SSLPEMKeyfile, ""),
            (SessionConsistency, ""), (ConnectionTimeout, ""), (DirectConnection, ""), (Type, ""));

}  // namespace norq::persistent::internal::types
