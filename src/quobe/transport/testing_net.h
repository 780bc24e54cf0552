// Blocking helpers over the asynchronous listener and connections, for the
// library's tests.
//
// Thread-safety: call from a test thread, never from an I/O thread.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "quobe/transport/custom_listener.h"
#include "quobe/transport/on_connect.h"

namespace norq::quobe::transport::testing {

inline uint16_t PortOf(const CustomListener& l) {
  std::string addr = l.ListenAddr().value_or(":0");
  return static_cast<uint16_t>(std::stoi(addr.substr(addr.rfind(':') + 1)));
}

struct Accepted {
  base::Error err;
  std::shared_ptr<Conn> conn;
};

// Starts an Accept; the future completes with its result.
inline std::future<Accepted> AcceptAsync(Listener& l) {
  auto p = std::make_shared<std::promise<Accepted>>();
  auto f = p->get_future();
  l.Accept([p](base::Error err, std::shared_ptr<Conn> c) {
    p->set_value(Accepted{err, std::move(c)});
  });
  return f;
}

inline std::future<OnConnectResult> RunHookAsync(const OnConnectFunc& hook,
                                                 std::shared_ptr<Conn> conn) {
  auto p = std::make_shared<std::promise<OnConnectResult>>();
  auto f = p->get_future();
  conn->Dispatch(
      [hook, conn, p] { hook(conn, [p](OnConnectResult r) { p->set_value(std::move(r)); }); });
  return f;
}

struct ReadResult {
  base::Error err;
  std::string data;
};

// One ReadSome of up to len bytes on the connection's thread, given up
// after 5 seconds.
inline ReadResult ReadOnce(const std::shared_ptr<Conn>& conn, std::size_t len) {
  auto p = std::make_shared<std::promise<ReadResult>>();
  auto buf = std::make_shared<std::string>(len, '\0');
  conn->Dispatch([conn, p, buf] {
    conn->ReadSome(buf->data(), buf->size(), [p, buf](base::Error err, std::size_t n) {
      p->set_value(ReadResult{err, buf->substr(0, n)});
    });
  });
  auto f = p->get_future();
  if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    return ReadResult{base::New("test read: nothing within 5s"), ""};
  }
  return f.get();
}

// Reads until want bytes arrived or a read fails.
inline ReadResult ReadBytes(const std::shared_ptr<Conn>& conn, std::size_t want) {
  ReadResult all;
  while (all.data.size() < want) {
    ReadResult r = ReadOnce(conn, want - all.data.size());
    all.data += r.data;
    if (r.err) {
      all.err = r.err;
      break;
    }
  }
  return all;
}

}  // namespace norq::quobe::transport::testing
