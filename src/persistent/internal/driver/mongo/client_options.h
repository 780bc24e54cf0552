// The official driver's client options: the normalised connection string
// with the TLS configuration, the operation timeout, the read preference
// and the library's own retries turned off applied beneath it (settings
// the string carries win), and the direct-connection switch on top. Also the collection-creation
// options and collations that Migrate builds from DBM documents.
//
// Thread-safety: pure functions; the returned objects belong to the caller.
#pragma once

#include <mongoc/mongoc.h>

#include <memory>
#include <string>

#include "base/error.h"
#include "persistent/internal/types/client_opts.h"
#include "persistent/model/dbm.h"

namespace norq::persistent::internal::driver::mongo {

// A URI with the TLS file settings that go with it (libmongoc takes TLS
// settings as files).
struct ClientSettings {
  std::unique_ptr<mongoc_uri_t, void (*)(mongoc_uri_t*)> uri{nullptr, mongoc_uri_destroy};
  bool tls = false;
  std::string ca_file;
  std::string pem_file;
  bool weak_cert_validation = false;
  bool allow_invalid_hostname = false;
  int64_t timeout_ms = 0;
};

// Read preference of a consistency text: "eventual" nearest, "monotonic"
// primary-preferred, anything else primary.
mongoc_read_mode_t getReadPrefFromConsistency(const std::string& consistency);

// opts.ConnectionString must already be normalised.
base::Error mongoOptsBuilder(const types::ClientOpts& opts, ClientSettings* out);

// The creation options ("capped", "maxBytes", "collation", ...) that the
// keys of opts with values of the right types set.
void buildOpt(const model::DBM& opts, bson_t* out);
void buildCollation(const model::DBM& collation, bson_t* out);

}  // namespace norq::persistent::internal::driver::mongo
