// The mapping of libmongoc's errors to the persistent layer's: connection
// failures carry the "NetworkError" label, server failures their codes
// (the command's and its write errors'), so that the reconnect decision
// reads them as it reads the Go client's errors.
//
// Thread-safety: pure functions.
#pragma once

#include <bson/bson.h>

#include "base/error.h"

namespace norq::persistent::internal::driver::mongo {

// The error of a failed libmongoc call; reply (may be null) is the
// server's answer when there was one.
base::Error FromMongoc(const bson_error_t& error, const bson_t* reply);

}  // namespace norq::persistent::internal::driver::mongo
