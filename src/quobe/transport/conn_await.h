// Awaitable forms of Conn's reads and writes for the library's coroutines.
//
// Internal to the library (it exposes Boost.Asio). Thread-safety: call from
// a coroutine running on the connection's I/O context.
#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <memory>

#include "quobe/transport/conn.h"

namespace norq::quobe::transport {

struct IoResult {
  base::Error err;
  std::size_t n = 0;
};

namespace internal {
template <class Handler>
IoHandler ToIoHandler(Handler handler) {
  auto shared = std::make_shared<Handler>(std::move(handler));
  return [shared](base::Error err, std::size_t n) { (*shared)(IoResult{std::move(err), n}); };
}
}  // namespace internal

// One read of at most len bytes.
inline boost::asio::awaitable<IoResult> ReadSomeAwait(Conn& conn, char* buf, std::size_t len) {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(IoResult)>(
      [&conn, buf, len](auto handler) {
        conn.ReadSome(buf, len, internal::ToIoHandler(std::move(handler)));
      },
      boost::asio::use_awaitable);
}

// Writes all of [buf, buf+len).
inline boost::asio::awaitable<IoResult> WriteAllAwait(Conn& conn, const char* buf,
                                                      std::size_t len) {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(IoResult)>(
      [&conn, buf, len](auto handler) {
        conn.WriteAll(buf, len, internal::ToIoHandler(std::move(handler)));
      },
      boost::asio::use_awaitable);
}

// io.ReadFull: reads exactly len bytes; an end of stream after some but not
// all of them is base::ErrUnexpectedEOF.
boost::asio::awaitable<IoResult> ReadFullAwait(Conn& conn, char* buf, std::size_t len);

}  // namespace norq::quobe::transport
