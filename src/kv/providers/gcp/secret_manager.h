// The Secret Manager operations the store uses, behind an interface so
// that the store can be tested against a fake, their REST client, the
// status error its failures carry (with the gRPC status code that both
// transports report), and the CRC-32C the payload check uses.
//
// Thread-safety: the client is immutable after it was made; calls may run
// from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "cloud/google/token_source.h"
#include "httpclient/client.h"

namespace norq::kv::providers::gcp {

// gRPC status codes.
enum class Code : int {
  OK = 0,
  Canceled = 1,
  Unknown = 2,
  InvalidArgument = 3,
  DeadlineExceeded = 4,
  NotFound = 5,
  AlreadyExists = 6,
  PermissionDenied = 7,
  ResourceExhausted = 8,
  FailedPrecondition = 9,
  Aborted = 10,
  OutOfRange = 11,
  Unimplemented = 12,
  Internal = 13,
  Unavailable = 14,
  DataLoss = 15,
  Unauthenticated = 16,
};

// "rpc error: code = NotFound desc = <message>".
class StatusError final : public base::ErrorImpl {
 public:
  StatusError(Code code, std::string desc, base::Error cause = {})
      : code_(code), desc_(std::move(desc)), cause_(std::move(cause)) {}
  std::string Message() const override;
  std::vector<base::Error> Causes() const override;
  Code code() const { return code_; }

 private:
  Code code_;
  std::string desc_;
  base::Error cause_;
};

// The status code of err: Unknown for errors without one, OK for nil.
Code CodeOf(const base::Error& err);

struct SecretPayload {
  std::string Data;
  std::optional<int64_t> DataCrc32c;
};

class secretManagerClient {
 public:
  virtual ~secretManagerClient() = default;
  // *payload stays empty when the answer has none.
  virtual base::Error AccessSecretVersion(const base::Context& ctx, const std::string& name,
                                          std::optional<SecretPayload>* payload) = 0;
  virtual base::Error AddSecretVersion(const base::Context& ctx, const std::string& secret_name,
                                       const SecretPayload& payload) = 0;
  // replication_automatic: automatic replication; otherwise none is set.
  virtual base::Error CreateSecret(const base::Context& ctx, const std::string& parent,
                                   const std::string& secret_id, bool replication_automatic) = 0;
  virtual base::Error Close() = 0;
};

struct ClientOptions {
  std::string endpoint;  // "https://<host>"
  std::string quota_project;
  std::shared_ptr<cloud::google::TokenSource> tokens;
  httpclient::Client http;
};

std::unique_ptr<secretManagerClient> NewRESTClient(ClientOptions options);

// CRC-32C (Castagnoli) of data.
uint32_t CRC32C(std::string_view data);

}  // namespace norq::kv::providers::gcp
