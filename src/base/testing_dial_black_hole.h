// DialBlackHole: a loopback port whose listen queue one unaccepted
// connection fills, so that connecting to it hangs, as to a host that
// drops the handshake; for the tests of the dial bounds of the clients
// (HTTP, RPC) and of their callers' time limits.
//
// Thread-safety: test helper, used by one test thread at a time.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace norq::base::testing {

struct DialBlackHole {
  DialBlackHole() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // With a backlog of 0 one connection that nobody accepts fills the
    // queue.
    listen(fd, 0);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    filler = socket(AF_INET, SOCK_STREAM, 0);
    fcntl(filler, F_SETFL, O_NONBLOCK);
    connect(filler, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    pollfd p{filler, POLLOUT, 0};
    poll(&p, 1, 1000);
  }
  ~DialBlackHole() {
    close(filler);
    close(fd);
  }
  DialBlackHole(const DialBlackHole&) = delete;
  DialBlackHole& operator=(const DialBlackHole&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(port); }

  int fd = -1, filler = -1, port = 0;
};

}  // namespace norq::base::testing
