#include "temporal/internal/helper/addrs.h"

#include <gtest/gtest.h>

namespace norq::temporal::internal::helper {
namespace {

TEST(GetRedisAddrs, FirstRuleThatYieldsWins) {
  struct Case {
    const char* name;
    model::RedisOptions opts;
    std::vector<std::string> want;
  };
  model::RedisOptions all;
  all.Addrs = {"a:1", "b:2"};
  all.Hosts = {{"h", "3"}};
  all.Host = "x";
  all.Port = 4;
  model::RedisOptions hosts;
  hosts.Hosts = {{"h1", "10"}, {"h2", "11"}};
  hosts.Host = "x";
  hosts.Port = 4;
  model::RedisOptions single;
  single.Host = "redis.local";
  single.Port = 6380;
  model::RedisOptions no_host;
  no_host.Port = 6379;
  model::RedisOptions host_only;
  host_only.Host = "redis.local";
  const std::vector<Case> cases = {
      {"addrs beat everything", all, {"a:1", "b:2"}},
      {"hosts beat host and port", hosts, {"h1:10", "h2:11"}},
      {"host and port", single, {"redis.local:6380"}},
      {"empty host keeps the colon", no_host, {":6379"}},
      {"host without port", host_only, {}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetRedisAddrs(c.opts), c.want) << c.name;
  }
}

}  // namespace
}  // namespace norq::temporal::internal::helper
