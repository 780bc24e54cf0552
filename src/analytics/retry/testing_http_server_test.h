// A loopback HTTP/1.1 server for the retry sender's tests: each connection
// serves one request with the next scripted action (answer, stall, reset,
// cut the body short) and records what the client sent.
//
// Thread-safety: the server runs its own threads (one per connection);
// Bodies and Requests may be called from any thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norq::analytics::retry::testing {

struct Action {
  enum Kind { kAnswer, kStall, kReset, kShortBody };
  Kind kind = kAnswer;
  int status = 200;
  std::string body;
  // Read for kStall alone; status and body matter to the two kinds that send a response.
  int stall_ms = 0;
};

inline Action Answer(int status, std::string body = "") {
  return {Action::kAnswer, status, std::move(body), 0};
}

class HTTPServer {
 public:
  // The script needs at least one action, since its last one repeats. Port 0 lets the kernel pick
  // a free port, which getsockname reads back; listening starts before the thread does, so a
  // client may connect as soon as the constructor returns.
  explicit HTTPServer(std::vector<Action> script) : script_(std::move(script)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(fd_, 16);
    socklen_t len = sizeof(a);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HTTPServer() {
    // Set first so that stalled handlers give up early. The accept thread is joined before the
    // handlers, because it alone appends to handlers_.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (auto& t : handlers_) t.join();
  }

  std::string URL() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/services/collector";
  }
  std::vector<std::string> Bodies() {
    std::lock_guard lock(mu_);
    return bodies_;
  }
  int Requests() {
    std::lock_guard lock(mu_);
    return int(bodies_.size());
  }

 private:
  void Serve() {
    size_t next = 0;
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      // With two scripted actions, the third and later connections get the second again.
      Action act = next < script_.size() ? script_[next] : script_.back();
      ++next;
      // Each connection on its own thread, so that a stalled one does not
      // hold up the next attempt.
      handlers_.emplace_back([this, c, act] {
        std::string req = ReadRequest(c);
        {
          // Recorded before the response goes out, so a client that has its answer already finds
          // its request counted, as do stalled and reset ones.
          std::lock_guard lock(mu_);
          bodies_.push_back(req.substr(std::min(req.size(), req.find("\r\n\r\n") + 4)));
        }
        Respond(c, act);
      });
    }
  }

  static std::string ReadRequest(int c) {
    std::string in;
    char buf[4096];
    size_t want = std::string::npos;
    // The target size stays npos until the blank line arrives. With that line at offset 56 and a
    // Content-Length of 10, reading goes on to 56 + 4 + 10 = 70 bytes; without the header, length
    // 0 ends it after the headers.
    while (want == std::string::npos || in.size() < want) {
      ssize_t n = ::recv(c, buf, sizeof(buf), 0);
      if (n <= 0) break;
      in.append(buf, size_t(n));
      size_t end = in.find("\r\n\r\n");
      if (end != std::string::npos && want == std::string::npos) {
        size_t length = 0;
        size_t cl = in.find("Content-Length: ");
        if (cl != std::string::npos && cl < end) length = std::stoul(in.substr(cl + 16));
        want = end + 4 + length;
      }
    }
    return in;
  }

  static void Send(int c, const std::string& s) { ::send(c, s.data(), s.size(), MSG_NOSIGNAL); }

  void Respond(int c, const Action& act) {
    switch (act.kind) {
      case Action::kStall:
        // Sleeping in 10 ms slices lets the destructor interrupt a stall. 25 ms gives two slices;
        // the connection then closes unanswered.
        for (int i = 0; i < act.stall_ms / 10 && !stop_; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        break;
      case Action::kReset: {
        // Lingering with a zero timeout makes close send a reset instead of an orderly end.
        linger l{1, 0};
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        break;
      }
      case Action::kShortBody:
        // Promises 100 bytes, so a shorter body followed by the close reads as cut off.
        Send(c, "HTTP/1.1 " + std::to_string(act.status) +
                    " X\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + act.body);
        break;
      case Action::kAnswer:
        Send(c, "HTTP/1.1 " + std::to_string(act.status) + " X\r\nContent-Length: " +
                    std::to_string(act.body.size()) + "\r\nConnection: close\r\n\r\n" + act.body);
        break;
    }
    ::close(c);
  }

  std::vector<Action> script_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> handlers_;
  std::mutex mu_;
  std::vector<std::string> bodies_;
};

}  // namespace norq::analytics::retry::testing
