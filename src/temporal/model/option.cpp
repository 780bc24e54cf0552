/*
 * Wraps each setting in a closure that overwrites one BaseConfig field when applied, so of two
 * options for the same field the one applied last wins.
 */
#include "temporal/model/option.h"

namespace norq::temporal::model {

OptionPtr WithRedisConfig(std::shared_ptr<RedisOptions> config) {
  return std::make_shared<opts>([config](BaseConfig* c) { c->RedisConfig = config; });
}

OptionPtr WithTLS(std::shared_ptr<model::TLS> config) {
  return std::make_shared<opts>([config](BaseConfig* c) { c->TLS = config; });
}

OptionPtr WithCredentialsProvider(CredentialsProviderFunc provider) {
  return std::make_shared<opts>(
      [provider = std::move(provider)](BaseConfig* c) { c->CredentialsProvider = provider; });
}

}  // namespace norq::temporal::model
