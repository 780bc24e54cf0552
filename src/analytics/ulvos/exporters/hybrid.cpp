/*
 * Delivers batches of analytics records to a remote bridge over RPC, as raw records or as
 * aggregates. Init decodes the settings and calls connectAndLogin, which builds a client, pings
 * the remote and logs in. WriteData logs in again for each batch, reconnects if that fails for a
 * reason other than a refused key, sets aside records of organisations the login does not serve,
 * and makes the purge calls. Tasks share session_ under clientMu_, connectMu_ lets one of them
 * reconnect at a time, and clientGen_ tells the others that the client was replaced.
 */
#include "analytics/ulvos/exporters/hybrid.h"

#include <openssl/rand.h>

#include <chrono>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/analytics_record_aggregate.h"
#include "analytics/logger/log.h"
#include "analytics/mcp_aggregate.h"
#include "analytics/ulvos/exporters/hybrid_remote_funcs.h"
#include "analytics/ulvos/ulvo_conf.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/backoff.h"
#include "encoding/json/encode.h"
#include "quobe/client/client.h"
#include "quobe/client/client_dial.h"
#include "quobe/client/client_error.h"
#include "quobe/client_dispatcher.h"
#include "quobe/dispatcher.h"
#include "quobe/transport/protocol_handshake.h"
#include "rpcnames/names.h"
#include "runtime/blocking_region.h"

namespace norq::analytics::ulvos::exporters {

// Marks a refused key, as opposed to a call that failed. WriteData tests for it with base::Is and
// gives up at once, since a new connection would not change the answer.
const base::Error ErrRPCLogin = base::New("RPC login incorrect");

namespace {

// Counted after the first attempt, so an operation runs at most four times.
constexpr int kRetries = 3;

// Runs op at once and waits only between attempts. The result is that of the last attempt, so
// earlier errors are lost once one succeeds. The message is logged only when another attempt
// follows.
base::Error retryWithBackOff(const std::function<base::Error()>& op, const std::string& message,
                             const ::norq::logger::Entry& log) {
  base::ExponentialBackOff backoff(
      {base::kMillisecond * 500, base::kSecond * 60, base::kMinute * 15, 0.5, 1.5});
  base::Error err = op();
  for (int retry = 0; err && retry < kRetries; ++retry) {
    std::optional<base::Duration> wait = backoff.NextBackOff();
    if (!wait) break;
    log.Error(message);
    {
      runtime::BlockingRegion region;
      std::this_thread::sleep_for(std::chrono::nanoseconds(wait->Nanoseconds()));
    }
    err = op();
  }
  return err;
}

// A random (version 4) UUID in its canonical lower-case text form.
base::Error newConnID(std::string* out) {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) return base::New("uuid: cannot read random bytes");
  // The top four bits become the version and the top two bits of byte 8 the variant: 0xab turns
  // into 0x4b here, and 0xff into 0xbf below.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  out->clear();
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36 characters in
    // all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out->push_back('-');
    out->push_back(kHex[b[i] >> 4]);
    out->push_back(kHex[b[i] & 0x0f]);
  }
  return {};
}

// The dial of every connection of one client: TCP or TLS within the call
// time-out, then the preamble naming the connection id, in three writes.
quobe::client::DialFunc getDialFn(const HybridUlvoConf& c, const std::string& connID) {
  const base::Duration limit = base::kSecond * c.CallTimeout;
  quobe::client::DialFunc dial;
  if (c.UseSSL) {
    quobe::client::ClientTLSConfig tls;
    tls.InsecureSkipVerify = c.SSLInsecureSkipVerify;
    dial = quobe::client::NewTLSDialerTimeout(std::move(tls), limit);
  } else {
    dial = [limit](const std::string& addr) { return quobe::client::DialTCPTimeout(addr, limit); };
  }
  // The id and the inner dialer are held by value, because the client goes on using this function
  // after connectRPC has returned.
  return [dial = std::move(dial), connID](const std::string& addr) -> quobe::client::DialResult {
    quobe::client::DialResult r = dial(addr);
    if (r.err) return r;
    // The length travels as one byte, which is why connectRPC turns away ids of 256 characters or
    // more; a UUID gives 36.
    const char length = static_cast<char>(connID.size());
    const std::pair<const char*, size_t> writes[] = {
        {quobe::transport::kPreambleMagic, quobe::transport::kPreambleMagicLen},
        {&length, 1},
        {connID.data(), connID.size()}};
    for (const auto& [data, size] : writes) {
      quobe::transport::IoResult w = quobe::client::BlockingWrite(*r.conn, data, size);
      if (w.err) {
        // A connection whose preamble is cut short is of no use to the
        // client, which redials.
        r.conn->Close();
        return {nullptr, w.err};
      }
    }
    return r;
  };
}

