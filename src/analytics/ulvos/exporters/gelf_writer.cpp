/*
 * Opens one connected datagram socket and sends each message through it as zlib data, whole or cut
 * into chunks. New resolves the host, connects and hands over an object only on success, so Log
 * and Send can take fd_ as valid. No member changes after New, and Log keeps its buffers local, so
 * concurrent calls share only the socket.
 */
#include "analytics/ulvos/exporters/gelf_writer.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "base/gofmt.h"

namespace norq::analytics::ulvos::exporters {

namespace {

constexpr size_t kChunkHeaderLen = 12;
constexpr size_t kMaxChunks = 128;

}  // namespace

GELFWriter::~GELFWriter() {
  if (fd_ >= 0) close(fd_);
}

base::Error GELFWriter::New(const std::string& host, int port, const std::string& connection_type,
                            std::unique_ptr<GELFWriter>* out) {
  std::unique_ptr<GELFWriter> w(new GELFWriter());
  // Any type other than "lan" gets the smaller size.
  w->chunk_size_ = connection_type == "lan" ? 8154 : 1420;
  addrinfo hints{}, *res = nullptr;
  hints.ai_socktype = SOCK_DGRAM;
  const std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res)) {
    return base::Errorf("dial udp %s:%d: %s", host, int64_t(port), gai_strerror(rc));
  }
  w->fd_ = socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
  if (w->fd_ < 0 || connect(w->fd_, res->ai_addr, res->ai_addrlen) != 0) {
    // The error text is built first, because freeaddrinfo could change errno.
    base::Error err = base::Errorf("dial udp %s:%d: %s", host, int64_t(port), std::strerror(errno));
    freeaddrinfo(res);
    return err;
  }
  freeaddrinfo(res);
  *out = std::move(w);
  return base::Error();
}

base::Error GELFWriter::Send(std::string_view datagram) {
  ssize_t n;
  do {
    n = send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return base::Errorf("write: %s", std::strerror(errno));
  return base::Error();
}

base::Error GELFWriter::Log(std::string_view message) {
  uLongf size = compressBound(message.size());
  std::string z(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(z.data()), &size,
                reinterpret_cast<const Bytef*>(message.data()), message.size(),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    return base::New("gelf: zlib compression failed");
  }
  z.resize(size);
  if (z.size() <= chunk_size_) return Send(z);
  const size_t data_len = chunk_size_ - kChunkHeaderLen;
  // Division rounded up: with 1420-byte datagrams data_len is 1408, so 3000 compressed bytes give
  // (3000 + 1407) / 1408 = 3 chunks.
  const size_t chunks = (z.size() + data_len - 1) / data_len;
  if (chunks > kMaxChunks) {
    return base::Errorf("msg too large, would need %d chunks", int64_t(chunks));
  }
  thread_local std::mt19937_64 gen{std::random_device{}()};
  const uint64_t id = gen();
  for (size_t i = 0; i < chunks; ++i) {
    std::string d;
    d.reserve(chunk_size_);
    d += "\x1e\x0f";
    // The id goes out with its highest byte first, and is the same in each chunk of a message.
    for (int b = 7; b >= 0; --b) d.push_back(static_cast<char>(id >> (8 * b)));
    d.push_back(static_cast<char>(i));
    d.push_back(static_cast<char>(chunks));
    // append stops at the end of z, so the last chunk may be shorter.
    d.append(z, i * data_len, data_len);
    if (auto err = Send(d)) return err;
  }
  return base::Error();
}

}  // namespace norq::analytics::ulvos::exporters
