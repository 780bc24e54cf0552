/*
 * Formats histogram samples as DogStatsD text and sends them over a connected UDP or Unix datagram
 * socket. Without buffering, Histogram sends each message itself. With buffering, messages gather
 * in pending_ until a caller fills the payload, Flush is called or the background thread wakes.
 * Each of these swaps the list out under mu_ and sends after releasing the lock, so a slow socket
 * does not hold up callers that only add a message. Errors of the background thread are stored
 * until TakeBackgroundFailure collects them.
 */
#include "analytics/ulvos/exporters/dogstatsd_client.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

#include "base/gofmt.h"
#include "base/strconv.h"

namespace norq::analytics::ulvos::exporters {

namespace {

// An unset variable and an empty one look the same to the caller.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Writes *out only on success, and the caller then owns the descriptor. The socket is connected,
// which is why Send needs no address.
base::Error Dial(const std::string& address, const DogStatsdClientOptions& options, int* out) {
  if (address.rfind("unix://", 0) == 0) {
    const std::string path = address.substr(7);
    sockaddr_un sa{};
    // With >= one byte stays free for the terminating NUL, which the zeroed struct already holds.
    if (path.size() >= sizeof sa.sun_path) return base::Errorf("socket path too long: %s", path);
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.data(), path.size());
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return base::Errorf("socket: %s", std::strerror(errno));
    // A datagram send on a Unix socket can block while the receiver's queue is full; the timeout
    // limits that wait. Zero would mean no limit, so it is not set.
    if (options.UDSWriteTimeoutSeconds > 0) {
      timeval tv{options.UDSWriteTimeoutSeconds, 0};
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      base::Error err = base::Errorf("dial unixgram %s: %s", path, std::strerror(errno));
      close(fd);
      return err;
    }
    *out = fd;
    return base::Error();
  }
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8125"
  // gives "[::1]" and "8125". The brackets are then removed because getaddrinfo expects the bare
  // address.
  size_t colon = address.rfind(':');
  if (colon == std::string::npos)
    return base::Errorf("address %s: missing port in address", address);
  std::string host = address.substr(0, colon), port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  addrinfo hints{}, *res = nullptr;
  hints.ai_socktype = SOCK_DGRAM;
  if (int rc = getaddrinfo(host.empty() ? "127.0.0.1" : host.c_str(), port.c_str(), &hints, &res)) {
    return base::Errorf("dial udp %s: %s", address, gai_strerror(rc));
  }
  int fd = socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
  if (fd < 0 || connect(fd, res->ai_addr, res->ai_addrlen) != 0) {
    // The error text is built before close, which may change errno.
    base::Error err = base::Errorf("dial udp %s: %s", address, std::strerror(errno));
    if (fd >= 0) close(fd);
    freeaddrinfo(res);
    return err;
  }
  freeaddrinfo(res);
  *out = fd;
  return base::Error();
}

// A tag's value comes from a tenant's record: "|" would start a section of
// the datagram (another sample rate, other tags), "," another tag, and a
// line feed (or CR, or NUL for agents that read C strings) another metric.
// Each becomes "_", as the agent itself writes characters a tag may not
// hold.
void AppendDogStatsdTag(std::string& out, const std::string& tag) {
  for (char c : tag) {
    out.push_back(c == '|' || c == ',' || c == '\n' || c == '\r' || c == '\0' ? '_' : c);
  }
}

bool Sampled(double rate) {
  if (rate >= 1) return true;
  // One generator per thread, so concurrent callers need no lock. The draw lies in [0, 1): a rate
  // of 0.25 keeps about a quarter of the samples and a rate of 0 keeps none.
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return std::uniform_real_distribution<double>(0, 1)(gen) < rate;
}

}  // namespace

base::Error DogStatsdClient::New(const std::string& address, const DogStatsdClientOptions& options,
                                 std::unique_ptr<DogStatsdClient>* out) {
  std::string addr = address;
  // With no address the environment decides: DD_AGENT_HOST=agent1 and no port give "agent1:8125".
  if (addr.empty()) {
    const std::string host = Env("DD_AGENT_HOST");
    if (host.empty()) {
      return base::New("no address passed and autodetection from environment failed");
    }
    const std::string port = Env("DD_DOGSTATSD_PORT");
    addr = host + ":" + (port.empty() ? "8125" : port);
  }
  std::unique_ptr<DogStatsdClient> c(new DogStatsdClient());
  c->options_ = options;
  if (c->options_.MaxMessagesPerPayload < 1) c->options_.MaxMessagesPerPayload = 1;
  if (auto err = Dial(addr, c->options_, &c->fd_)) return err;
  // Started only after Dial, so the thread finds fd_ ready. The raw pointer stays valid because
  // moving the unique_ptr does not move the object and the destructor joins the thread.
  if (c->options_.MaxMessagesPerPayload > 1) {
    c->flusher_ = std::thread([p = c.get()] { p->FlushLoop(); });
  }
  *out = std::move(c);
  return base::Error();
}