std::string count(size_t n) { return std::to_string(n); }

size_t total(const std::map<std::string, size_t>& counts) {
  size_t n = 0;
  for (const auto& [key, c] : counts) n += c;
  return n;
}

// The remote bridge's refusal of a call naming an organisation its login
// did not bind.
constexpr char kAccessDenied[] = "Access Denied";

}  // namespace

// connectAndLogin calls through this variable, so assigning another function changes how it
// retries.
RetryFunc retryAndLog = retryWithBackOff;

// Keeps the client and the function client made from it together, so a caller that copies the
// pointer gets a matching pair.
struct HybridUlvo::Session {
  // A replaced client is stopped once the last call that took it has
  // returned: a call in flight on another task must not meet a client
  // stopped under it.
  ~Session() {
    if (client) client->Stop();
  }

  std::shared_ptr<quobe::client::Client> client;
  std::unique_ptr<quobe::DispatcherClient> funcClient;
};

// State that the OnConnect callback needs. The callback owns a share of it, so it never has to
// reach into a HybridUlvo that may be gone.
struct HybridUlvo::Shared {
  std::atomic<bool> clientIsConnected{false};
  ::norq::logger::Entry log{nullptr};
};

// Zero counts as "not set" for each of these. aggregationTime is filled in only when Aggregated is
// on: 1 with StoreAnalyticsPerMinute, otherwise 60.
void HybridUlvoConf::CheckDefaults() {
  if (CallTimeout == 0) CallTimeout = DefaultRPCCallTimeout;
  if (Aggregated && aggregationTime == 0) aggregationTime = StoreAnalyticsPerMinute ? 1 : 60;
  if (RPCPoolSize == 0) RPCPoolSize = kDefaultRPCPoolSize;
}

HybridUlvo::HybridUlvo() : shared_(std::make_shared<Shared>()) {}

HybridUlvo::~HybridUlvo() { stopClient(); }

base::Error HybridUlvo::Init(const reflect::Dynamic& settings) {
  log_ = analytics::logger::Log().WithField("prefix", "hybrid-ulvo");
  shared_->log = log_;
  hybridConfig_ = std::make_shared<HybridUlvoConf>();
  if (base::Error err = decodeUlvoConf(settings, hybridConfig_.get())) {
    log_.Error("Failed to decode configuration: " + err.Message());
    return err;
  }
  processUlvoEnvVars(*this, log_, hybridConfig_.get(), kHybridUlvoDefaultEnv);
  // Checked after the environment step, which works on the same config object, so a connection
  // string set there is accepted too.
  if (hybridConfig_->ConnectionString.empty()) {
    log_.Error("Failed to decode configuration - no connection_string");
    return base::New("empty connection_string");
  }
  hybridConfig_->CheckDefaults();
  if (!hybridConfig_->UseSSL) log_.Warn(kHybridWithoutTLS);
  if (base::Error err = connectAndLogin(true)) {
    log_.Error(err.Message());
    // connectAndLogin has released the lock by now. Taking it again keeps another task from
    // connecting while the session of the failed Init is dropped.
    std::lock_guard lock(connectMu_);
    stopClient();
    return err;
  }
  return {};
}

// Lets one task rebuild the connection while the others wait and then use the result. Suppose two
// tasks both see generation 4: the first connects and makes it 5, and the second, once it holds
// the lock, finds 5 and only logs in. If that login fails without a refusal, the second task
// connects anew. Init passes true for retries with pauses; WriteData passes false, so a batch gets
// a single attempt.
base::Error HybridUlvo::connectAndLogin(bool retry) {
  // Must be read before waiting for the lock; read afterwards, it would already include the other
  // task's connection and the comparison would find no change.
  const uint64_t observed = clientGen_.load();
  std::lock_guard lock(connectMu_);
  if (clientGen_.load() != observed) {
    base::Error err = RPCLogin();
    if (!err) {
      log_.Debug("Reusing the NORQ connection another purge just established");
      return {};
    }
    if (base::Is(err, ErrRPCLogin)) return err;
  }
  const std::function<base::Error()> connect = [this] { return connectRPC(); };
  const std::function<base::Error()> login = [this] { return RPCLogin(); };
  log_.Info("Connecting to Vorl NORQ...");
  base::Error err =
      retry ? retryAndLog(connect, "Failed to connect to Vorl NORQ, retrying", log_) : connect();
  if (err) return err;
  log_.Info("Logging in to Vorl NORQ...");
  return retry ? retryAndLog(login, "Failed to login to Vorl NORQ, retrying", log_) : login();
}

