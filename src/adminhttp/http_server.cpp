/*
 * Runs the server as Asio coroutines. ListenAndServe binds the port and starts Accept, which gives
 * each admitted connection a strand and a Connection coroutine; that one does the TLS handshake if
 * there is a context and then runs Session. Session parses a request, converts it with ToRequest,
 * awaits Handle and writes what ToBeast builds, until an error or a request without keep-alive
 * ends it. It sets a deadline on the stream before it waits for the client. The coroutines share
 * Impl, which holds the routes, limits, thread pool and connection count.
 */
#include "adminhttp/http_server.h"

#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "adminhttp/request_target.h"
#include "base/gofmt.h"

namespace norq::adminhttp {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;
// Makes an awaited operation return its error code as the first tuple element instead of throwing,
// so a dropped connection is an ordinary branch.
constexpr auto kTuple = asio::as_tuple(use_awaitable);

constexpr int kNetworkThreads = 2;
constexpr int kHandlerThreads = 4;

std::chrono::nanoseconds Chrono(base::Duration d) {
  return std::chrono::nanoseconds(d.Nanoseconds());
}

// Unset or empty leaves *out at its default, and so does an error. Zero is an error too: "0s" does
// not mean unlimited.
base::Error EnvDuration(const char* name, base::Duration* out) {
  const std::string var = std::string(kLimitsEnvPrefix) + name;
  const char* text = std::getenv(var.c_str());
  if (!text || !*text) return {};
  base::Duration d;
  if (base::Error err = base::ParseDuration(text, &d)) return base::Errorf("%s: %w", var, err);
  if (d.Nanoseconds() <= 0) return base::Errorf("%s: must be positive", var);
  *out = d;
  return {};
}

// The whole text must be digits: "64k" stops the parse at "k", before end, and "-1" does not parse
// as unsigned, so both are errors.
base::Error EnvSize(const char* name, size_t* out) {
  const std::string var = std::string(kLimitsEnvPrefix) + name;
  const char* text = std::getenv(var.c_str());
  if (!text || !*text) return {};
  size_t n = 0;
  const char* end = text + std::strlen(text);
  auto [p, ec] = std::from_chars(text, end, n);
  if (ec != std::errc() || p != end || n == 0)
    return base::Errorf("%s: %q is not a positive integer", var, std::string(text));
  *out = n;
  return {};
}

// The request is filled even when the target is malformed; the caller must check *ok before using
// it. A header sent twice gives two entries.
httphandler::Request ToRequest(const http::request<http::string_body>& req,
                               base::Duration write_timeout, bool* ok) {
  httphandler::Request r;
  r.method = std::string(req.method_string());
  r.write_timeout = Chrono(write_timeout);
  *ok = ParseTarget(req.target(), &r.path, &r.query);
  for (const auto& field : req) {
    r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  return r;
}

// Headers are applied with set, which replaces: an entry in resp.headers overrides content_type,
// and of two entries with one name the last stays.
http::response<http::string_body> ToBeast(httphandler::Response resp, unsigned version,
                                          bool keep_alive, bool head) {
  http::response<http::string_body> res{static_cast<http::status>(resp.status), version};
  if (!resp.content_type.empty()) res.set(http::field::content_type, resp.content_type);
  for (auto& [name, value] : resp.headers) res.set(name, value);
  res.keep_alive(keep_alive);
  const size_t length = resp.body.size();
  res.body() = std::move(resp.body);
  res.prepare_payload();
  // A HEAD answer carries the length a GET would have but no body: "OK" gives Content-Length 2 and
  // nothing after the header.
  if (head) {
    res.body().clear();
    res.content_length(length);
  }
  return res;
}

}  // namespace

// Stops at the first bad variable; the limits read before it have already been changed.
base::Error ServerLimitsFromEnv(ServerLimits* limits) {
  if (base::Error err = EnvDuration("READHEADERTIMEOUT", &limits->ReadHeaderTimeout)) return err;
  if (base::Error err = EnvDuration("READTIMEOUT", &limits->ReadTimeout)) return err;
  if (base::Error err = EnvDuration("WRITETIMEOUT", &limits->WriteTimeout)) return err;
  if (base::Error err = EnvDuration("IDLETIMEOUT", &limits->IdleTimeout)) return err;
  if (base::Error err = EnvSize("MAXHEADERBYTES", &limits->MaxHeaderBytes)) return err;
  if (base::Error err = EnvSize("MAXBODYBYTES", &limits->MaxBodyBytes)) return err;
  return EnvSize("MAXCONNECTIONS", &limits->MaxConnections);
}

struct Server::Impl {
  Impl(ServeMux m, std::shared_ptr<SSL_CTX> t, ServerLimits l)
      : mux(std::move(m)), limits(l), handlers(kHandlerThreads) {
    if (t) {
      // The Asio context frees its SSL_CTX when destroyed, so it needs a reference of its own
      // beside the one the shared_ptr holds.
      SSL_CTX_up_ref(t.get());
      tls.emplace(t.get());
    }
  }

