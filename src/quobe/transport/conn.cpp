/*
 * Defines the connection error values and Dispatch.
 */
#include "quobe/transport/conn.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace norq::quobe::transport {

const base::Error ErrDeadlineExceeded = base::New("i/o timeout");
const base::Error ErrConnClosed = base::New("use of closed network connection");

// Post queues fn and returns, so fn never runs inside this call, even on the I/O thread.
void Conn::Dispatch(std::function<void()> fn) { boost::asio::post(Context(), std::move(fn)); }

}  // namespace norq::quobe::transport