// Replaces the current client with a new one under a fresh connection id. It is reached through
// connectAndLogin, which holds connectMu_, so two replacements cannot overlap.
base::Error HybridUlvo::connectRPC() {
  log_.Debug("Setting new NORQ connection!");
  std::string connID;
  if (base::Error err = newConnID(&connID)) return err;
  if (connID.size() >= 256) return base::New("connID is too long");
  const HybridUlvoConf& c = *hybridConfig_;
  auto client = std::make_shared<quobe::client::Client>();
  client->Addr = c.ConnectionString;
  client->Conns = static_cast<int>(c.RPCPoolSize);
  // Captures shared_ and not this, since the client may outlive the exporter while a call still
  // holds its session.
  client->OnConnect = [shared = shared_](
                          std::shared_ptr<quobe::transport::Conn> conn,
                          std::function<void(quobe::transport::OnConnectResult)> done) {
    shared->clientIsConnected.store(true);
    const std::string remote = conn->RemoteAddr();
    shared->log.WithField("remoteAddr", remote).Debug("connected to RPC server");
    done(quobe::transport::OnConnectResult{std::move(conn), remote, {}});
  };
  client->Dial = getDialFn(c, connID);
  if (LogLevel() != ::norq::logger::Level::kDebug)
    client->LogError = quobe::transport::NilErrorLogger;
  // Has to come before Start: stopClient clears clientIsConnected, and done later it could wipe
  // out the true that the new client's OnConnect has just stored.
  stopClient();
  client->Start();
  startDispatcher(std::move(client));
  // The ping shows whether the remote answers at all; only its error matters, the answer is
  // dropped.
  return callRPCFn(rpcnames::kPing, reflect::Dynamic()).second;
}

void HybridUlvo::startDispatcher(std::shared_ptr<quobe::client::Client> client) {
  auto dispatcher = std::make_shared<quobe::Dispatcher>();
  // The functions are registered before the function client is made from the dispatcher.
  for (const auto& [name, add] : dispatcherFuncs()) add(*dispatcher, name);
  auto session = std::make_shared<Session>();
  // Built before the move below, which leaves the client pointer null.
  session->funcClient =
      std::make_unique<quobe::DispatcherClient>(dispatcher->NewFuncClient(*client));
  session->client = std::move(client);
  std::unique_lock lock(clientMu_);
  dispatcher_ = std::move(dispatcher);
  session_ = std::move(session);
  // Raised under the same lock that publishes the session, so no call can pick up the new session
  // before the number has changed or is about to change within this block.
  clientGen_.fetch_add(1);
}

void HybridUlvo::stopClient() {
  // Declared outside the locked block so that the session is let go only after clientMu_ is free.
  // If no call holds a copy, Stop then runs here without blocking other tasks; otherwise it runs
  // when the last such call returns.
  std::shared_ptr<Session> session;
  {
    std::unique_lock lock(clientMu_);
    session = std::move(session_);
    session_.reset();
  }
  shared_->clientIsConnected.store(false);
}

// Copies the session pointer under a shared lock and makes the call without it. A slow call
// therefore does not hold up a reconnect, and the copy keeps its client running until the call is
// over. Without a session, before the first connection or after a stop, it returns an error.
std::pair<reflect::Dynamic, base::Error> HybridUlvo::callRPCFn(const std::string& name,
                                                               reflect::Dynamic request) {
  std::shared_ptr<Session> session;
  {
    std::shared_lock lock(clientMu_);
    session = session_;
  }
  if (!session) return {reflect::Dynamic(), base::New("not connected to Vorl NORQ")};
  return session->funcClient->CallTimeout(name, std::move(request),
                                          base::kSecond * hybridConfig_->CallTimeout);
}

