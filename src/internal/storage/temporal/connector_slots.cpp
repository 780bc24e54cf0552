/*
 * Builds the shared Redis connectors on first use and hands out shared pointers to them.
 * ConnectorSlots::Get picks a slot under the lock and, when it is empty, calls BuildConnector,
 * which adds IAM credentials if the section enables them and then creates the connector straight
 * into the slot.
 */
#include "internal/storage/temporal/connector_slots.h"

#include <string>
#include <utility>

#include "base/ascii.h"
#include "httpclient/client.h"
#include "internal/storage/temporal/blocking_lock.h"
#include "internal/storage/temporal/connector_options.h"
#include "internal/storage/temporal/package_log.h"
#include "temporal/connector/new_connector.h"
#include "temporal/iamauth/provider.h"

namespace norq::internal::storage::temporal {

namespace model = norq::temporal::model;

namespace {

// Token requests of the IAM credentials: 30 seconds per attempt, two attempts.
const httpclient::Options kIAMHTTPOptions = [] {
  httpclient::Options o;
  o.timeout = base::kSecond * 30;
  o.max_attempts = 2;
  o.first_retry_wait = base::kMillisecond * 200;
  return o;
}();

constexpr std::string_view kIAMWithoutTLS =
    "IAM auth is enabled without TLS (use_ssl=false); in-transit encryption is strongly "
    "recommended for cloud-managed Redis/Valkey";

// "\tAbC " has first = 1 and last = 3, so three characters are kept and lower-cased to "abc".
std::string TrimLower(const std::string& s) {
  const char* blanks = " \t\n\v\f\r";
  size_t first = s.find_first_not_of(blanks);
  // Text of blanks alone ends here; substr would throw if given npos as its start.
  if (first == std::string::npos) return std::string();
  size_t last = s.find_last_not_of(blanks);
  return base::ToLowerASCII(std::string_view(s).substr(first, last - first + 1));
}

// opts is taken by value, so the credentials option added below stays out of the caller's list.
base::Error BuildConnector(bool analytics, const config::StorageConfig& cfg,
                           std::vector<model::OptionPtr> opts,
                           std::shared_ptr<model::Connector>* out) {
  if (cfg.IAMAuth.Enabled) {
    // Token requests use a client with a 30-second time-out; the context
    // carries no deadline as the source keeps it for every later fetch.
    norq::temporal::iamauth::Config iam{TrimLower(cfg.IAMAuth.Provider), cfg.IAMAuth.ServiceAccount,
                                        cfg.IAMAuth.TokenRefreshBeforeExpiry};
    model::CredentialsProviderFunc provider;
    if (base::Error err = norq::temporal::iamauth::NewProvider(
            httpclient::WithClient(base::Background(), httpclient::Client(kIAMHTTPOptions)), iam,
            &provider)) {
      // Returning before NewConnector leaves the slot empty.
      return err;
    }
    opts.push_back(model::WithCredentialsProvider(std::move(provider)));
    // Only a warning: the connector is built all the same.
    if (!UsesTLS(cfg)) package_log.Warn(kIAMWithoutTLS);
  }
  if (base::Error err = norq::temporal::connector::NewConnector(opts, out)) {
    package_log.WithError(err).Error(analytics ? "creating redisv9 analytics connector"
                                               : "creating redisv9 connector");
    return err;
  }
  return base::Error();
}

}  // namespace

// The pointer is never deleted, so no destructor runs at process exit while other threads may
// still use the slots. The static is initialised once, even under concurrent first calls.
const std::shared_ptr<ConnectorSlots>& ConnectorSlots::Process() {
  static const auto* slots =
      new std::shared_ptr<ConnectorSlots>(std::make_shared<ConnectorSlots>());
  return *slots;
}

base::Error ConnectorSlots::Get(bool analytics, const config::StorageConfig& cfg,
                                const std::vector<model::OptionPtr>& opts,
                                std::shared_ptr<model::Connector>* out) {
  // Held through the build, so a second caller waits and then finds the slot filled. Both slots
  // share this lock, so building one also holds up callers of the other.
  std::unique_lock<std::mutex> lock = LockBlocking(mu_);
  // A reference, so BuildConnector writes to the member itself.
  std::shared_ptr<model::Connector>& slot = analytics ? analytics_ : general_;
  if (!slot) {
    if (base::Error err = BuildConnector(analytics, cfg, opts, &slot)) return err;
  }
  *out = slot;
  return base::Error();
}

}  // namespace norq::internal::storage::temporal