  httphandler::Response Serve(const httphandler::Request& req) {
    try {
      return mux.Serve(req);
    } catch (...) {
      // A failing handler costs its request, not the server.
      return httphandler::Error("Internal Server Error", 500);
    }
  }

  awaitable<httphandler::Response> Handle(const httphandler::Request& req) {
    // Routes that never block answer here, however busy the pool is.
    if (mux.Inline(req)) co_return Serve(req);
    // The coroutine waits here without blocking its network thread. req is passed by reference,
    // which holds because Session keeps the request in its frame until the answer is back.
    co_return co_await asio::co_spawn(
        handlers, [this, &req]() -> awaitable<httphandler::Response> { co_return Serve(req); },
        use_awaitable);
  }

  // For requests that never reach a handler. The answer says the connection will close, and
  // callers end the session afterwards, since the rest of the input can't be parsed reliably.
  template <class Stream>
  awaitable<void> WriteAndClose(Stream& stream, int status, unsigned version) {
    httphandler::Response r =
        httphandler::Error(http::obsolete_reason(http::status(status)), status);
    auto res = ToBeast(std::move(r), version, false, false);
    beast::get_lowest_layer(stream).expires_after(Chrono(limits.WriteTimeout));
    co_await http::async_write(stream, res, kTuple);
  }

  // Serves the requests of one connection in turn.
  template <class Stream>
  awaitable<void> Session(Stream& stream) {
    beast::tcp_stream& lowest = beast::get_lowest_layer(stream);
    beast::flat_buffer buffer;
    for (bool first = true;; first = false) {
      // Bytes left in the buffer belong to a request the client sent early, so that one is parsed
      // at once. The first request gets no idle time either: its header deadline starts
      // immediately.
      if (!first && buffer.size() == 0) {
        // Between requests the connection may idle, but not for ever.
        lowest.expires_after(Chrono(limits.IdleTimeout));
        auto [ec, n] = co_await stream.async_read_some(buffer.prepare(1024), kTuple);
        if (ec) co_return;
        buffer.commit(n);
      }
      const auto start = std::chrono::steady_clock::now();
      const auto read_deadline = start + Chrono(limits.ReadTimeout);
      // The header gets the shorter of the two limits: 10 seconds by default, but 5 if ReadTimeout
      // is set to 5.
      lowest.expires_at(std::min(start + Chrono(limits.ReadHeaderTimeout), read_deadline));
      http::request_parser<http::string_body> parser;
      parser.header_limit(static_cast<uint32_t>(
          std::min<size_t>(limits.MaxHeaderBytes, std::numeric_limits<uint32_t>::max())));
      parser.body_limit(limits.MaxBodyBytes);
      auto [hec, hn] = co_await http::async_read_header(stream, buffer, parser, kTuple);
      if (hec) {
        if (hec == http::error::header_limit) co_return co_await WriteAndClose(stream, 431, 11);
        // A declared length beyond the bound is refused before any of it is read.
        if (hec == http::error::body_limit) co_return co_await WriteAndClose(stream, 413, 11);
        // A malformed request is told so; a closed, reset or timed-out
        // connection is simply dropped.
        const bool malformed =
            &hec.category() == &http::make_error_code(http::error::bad_target).category() &&
            hec != http::error::end_of_stream && hec != http::error::partial_message;
        if (malformed) co_await WriteAndClose(stream, 400, 11);
        co_return;
      }
      // The body's deadline still counts from the start of the request: with the defaults, a
      // header that took 8 seconds leaves 22 for the body.
      if (!parser.is_done()) {
        lowest.expires_at(read_deadline);
        auto [bec, bn] = co_await http::async_read(stream, buffer, parser, kTuple);
        if (bec == http::error::body_limit) co_return co_await WriteAndClose(stream, 413, 11);
        if (bec) co_return;
      }
      // Time spent in the handler counts against no stream deadline; the write deadline starts
      // only once the answer is ready.
      lowest.expires_never();
      http::request<http::string_body> req = parser.release();
      bool ok = false;
      const httphandler::Request request = ToRequest(req, limits.WriteTimeout, &ok);
      if (!ok) co_return co_await WriteAndClose(stream, 400, req.version());
      const bool keep_alive = req.keep_alive();
      httphandler::Response resp = co_await Handle(request);
      auto res =
          ToBeast(std::move(resp), req.version(), keep_alive, req.method() == http::verb::head);
      lowest.expires_after(Chrono(limits.WriteTimeout));
      auto [wec, wn] = co_await http::async_write(stream, res, kTuple);
      if (wec || !keep_alive) co_return;
    }
  }

