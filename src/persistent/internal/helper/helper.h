// Small functions that both MongoDB drivers share: choosing between a
// list read and a one-record read, printing a background error, telling
// an Azure Cosmos DB connection string, and deciding whether a failed
// operation should make the official driver reconnect.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <string_view>

#include "base/error.h"
#include "persistent/model/any_ptr.h"

namespace norq::persistent::internal::helper {

// True when result points to a list.
bool IsSlice(const model::AnyPtr& result);

// Writes err's text as one line through the process's plain logger; does
// nothing for no error.
void ErrPrint(const base::Error& err);

// True when the connection string names Azure Cosmos DB.
bool IsCosmosDB(std::string_view connection_string);

// True when err carries the "NetworkError" label, or is (or wraps) a
// server error with one of the codes that mean the server went away or
// changed role.
bool MongoShouldReconnect(const base::Error& err);

}  // namespace norq::persistent::internal::helper