// Has three outcomes that callers tell apart: no error for an accepted key, ErrRPCLogin for a
// refused one, and any other error when the remote could not be asked.
base::Error HybridUlvo::RPCLogin() {
  if (!shared_->clientIsConnected.load()) {
    log_.Debug("Client is not connected to RPC server");
    return base::New("client is not connected to RPC server");
  }
  auto [answer, err] = callRPCFn(rpcnames::kLogin, reflect::Dynamic::Of(hybridConfig_->APIKey));
  if (err) {
    log_.WithField("error", err).Error("Failed to call Login");
    return err;
  }
  // Only a true answer is an accepted key; an answer of another type is
  // taken as a refusal.
  const bool* accepted = answer.As<bool>();
  if (accepted == nullptr || !*accepted) return ErrRPCLogin;
  return {};
}

base::Error HybridUlvo::WriteData(const base::Context&, const Batch& records) {
  if (records.empty()) return {};
  if (!hybridConfig_) return base::New("hybrid: WriteData before Init");
  const HybridUlvoConf& c = *hybridConfig_;
  log_.Debug("Attempting to write " + count(records.size()) + " records...");
  // Tests the key and the connection in one call before any record is handled.
  if (base::Error err = RPCLogin()) {
    if (base::Is(err, ErrRPCLogin)) {
      log_.Error("Failed to login to Vorl NORQ: " + err.Message());
      return err;
    }
    log_.Error("Failed to connect to Vorl NORQ, retrying");
    if (base::Error again = connectAndLogin(false)) {
      log_.Error(again.Message());
      return again;
    }
  }
  Batch kept;
  std::map<std::string, size_t> others;
  // Needs a working login, as it asks the remote which organisations are served. An error here
  // ends the batch before anything is sent.
  if (base::Error err = recordsOfTheLogin(records, &kept, &others)) return err;
  if (c.Aggregated) {
    std::vector<AnalyticsRecord> data;
    data.reserve(kept.size());
    for (const reflect::Dynamic& element : kept) {
      // Elements that are no analytics record were already counted under the empty organisation,
      // so kept holds records only.
      if (const AnalyticsRecord* r = element.As<AnalyticsRecord>()) data.push_back(*r);
    }
    const std::vector<std::string> ignore(c.IgnoreTagPrefixList.begin(),
                                          c.IgnoreTagPrefixList.end());
    reflect::Map<std::string, AnalyticsRecordAggregate> aggregates =
        AggregateData(data, c.TrackAllPaths, ignore, c.ConnectionString, c.aggregationTime);
    // A batch without organisations still makes the call, with "{}".
    if (aggregates.IsNil()) aggregates.MakeEmpty();
    std::string json;
    if (base::Error err = encoding::json::Marshal(aggregates, &json)) {
      log_.WithField("error", err).Error("Failed to marshal analytics aggregates data");
      return err;
    }
    log_.Debug("Sending aggregated analytics data to Vorl NORQ");
    if (base::Error err =
            callRPCFn(rpcnames::kPurgeAnalyticsDataAggregated, reflect::Dynamic::Of(json)).second) {
      log_.WithField("error", err).Error("Failed to call PurgeAnalyticsDataAggregated");
      return err;
    }
    if (c.EnableMCPAggregation) {
      if (base::Error err = sendMCPAggregates(data)) return err;
    }
  } else if (!kept.empty()) {
    const reflect::Slice<reflect::Dynamic> elements(std::move(kept));
    std::string json;
    if (base::Error err = encoding::json::Marshal(elements, &json)) {
      log_.WithField("error", err).Error("Failed to marshal analytics data");
      return err;
    }
    log_.Debug("Sending analytics data to Vorl NORQ");
    if (base::Error err =
            callRPCFn(rpcnames::kPurgeAnalyticsData, reflect::Dynamic::Of(json)).second) {
      log_.WithField("error", err).Error("Failed to call PurgeAnalyticsData");
      return err;
    }
  }
  // Leaves out the records set aside: 10 records with 3 of other organisations are logged as 7.
  log_.Info("Purged " + count(records.size() - total(others)) + " records...");
  if (others.empty()) return {};
  for (const auto& [org, n] : others) {
    log_.WithField("orgID", org)
        .WithField("records", int64_t(n))
        .Error("Not sending the analytics of an organisation the login does not serve");
  }
  // Returned although the kept records have been sent, so an error from WriteData does not mean
  // that nothing arrived.
  return base::Errorf("%d analytics records of organisations other than the login's were not sent",
                      int64_t(total(others)));
}

