// InfluxUlvo (registry key "influx"): every record as one point of the
// measurement "analytics" in an InfluxDB 1.x database, written in one
// request per batch over the HTTP write endpoint (precision microseconds,
// basic credentials when set).
//
// Making the client (checking the address) is retried a bounded number of
// times, so an address that can never work fails start-up with an error
// instead of blocking it for ever. A batch the server refuses is returned
// as an error.
//
// Thread-safety: Init once; WriteData may run from several tasks at once
// (each batch makes its own client).
#pragma once

#include <memory>
#include <string>

#include "analytics/ulvos/ulvo.h"
#include "base/duration.h"
#include "httpclient/client.h"
#include "reflect/describe.h"
#include "reflect/slice.h"

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kInfluxUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_INFLUX_META";

struct InfluxConf {
  std::string EnvPrefix;
  std::string DatabaseName;
  std::string Addr;
  std::string Username;
  std::string Password;
  reflect::Slice<std::string> Fields;
  reflect::Slice<std::string> Tags;
};
NORQ_RECORD(InfluxConf, "ulvos",
            (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
            (DatabaseName, R"(json:"database_name" mapstructure:"database_name")"),
            (Addr, R"(json:"address" mapstructure:"address")"),
            (Username, R"(json:"username" mapstructure:"username")"),
            (Password, R"(json:"password" mapstructure:"password")"),
            (Fields, R"(json:"fields" mapstructure:"fields")"),
            (Tags, R"(json:"tags" mapstructure:"tags")"));

// How often, and how far apart, client creation is tried.
extern int influxConnectAttempts;
extern base::Duration influxConnectWait;

class InfluxUlvo final : public CommonUlvoConfig {
 public:
  std::string GetName() const override { return "InfluxDB Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<InfluxUlvo>(); }
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  const InfluxConf* Conf() const { return conf_.get(); }

 private:
  // The write URL of a client for Addr.
  base::Error connect(std::string* writeURL);

  std::shared_ptr<InfluxConf> conf_;
};

}  // namespace norq::analytics::ulvos::exporters
