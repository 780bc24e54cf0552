// The options from which a Redis connection is configured, and the record
// they fill.
//
// Each option constructor keeps the reference it was given, not a copy, as
// the options are applied once, at construction.
//
// Thread-safety: options and BaseConfig are built and read on one thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "temporal/model/redis_options.h"

namespace norq::temporal::model {

// Asked for a user name and password each time a connection is opened.
using CredentialsProviderFunc = std::function<base::Error(
    const base::Context& ctx, std::string* username, std::string* password)>;

struct BaseConfig {
  std::shared_ptr<RedisOptions> RedisConfig;  // required
  std::shared_ptr<RetryOptions> RetryConfig;  // absent: the client's defaults
  std::function<base::Error(const base::Context&)> OnConnect;
  std::shared_ptr<model::TLS> TLS;
  CredentialsProviderFunc CredentialsProvider;
};

class Option {
 public:
  virtual ~Option() = default;
  virtual void Apply(BaseConfig* config) const = 0;
};

// The one implementation: a callable that changes the record.
class opts final : public Option {
 public:
  explicit opts(std::function<void(BaseConfig*)> fn) : fn_(std::move(fn)) {}
  void Apply(BaseConfig* config) const override { fn_(config); }

 private:
  std::function<void(BaseConfig*)> fn_;
};

using OptionPtr = std::shared_ptr<const Option>;

OptionPtr WithRedisConfig(std::shared_ptr<RedisOptions> config);
OptionPtr WithTLS(std::shared_ptr<model::TLS> config);
OptionPtr WithCredentialsProvider(CredentialsProviderFunc provider);

}  // namespace norq::temporal::model
