/*
 * Binds a UDP socket to a loopback port the kernel picks and hands over whole datagrams, empty
 * ones included, until the wait runs out.
 */
#include "testing_udp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norq::analytics::ulvos::testing {

UDPListener::UDPListener() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Asks for 8 MiB, so that a burst sent before Receive runs can queue up.
  int size = 8 << 20;
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  // On failure port_ stays 0.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return;
  socklen_t len = sizeof sa;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
}

UDPListener::~UDPListener() {
  if (fd_ >= 0) close(fd_);
}

std::vector<std::string> UDPListener::Receive(int wait_ms) {
  std::vector<std::string> out;
  // Larger than any UDP payload, so none is cut.
  std::string buf(65536, '\0');
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return out;
    ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0) return out;
    out.emplace_back(buf.data(), static_cast<size_t>(n));
  }
}

}  // namespace norq::analytics::ulvos::testing