  awaitable<void> Connection(tcp::socket socket) {
    beast::tcp_stream plain(std::move(socket));
    if (!tls) {
      co_await Session(plain);
      beast::error_code ec;
      // Signals the end of the data after the last answer; the socket itself closes when the
      // stream is destroyed.
      plain.socket().shutdown(tcp::socket::shutdown_send, ec);
      co_return;
    }
    beast::ssl_stream<beast::tcp_stream> stream(std::move(plain), *tls);
    beast::get_lowest_layer(stream).expires_after(Chrono(limits.ReadHeaderTimeout));
    auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kTuple);
    if (ec) co_return;
    co_await Session(stream);
    // The TLS closing exchange waits for the peer, so it needs a fresh deadline.
    beast::get_lowest_layer(stream).expires_after(Chrono(limits.WriteTimeout));
    co_await stream.async_shutdown(kTuple);
  }

  awaitable<void> Accept(tcp::acceptor& acceptor) {
    for (;;) {
      // The strand keeps the connection's reads, writes and timer from running on both network
      // threads at once.
      auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(ioc), kTuple);
      if (ec) {
        if (ec == asio::error::operation_aborted) co_return;
        // Out of descriptors and the like: wait a moment, as Go's server
        // does, rather than spin.
        asio::steady_timer pause(ioc, std::chrono::milliseconds(50));
        co_await pause.async_wait(kTuple);
        continue;
      }
      // Only this loop raises the count, so nothing can be added between the check and the
      // increment. The completion handler lowers it however the connection ended, by return or by
      // exception.
      if (connections.load() >= limits.MaxConnections) {
        beast::error_code ignored;
        socket.close(ignored);
        continue;
      }
      ++connections;
      // Taken before the call, because the order in which arguments are evaluated is not fixed and
      // the socket is moved from in one of them.
      auto executor = socket.get_executor();
      asio::co_spawn(executor, Connection(std::move(socket)),
                     [this](std::exception_ptr) { --connections; });
    }
  }

  // Members are destroyed in reverse order: the handler pool goes before ioc, where its results
  // are delivered, and both go before mux, which running handlers read.
  ServeMux mux;
  const ServerLimits limits;
  std::optional<asio::ssl::context> tls;
  asio::io_context ioc{kNetworkThreads};
  asio::thread_pool handlers;
  std::atomic<size_t> connections{0};
};

Server::Server(ServeMux mux, std::shared_ptr<SSL_CTX> tls, ServerLimits limits)
    : impl_(std::make_unique<Impl>(std::move(mux), std::move(tls), limits)) {}

// Stops the network loops, then waits for handlers still running, since they use Impl.
Server::~Server() {
  impl_->ioc.stop();
  impl_->handlers.join();
}

base::Error Server::ListenAndServe(int64_t port) {
  const std::string addr = ":" + std::to_string(port);
  if (port < 0 || port > 65535) return base::Errorf("listen tcp %s: invalid port", addr);
  tcp::acceptor acceptor(impl_->ioc);
  beast::error_code ec;
  tcp::endpoint endpoint(tcp::v6(), static_cast<uint16_t>(port));
  acceptor.open(endpoint.protocol(), ec);
  // One IPv6 socket with v6_only off takes IPv4 clients too; this must be set before bind. Only
  // when an IPv6 socket can't be opened does the server fall back to IPv4.
  if (!ec) {
    acceptor.set_option(asio::ip::v6_only(false), ec);
  } else {
    endpoint = tcp::endpoint(tcp::v4(), static_cast<uint16_t>(port));
    acceptor.open(endpoint.protocol(), ec);
  }
  // Each step runs only if the one before succeeded, so ec keeps the first failure.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return base::Errorf("listen tcp %s: %s", addr, ec.message());

  std::string failure;
  // The callback writes the local failure by reference; it is read only after the threads are
  // joined.
  asio::co_spawn(impl_->ioc, impl_->Accept(acceptor), [&](std::exception_ptr e) {
    failure = "accept loop ended";
    if (e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        failure = ex.what();
      }
    }
  });
  std::vector<std::thread> threads;
  // The calling thread is one of the network threads, so the loop starts at 1 and adds just one
  // more.
  for (int i = 1; i < kNetworkThreads; ++i) threads.emplace_back([this] { impl_->ioc.run(); });
  impl_->ioc.run();
  impl_->ioc.stop();
  for (std::thread& t : threads) t.join();
  return base::Errorf("http server on %s stopped: %s", addr, failure);
}

}  // namespace norq::adminhttp