DogStatsdClient::~DogStatsdClient() {
  // The thread is stopped and joined first, then what is left is flushed, and the socket is closed
  // last, when nobody can send any more.
  if (flusher_.joinable()) {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    flusher_.join();
  }
  (void)Flush();
  if (fd_ >= 0) close(fd_);
}

void DogStatsdClient::FlushLoop() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    // Any wake-up will do, a timeout, a notification or a spurious one, because stop_ and pending_
    // are checked afresh.
    cv_.wait_for(lock, std::chrono::milliseconds(100));
    if (pending_.empty()) continue;
    std::vector<std::string> batch;
    batch.swap(pending_);
    // Released during the send so that Histogram can go on adding messages; batch belongs to this
    // thread alone.
    lock.unlock();
    std::string payload;
    for (const std::string& m : batch) payload += (payload.empty() ? "" : "\n") + m;
    base::Error err = Send(payload);
    lock.lock();
    if (err) {
      // Counts lost payloads, not samples, and keeps the first error as the cause.
      ++background_failures_;
      if (!background_error_) background_error_ = err;
    }
  }
}

// Reads and resets under one lock, so a failure is reported to one caller only.
base::Error DogStatsdClient::TakeBackgroundFailure() {
  std::lock_guard lock(mu_);
  if (background_failures_ == 0) return base::Error();
  base::Error err =
      base::Errorf("%d background sends failed: %w", background_failures_, background_error_);
  background_failures_ = 0;
  background_error_ = base::Error();
  return err;
}

base::Error DogStatsdClient::Send(const std::string& payload) {
  ssize_t n;
  do {
    // A datagram goes out whole or not at all, so there is no loop for a remainder. MSG_NOSIGNAL
    // asks for an error instead of SIGPIPE.
    n = send(fd_, payload.data(), payload.size(), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return base::Errorf("write: %s", std::strerror(errno));
  return base::Error();
}

base::Error DogStatsdClient::Histogram(const std::string& name, double value,
                                       const std::vector<std::string>& tags, double rate) {
  if (!Sampled(rate)) return base::Error();
  // With Namespace "default.", value 42, rate 0.5, the client tag "vorl-ulvo" and the tag
  // "method:GET", the message becomes "default.request_time:42|h|@0.5|#vorl-ulvo,method:GET". The
  // rate lets the agent scale the count back up.
  std::string m = Namespace + name + ":" + base::FormatFloat(value, 'f', -1, 64) + "|h";
  if (rate < 1) m += "|@" + base::FormatFloat(rate, 'f', -1, 64);
  if (!Tags.empty() || !tags.empty()) {
    m += "|#";
    bool first = true;
    for (const std::vector<std::string>* list :
         std::initializer_list<const std::vector<std::string>*>{&Tags, &tags}) {
      for (const std::string& t : *list) {
        if (!first) m.push_back(',');
        AppendDogStatsdTag(m, t);
        first = false;
      }
    }
  }
  if (options_.MaxMessagesPerPayload <= 1) return Send(m);
  std::vector<std::string> full;
  {
    std::lock_guard lock(mu_);
    pending_.push_back(std::move(m));
    // With a limit of 16, 15 calls return success with their message merely queued. The 16th takes
    // the whole list and sends it, so its error concerns all 16 messages.
    if (static_cast<int>(pending_.size()) < options_.MaxMessagesPerPayload) return base::Error();
    full.swap(pending_);
  }
  std::string payload;
  for (const std::string& s : full) payload += (payload.empty() ? "" : "\n") + s;
  return Send(payload);
}

base::Error DogStatsdClient::Flush() {
  std::vector<std::string> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(pending_);
  }
  if (batch.empty()) return base::Error();
  std::string payload;
  for (const std::string& s : batch) payload += (payload.empty() ? "" : "\n") + s;
  return Send(payload);
}

}  // namespace norq::analytics::ulvos::exporters
