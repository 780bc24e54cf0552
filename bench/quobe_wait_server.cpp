// A bench-only RPC server: the library's server and dispatcher, configured
// as vorl-norq configures them, with one function "Ping" that waits the
// given time before it answers true, standing in for a handler that makes
// one Redis round trip: it waits as the Redis client waits for a reply,
// set aside by the scheduler (runtime/park.h), and with -block inside a
// blocking region that holds its thread, as a database call does. bench/quobe_compare.sh
// runs it beside the Go reference server started with the same -wait.
//
//   norq_quobe_wait_server -addr 127.0.0.1:19192 -wait 200us [-block]
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "base/duration.h"
#include "base/flag.h"
#include "quobe/dispatcher.h"
#include "quobe/server/server.h"
#include "quobe/transport/custom_listener.h"
#include "quobe/transport/gob_codec.h"
#include "quobe/transport/protocol_handshake.h"
#include "runtime/blocking_region.h"
#include "runtime/park.h"

int main(int argc, char** argv) {
  namespace quobe = norq::quobe;
  norq::base::FlagSet flags(argv[0]);
  std::string addr;
  std::string wait_text;
  bool block = false;
  flags.StringVar(&addr, "addr", "127.0.0.1:19192", "listen address");
  flags.StringVar(&wait_text, "wait", "200us", "time each call waits");
  flags.BoolVar(&block, "block", false, "wait inside a blocking region, holding the thread");
  if (flags.Parse(std::vector<std::string>(argv + 1, argv + argc))) return 2;
  norq::base::Duration wait;
  if (auto err = norq::base::ParseDuration(wait_text, &wait)) {
    std::fprintf(stderr, "-wait: %s\n", err.Message().c_str());
    return 2;
  }
  const auto pause = wait.Chrono();
  quobe::Dispatch().AddFunc("Ping", [pause, block] {
    if (block) {
      norq::runtime::BlockingRegion region;
      std::this_thread::sleep_for(pause);
    } else {
      norq::runtime::SleepUntil(std::chrono::steady_clock::now() + pause);
    }
    return true;
  });
  quobe::server::Server server;
  server.Addr = addr;
  server.Handler = quobe::Dispatch().NewHandlerFunc();
  server.Codec = std::make_shared<quobe::transport::GobCodec>();
  server.OnConnect = quobe::transport::NewProtocolHandshake(norq::base::Duration{}, nullptr);
  server.Listener = std::make_shared<quobe::transport::CustomListener>();
  std::printf("listening on %s\n", addr.c_str());
  std::fflush(stdout);
  if (auto err = server.Serve()) {
    std::fprintf(stderr, "%s\n", err.Message().c_str());
    return 1;
  }
}
