/*
 * Sends timing values as UDP datagrams over one connected socket held in fd_, where -1 means that
 * there is none. CreateSocket resolves the address on a helper thread, connects and stores the
 * descriptor; Timing returns an error until that has succeeded. Close and the destructor both
 * release the descriptor.
 */
#include "analytics/ulvos/exporters/statsd_client.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "base/gofmt.h"
#include "runtime/blocking_region.h"

namespace norq::analytics::ulvos::exporters {

namespace {

// The string is never freed, so it stays usable while other statics are destroyed; a failed lookup
// leaves it empty.
const std::string& HostName() {
  static const std::string* name = [] {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) buf[0] = '\0';
    return new std::string(buf);
  }();
  return *name;
}

struct Resolved {
  int rc = 0;
  addrinfo* res = nullptr;
};

}  // namespace

StatsdClient::~StatsdClient() {
  if (fd_ >= 0) ::close(fd_);
}

base::Error StatsdClient::CreateSocket(const base::Context& ctx) {
  // Splitting at the last colon keeps IPv6 hosts whole: "[::1]:8125" gives "[::1]" and "8125", and
  // the brackets are dropped below.
  const size_t colon = address_.rfind(':');
  if (colon == std::string::npos) {
    return base::Errorf("dial udp %s: missing port in address", address_);
  }
  std::string host = address_.substr(0, colon);
  const std::string port = address_.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // The lookup runs on a thread of its own so that a hung resolver gives
  // up after the dial's time-out instead of holding the exporter.
  auto lookup = std::make_shared<std::promise<Resolved>>();
  std::future<Resolved> result = lookup->get_future();
  // The thread holds copies of what it uses, since after a time-out it may outlive this call and
  // the client.
  std::thread([lookup, host, port] {
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    Resolved r;
    r.rc = getaddrinfo(host.empty() ? "127.0.0.1" : host.c_str(), port.c_str(), &hints, &r.res);
    lookup->set_value(r);
  }).detach();
  Resolved r;
  {
    runtime::BlockingRegion region;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    if (const auto deadline = ctx.Deadline()) until = std::min(until, *deadline);
    if (result.wait_until(until) != std::future_status::ready) {
      return base::Errorf("dial udp %s: i/o timeout", address_);
    }
    r = result.get();
  }
  if (r.rc != 0) return base::Errorf("dial udp %s: %s", address_, gai_strerror(r.rc));
  int fd = ::socket(r.res->ai_family, r.res->ai_socktype | SOCK_CLOEXEC, r.res->ai_protocol);
  if (fd < 0 || ::connect(fd, r.res->ai_addr, r.res->ai_addrlen) != 0) {
    // The message is built first because the clean-up calls may change errno.
    base::Error err = base::Errorf("dial udp %s: %s", address_, std::strerror(errno));
    if (fd >= 0) ::close(fd);
    freeaddrinfo(r.res);
    return err;
  }
  freeaddrinfo(r.res);
  // The old socket goes only once the new one is connected, so a failed dial leaves fd_ as it was.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return {};
}

base::Error StatsdClient::Timing(const std::string& name, int64_t value) {
  if (fd_ < 0) return base::New("not connected");
  std::string stat = prefix_ + name;
  // The search covers prefix and name together; 6 is the length of "%HOST%".
  if (size_t at = stat.find("%HOST%"); at != std::string::npos) {
    stat.replace(at, 6, HostName());
  }
  const std::string line = stat + ":" + base::Sprintf("%d|ms", value);
  if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) < 0) {
    return base::Errorf("write udp %s: %s", address_, std::strerror(errno));
  }
  return {};
}

base::Error StatsdClient::Close() {
  if (fd_ < 0) return {};
  const int fd = fd_;
  // Cleared before close, so that even after a failed close the destructor cannot close the same
  // number again.
  fd_ = -1;
  if (::close(fd) != 0) return base::Errorf("close udp %s: %s", address_, std::strerror(errno));
  return {};
}

}  // namespace norq::analytics::ulvos::exporters
