// Every connection the driver dials has TCP keep-alive on, in each of its
// modes: single node, TLS, cluster (every master) and sentinel (the
// sentinels and the master), pooled connections and subscriptions alike.
// The first probe must come before the shortest idle limit of common NAT
// gateways and load balancers (Azure's four minutes), or an idle pooled
// connection is dropped silently on the way.
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

#include "temporal/internal/redisv9/redis_v9.h"
#include "testing_services.h"

namespace norq::temporal::internal::redisv9 {
namespace {

constexpr int kShortestNATIdleSeconds = 240;

int PortOf(const std::string& addr) { return std::stoi(addr.substr(addr.rfind(':') + 1)); }

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) out.push_back(item);
  return out;
}

// The descriptors of this process's TCP connections to one of ports.
std::set<int> SocketsTo(const std::set<int>& ports) {
  std::set<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  for (dirent* e = readdir(dir); e != nullptr; e = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0') continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
        peer.sin_family != AF_INET) {
      continue;
    }
    if (ports.contains(ntohs(peer.sin_port))) fds.insert(static_cast<int>(fd));
  }
  closedir(dir);
  return fds;
}

int IntOption(int fd, int level, int name) {
  int value = -1;
  socklen_t len = sizeof value;
  if (getsockopt(fd, level, name, &value, &len) != 0) return -1;
  return value;
}

struct Mode {
  std::string name;
  std::shared_ptr<model::RedisOptions> redis;
  std::shared_ptr<model::TLS> tls;
  std::set<int> ports;
  size_t min_connections;
};

TEST(KeepAlive, OnEveryConnectionOfEveryMode) {
  NORQ_REQUIRE_SERVICE(single, "NORQ_TEST_REDIS_ADDR");
  NORQ_REQUIRE_SERVICE(tls_addr, "NORQ_TEST_REDIS_TLS_ADDR");
  NORQ_REQUIRE_SERVICE(ca, "NORQ_TEST_REDIS_TLS_CA");
  NORQ_REQUIRE_SERVICE(cluster, "NORQ_TEST_REDIS_CLUSTER_ADDRS");
  NORQ_REQUIRE_SERVICE(sentinel, "NORQ_TEST_SENTINEL_ADDR");
  NORQ_REQUIRE_SERVICE(master_name, "NORQ_TEST_SENTINEL_MASTER");
  NORQ_REQUIRE_SERVICE(master, "NORQ_TEST_REDIS_MASTER_ADDR");
  NORQ_REQUIRE_SERVICE(replica, "NORQ_TEST_REDIS_REPLICA_ADDR");

  auto options = [](std::vector<std::string> addrs) {
    auto ro = std::make_shared<model::RedisOptions>();
    ro->Addrs = std::move(addrs);
    ro->Timeout = 2;
    return ro;
  };
  std::vector<Mode> modes;
  modes.push_back({"single node", options({single}), nullptr, {PortOf(single)}, 2});
  auto tls = std::make_shared<model::TLS>();
  tls->Enable = true;
  tls->CAFile = ca;
  modes.push_back({"TLS", options({tls_addr}), tls, {PortOf(tls_addr)}, 2});
  auto cluster_options = options({Split(cluster).front()});
  cluster_options->EnableCluster = true;
  std::set<int> cluster_ports;
  for (const std::string& node : Split(cluster)) cluster_ports.insert(PortOf(node));
  // One pooled connection per master, one for the subscription.
  modes.push_back({"cluster", cluster_options, nullptr, cluster_ports, 4});
  auto sentinel_options = options({sentinel});
  sentinel_options->MasterName = master_name;
  // The sentinels that are asked, the master (either server, after a
  // failover of another suite) for commands and the subscription.
  modes.push_back({"sentinel",
                   sentinel_options,
                   nullptr,
                   {PortOf(sentinel), PortOf(master), PortOf(replica)},
                   3});

  const base::Context bg = base::Background();
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const std::set<int> before = SocketsTo(m.ports);
      std::vector<model::OptionPtr> opts{model::WithRedisConfig(m.redis)};
      if (m.tls) opts.push_back(model::WithTLS(m.tls));
      std::shared_ptr<RedisV9> db;
      ASSERT_FALSE(NewRedisV9WithOpts(opts, &db));
      ASSERT_FALSE(db->Ping(bg));
      // A scan reaches every master of a cluster.
      std::vector<std::string> keys;
      ASSERT_FALSE(db->Keys(bg, "norq-keep-alive-test-none-*", &keys));
      std::shared_ptr<model::Subscription> sub = db->Subscribe(bg, {"norq-keep-alive-test"});
      auto [ctx, cancel] = base::WithTimeout(bg, base::kSecond * 5);
      std::shared_ptr<model::Message> msg;
      ASSERT_FALSE(sub->Receive(ctx, &msg));
      EXPECT_EQ(msg->Type(), "subscription");

      std::set<int> dialled;
      for (int fd : SocketsTo(m.ports)) {
        if (!before.contains(fd)) dialled.insert(fd);
      }
      for (int fd : dialled) {
        EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1) << "fd " << fd;
        const int idle = IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE);
        EXPECT_GT(idle, 0) << "fd " << fd;
        EXPECT_LT(idle, kShortestNATIdleSeconds) << "fd " << fd;
      }
      cancel();
      sub->Close();
      db->Disconnect(bg);
      // A failover of another suite kills the clients of the servers it
      // reconfigures: a client that lost some connections meanwhile is
      // made again.
      if (dialled.size() >= m.min_connections || attempt + 1 == kAttempts) {
        EXPECT_GE(dialled.size(), m.min_connections);
        break;
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
}

}  // namespace
}  // namespace norq::temporal::internal::redisv9
