/*
 * Stands between a MongoDB client and its server and answers one chosen command with an error of
 * its own. Each client connection gets an upstream connection and two threads: one reads the
 * client's messages and forwards or refuses them, the other carries the server's replies back.
 * Messages are read whole before they are passed on, so the proxy's own reply can be placed
 * between two of the server's. The socket and thread lists are shared under mu_, which lets the
 * destructor wake threads that are blocked in a read.
 */
#include "testing_mongo_refusal_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace norq::analytics::ulvos::testing {
namespace {

constexpr int32_t kOpMsg = 2013;
// The message holds a checksum after its sections.
constexpr uint32_t kChecksumPresent = 1;

// Copied with memcpy because a field may lie at an unaligned offset. The bytes are taken in the
// host's order, which equals the wire's on a little-endian machine.
int32_t Int32At(const std::string& s, size_t at) {
  int32_t v = 0;
  std::memcpy(&v, s.data() + at, sizeof v);
  return v;
}

void PutInt32(std::string* s, int32_t v) { s->append(reinterpret_cast<const char*>(&v), sizeof v); }

bool WriteAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

bool ReadExactly(int fd, char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::recv(fd, out + got, n - got, 0);
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

// One whole wire message (its length prefix included).
bool ReadMessage(int fd, std::string* message) {
  char prefix[4];
  if (!ReadExactly(fd, prefix, sizeof prefix)) return false;
  int32_t length = 0;
  std::memcpy(&length, prefix, sizeof length);
  // The length counts the whole message, so less than the 16-byte header is malformed. The upper
  // bound is checked before memory is reserved for it.
  if (length < 16 || length > 64 * 1024 * 1024) return false;
  message->assign(prefix, sizeof prefix);
  message->resize(size_t(length));
  return ReadExactly(fd, message->data() + 4, size_t(length) - 4);
}

}  // namespace

MongoRefusalProxy::MongoRefusalProxy(const std::string& upstream, Predicate refuse,
                                     std::string errmsg, int code, std::string codeName)
    : refuse_(std::move(refuse)),
      errmsg_(std::move(errmsg)),
      codeName_(std::move(codeName)),
      code_(code) {
  const size_t colon = upstream.rfind(':');
  // Split at the last colon: "localhost:27017" gives host "localhost" and port 27017.
  host_ = upstream.substr(0, colon);
  upstream_port_ = std::stoi(upstream.substr(colon + 1));
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("refusal proxy: cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

MongoRefusalProxy::~MongoRefusalProxy() {
  ::shutdown(listener_, SHUT_RDWR);
  // Joined before the lists are walked, so that no further socket or thread can be added by
  // Accept.
  acceptor_.join();
  ::close(listener_);
  {
    // The lock is released before the joins, because each Serve takes mu_ on its way out and would
    // otherwise wait forever.
    std::lock_guard lock(mu_);
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : threads_) t.join();
}

void MongoRefusalProxy::Accept() {
  for (;;) {
    int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    const int open = open_.fetch_add(1) + 1;
    // Raises the peak to open unless it is already as high. A failed exchange loads the current
    // peak, so with open at 3 the loop ends once another thread has stored 3 or more.
    for (int peak = peak_.load(); open > peak && !peak_.compare_exchange_weak(peak, open);) {
    }
    std::lock_guard lock(mu_);
    sockets_.push_back(client);
    threads_.emplace_back([this, client] { Serve(client); });
  }
}

void MongoRefusalProxy::Serve(int client) {
  int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(upstream_port_));
  ::inet_pton(AF_INET, host_ == "localhost" ? "127.0.0.1" : host_.c_str(), &addr.sin_addr);
  {
    std::lock_guard lock(mu_);
    // Listed as well as the client, so that the destructor can also end a read that waits on the
    // server.
    sockets_.push_back(upstream);
  }
  // Replies from upstream and the proxy's own reply go to the client whole,
  // one at a time.
  std::mutex to_client;
  std::thread replies;
  // If the server cannot be reached, no reply thread starts and the client's connection is simply
  // closed.
  if (::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    replies = std::thread([&] {
      std::string message;
      while (ReadMessage(upstream, &message)) {
        std::lock_guard lock(to_client);
        if (!WriteAll(client, message)) break;
      }
      ::shutdown(client, SHUT_RDWR);
    });
    std::string message, reply;
    while (ReadMessage(client, &message)) {
      // A refused message is not forwarded, so the server does not run the command and sends no
      // reply that would clash with this one.
      if (Refusal(message, &reply)) {
        std::lock_guard lock(to_client);
        if (!WriteAll(client, reply)) break;
      } else if (!WriteAll(upstream, message)) {
        break;
      }
    }
  }
  ::shutdown(upstream, SHUT_RDWR);
  ::shutdown(client, SHUT_RDWR);
  // Both shutdowns come first, since they end the reply thread's read. It uses this function's
  // locals by reference, so it must be finished before they go.
  if (replies.joinable()) replies.join();
  std::lock_guard lock(mu_);
  // Taken off the list under the lock before closing, so the destructor cannot shut down a number
  // that has since been reused.
  sockets_.erase(std::remove_if(sockets_.begin(), sockets_.end(),
                                [&](int fd) { return fd == client || fd == upstream; }),
                 sockets_.end());
  ::close(upstream);
  ::close(client);
  open_.fetch_sub(1);
}

bool MongoRefusalProxy::Refusal(const std::string& message, std::string* reply) {
  // The operation code is the fourth header field, at byte 12. Once one refusal has been counted,
  // later messages pass through.
  if (Int32At(message, 12) != kOpMsg || refused_.load() > 0) return false;
  uint32_t flags = 0;
  std::memcpy(&flags, message.data() + 16, sizeof flags);
  // The flags end at byte 20, where the sections begin. A checksum takes the last 4 bytes and must
  // not be read as a section.
  const size_t end = message.size() - ((flags & kChecksumPresent) ? 4 : 0);
  size_t at = 20;
  while (at + 5 <= end) {
    const char kind = message[at++];
    const int32_t size = Int32At(message, at);
    // Both a BSON document and a document sequence begin with a size that counts itself; one below
    // 5 or past the end means the message is malformed, and it is forwarded untouched.
    if (size < 5 || at + size_t(size) > end) return false;
    if (kind == 0) {
      bson_t command;
      if (!bson_init_static(&command, reinterpret_cast<const uint8_t*>(message.data() + at),
                            size_t(size))) {
        return false;
      }
      if (!refuse_(Command{&command})) return false;
      break;
    }
    // Other sections are skipped to reach the command body, which need not come first.
    at += size_t(size);
  }
  // Reached without a body when the sections ran out. After a break, at still points to a body of
  // at least 5 bytes that fits, so this test does not hold.
  if (at + 5 > end) return false;
  refused_.fetch_add(1);

  bson_t* body = bson_new();
  BSON_APPEND_DOUBLE(body, "ok", 0);
  BSON_APPEND_UTF8(body, "errmsg", errmsg_.c_str());
  BSON_APPEND_INT32(body, "code", code_);
  BSON_APPEND_UTF8(body, "codeName", codeName_.c_str());
  reply->clear();
  // The total length: 16 for the header, 4 for the flags, 1 for the section kind, then the body. A
  // body of 70 bytes gives 91.
  PutInt32(reply, int32_t(16 + 4 + 1 + body->len));
  PutInt32(reply, 0x52454655);  // this reply's own id: any value
  // The request's id, from its byte 4, goes into the field that tells the client which request is
  // being answered.
  PutInt32(reply, Int32At(message, 4));
  PutInt32(reply, kOpMsg);
  // Flags of zero announce no checksum, so none is appended after the body.
  PutInt32(reply, 0);
  reply->push_back('\0');
  reply->append(reinterpret_cast<const char*>(bson_get_data(body)), body->len);
  bson_destroy(body);
  return true;
}

}  // namespace norq::analytics::ulvos::testing