// Splits the batch into records to send and a count per organisation of the rest. An element that
// is no analytics record falls under the empty organisation. On an error both outputs may be
// partly filled.
base::Error HybridUlvo::recordsOfTheLogin(const Batch& records, Batch* kept,
                                          std::map<std::string, size_t>* others) {
  std::map<std::string, bool> serves;
  for (const reflect::Dynamic& element : records) {
    const AnalyticsRecord* r = element.As<AnalyticsRecord>();
    const std::string org = r != nullptr ? r->OrgID : "";
    // emplace reports whether the organisation is new to this batch, so loginServes runs once for
    // each: organisations a, a, b lead to two calls.
    auto [it, added] = serves.emplace(org, false);
    if (added) {
      if (base::Error err = loginServes(org, &it->second)) {
        log_.WithField("error", err).Error("Failed to learn the organisation of the login");
        return err;
      }
    }
    if (it->second) {
      kept->push_back(element);
    } else {
      ++(*others)[org];
    }
  }
  return {};
}

// Finds out whether the login covers an organisation by asking for its policies and looking at how
// the remote refuses. Answers are kept in loginOrgs_ for as long as the client generation stays
// the same. The lock is not held during the remote call, so two tasks may ask the same question at
// once.
base::Error HybridUlvo::loginServes(const std::string& org, bool* serves) {
  *serves = false;
  // No bridge keeps a record without an organisation.
  if (org.empty()) return {};
  const uint64_t gen = clientGen_.load();
  {
    std::lock_guard lock(loginOrgsMu_);
    // Answers gathered under an earlier client may belong to another login, so a new generation
    // starts with an empty cache.
    if (loginGen_ != gen) {
      loginGen_ = gen;
      loginOrgs_.clear();
    }
    if (auto it = loginOrgs_.find(org); it != loginOrgs_.end()) {
      *serves = it->second;
      return {};
    }
    // A login binds one organisation: once it is known, no other is asked.
    for (const auto& [known, served] : loginOrgs_) {
      // Another organisation is already known to be the login's, so *serves stays false and no
      // call is made.
      if (served) return {};
    }
  }
  base::Error err = callRPCFn(rpcnames::kGetPolicies, reflect::Dynamic::Of(org)).second;
  if (err) {
    // Only the remote's own answer tells; a call that got none (time-out,
    // broken connection) fails the batch.
    const auto* call = base::As<quobe::client::ClientError>(err);
    if (call == nullptr || !call->Server) return err;
  }
  // Any other failure of the remote comes after its access check.
  *serves = !err || err.Message() != kAccessDenied;
  std::lock_guard lock(loginOrgsMu_);
  // Stored only if the cache still belongs to the generation read at the start; a late answer must
  // not enter the cache of a newer client.
  if (loginGen_ == gen) loginOrgs_[org] = *serves;
  return {};
}

// Aggregates the records a second time for MCP and changes the keys before sending. With no MCP
// aggregates it makes no call, whereas the plain aggregates are sent even when empty.
base::Error HybridUlvo::sendMCPAggregates(const std::vector<AnalyticsRecord>& records) {
  const HybridUlvoConf& c = *hybridConfig_;
  reflect::Map<std::string, MCPRecordAggregate> byKey =
      AggregateMCPData(records, c.ConnectionString, c.aggregationTime);
  if (byKey.empty()) return {};
  // The remote bridge keys MCP aggregates by API id alone (the organisation
  // is the aggregate's own, the one of the login).
  reflect::Map<std::string, MCPRecordAggregate> byAPI;
  byAPI.MakeEmpty();
  for (const auto& [key, aggregate] : byKey) {
    byAPI.Items().emplace(APIIDOfAggregateKey(key, aggregate.AnalyticsRecordAggregate.OrgID),
                          aggregate);
  }
  std::string json;
  if (base::Error err = encoding::json::Marshal(byAPI, &json)) {
    log_.WithField("error", err).Error("Failed to marshal MCP analytics aggregates data");
    return err;
  }
  if (base::Error err =
          callRPCFn(rpcnames::kPurgeAnalyticsDataMCPAggregated, reflect::Dynamic::Of(json))
              .second) {
    log_.WithField("error", err).Error("Failed to call PurgeAnalyticsDataMCPAggregated");
    return err;
  }
  return {};
}

base::Error HybridUlvo::Shutdown() {
  log_.Info("Shutting down...");
  {
    // Waits for a reconnect in progress, so that the session it creates is stopped as well and not
    // left running.
    std::lock_guard lock(connectMu_);
    stopClient();
  }
  log_.Info("Ulvo shut down.");
  return {};
}

}  // namespace norq::analytics::ulvos::exporters
