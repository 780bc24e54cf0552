#include "persistent/internal/helper/helper.h"

#include <cstdint>
#include <string_view>

#include "base/stdlog.h"
#include "persistent/internal/helper/mongo_error.h"
#include "reflect/kind.h"

namespace norq::persistent::internal::helper {
namespace {

// The two host-name fragments by which Cosmos DB's endpoints are known: the
// label in its MongoDB-protocol host names and the suffix of its document
// endpoints.
constexpr std::string_view kCosmosServiceLabel = ".cosmos.";
constexpr std::string_view kCosmosDocumentsSuffix = ".documents.azure.com";

// Server error codes after which the official driver reconnects, in the
// order they are tried.
constexpr int32_t kReconnectCodes[] = {
    6,      // HostUnreachable
    7,      // HostNotFound
    89,     // NetworkTimeout
    91,     // ShutdownInProgress
    133,    // FailedToSatisfyReadPreference
    189,    // PrimarySteppedDown
    262,    // ExceededTimeLimit
    9001,   // SocketException
    11600,  // InterruptedAtShutdown
    11602,  // InterruptedDueToReplStateChange
    13435,  // NotPrimaryNoSecondaryOk
    13436,  // NotPrimaryOrSecondary
};

bool HasLabel(const base::Error& err, std::string_view label) {
  if (!err) return false;
  if (auto* m = dynamic_cast<const MongoError*>(err.Impl()); m && m->HasErrorLabel(label)) {
    return true;
  }
  for (const base::Error& cause : err.Impl()->Causes()) {
    if (HasLabel(cause, label)) return true;
  }
  return false;
}

const MongoError* FindServerError(const base::Error& err) {
  if (!err) return nullptr;
  if (auto* m = dynamic_cast<const MongoError*>(err.Impl()); m && m->Server()) return m;
  for (const base::Error& cause : err.Impl()->Causes()) {
    if (auto* m = FindServerError(cause)) return m;
  }
  return nullptr;
}

}  // namespace

bool IsSlice(const model::AnyPtr& result) {
  return result.Elem() != nullptr && result.Elem()->kind() == reflect::Kind::kSlice;
}

void ErrPrint(const base::Error& err) {
  if (err) base::StdLog().Print(err.Message());
}

bool IsCosmosDB(std::string_view s) {
  const bool suffix = s.find(kCosmosDocumentsSuffix) != std::string_view::npos;
  return s.find(kCosmosServiceLabel) != std::string_view::npos ||
         (s.starts_with("https://") && suffix) || (s.starts_with("tcp://") && suffix) ||
         (s.starts_with("mongodb://") && suffix) ||
         s.find("AccountEndpoint=") != std::string_view::npos ||
         s.find("AccountKey=") != std::string_view::npos;
}

bool MongoShouldReconnect(const base::Error& err) {
  if (HasLabel(err, "NetworkError")) return true;
  const MongoError* server = FindServerError(err);
  if (server == nullptr) return false;
  for (int32_t code : kReconnectCodes) {
    if (server->HasCode(code)) return true;
  }
  return false;
}

}  // namespace norq::persistent::internal::helper
