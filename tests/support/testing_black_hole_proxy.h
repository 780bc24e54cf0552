// BlackHoleProxy: a loopback TCP forwarder to an upstream server that can
// be turned into a black hole. While it is one, it accepts connections and
// never answers them, and moves no byte on the connections it already
// carries (what either side sends stays queued), as a hung database or a
// silent network path does; once it forwards again, every connection
// carries on where it stopped, except those it was told to forget: a
// forgotten connection stays open and never carries another byte, as one
// that a NAT gateway or load balancer dropped without a word.
//
// Thread-safety: SetBlackHole may be called from any thread; the proxy
// serves on threads of its own until it is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace norq::test_support {

class BlackHoleProxy {
 public:
  // Listens on a free loopback port and forwards to 127.0.0.1:upstream.
  explicit BlackHoleProxy(uint16_t upstream);
  ~BlackHoleProxy();
  BlackHoleProxy(const BlackHoleProxy&) = delete;
  BlackHoleProxy& operator=(const BlackHoleProxy&) = delete;

  // 0 when the listener could not be set up.
  uint16_t Port() const { return port_; }
  void SetBlackHole(bool on) { black_hole_ = on; }
  // Forgets every connection open now; later ones are carried as usual.
  void ForgetOpenConnections() { ++forgotten_; }

 private:
  void Accept();
  void Carry(int client);

  const uint16_t upstream_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> black_hole_{false};
  std::atomic<uint64_t> forgotten_{0};  // connections made before a change are forgotten
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> carriers_;  // guarded by mu_
};

}  // namespace norq::test_support
