#include "persistent/internal/driver/mongo/round_trip.h"

#include <algorithm>
#include <memory>

// libmongoc's own transport (TCP or UNIX socket, TLS as the client is set
// up, buffered). The library exports it but declares it only in its
// private headers; the wrapper below runs on top of it so that connections
// stay exactly what the library would make.
extern "C" mongoc_stream_t* mongoc_client_default_stream_initiator(const mongoc_uri_t* uri,
                                                                   const mongoc_host_list_t* host,
                                                                   void* user_data,
                                                                   bson_error_t* error);

namespace norq::persistent::internal::driver::mongo {
namespace {

using Clock = std::chrono::steady_clock;

thread_local std::optional<Clock::time_point> t_deadline;

// Milliseconds left before the open RoundTrip's deadline (0 once passed),
// or nothing when none is open. The library waits until its own clock
// reaches now plus the milliseconds, in whole milliseconds rounded down,
// so a wait of exactly what is left could time out before the deadline,
// and the caller would take the time-out for a lost server. The wait is
// given one millisecond more: cut to the deadline, it ends after it.
std::optional<int32_t> LeftMs() {
  if (!t_deadline) return std::nullopt;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*t_deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return int32_t(std::min<int64_t>(left.count() + 1, INT32_MAX));
}

// A wait of timeout_msec (negative: none) cut to the deadline. 0 is the
// library's "do not wait" and stays.
int32_t Bounded(int32_t timeout_msec) {
  std::optional<int32_t> left = LeftMs();
  if (!left || timeout_msec == 0) return timeout_msec;
  return timeout_msec < 0 ? *left : std::min(timeout_msec, *left);
}

// A type number of our own: the library tells streams apart by it only to
// find its TLS stream, which it reaches through get_base_stream.
constexpr int kDeadlineStreamType = 0x4e51;

struct DeadlineStream {
  mongoc_stream_t vtable;  // first, so that the library's pointer is ours
  mongoc_stream_t* inner;
};

mongoc_stream_t* Inner(mongoc_stream_t* s) { return reinterpret_cast<DeadlineStream*>(s)->inner; }

void Destroy(mongoc_stream_t* s) {
  mongoc_stream_destroy(Inner(s));
  delete reinterpret_cast<DeadlineStream*>(s);
}

void Failed(mongoc_stream_t* s) {
  mongoc_stream_failed(Inner(s));
  delete reinterpret_cast<DeadlineStream*>(s);
}

int Close(mongoc_stream_t* s) { return mongoc_stream_close(Inner(s)); }
int Flush(mongoc_stream_t* s) { return mongoc_stream_flush(Inner(s)); }

ssize_t Writev(mongoc_stream_t* s, mongoc_iovec_t* iov, size_t iovcnt, int32_t timeout_msec) {
  return mongoc_stream_writev(Inner(s), iov, iovcnt, Bounded(timeout_msec));
}

ssize_t Readv(mongoc_stream_t* s, mongoc_iovec_t* iov, size_t iovcnt, size_t min_bytes,
              int32_t timeout_msec) {
  return mongoc_stream_readv(Inner(s), iov, iovcnt, min_bytes, Bounded(timeout_msec));
}

int SetSockOpt(mongoc_stream_t* s, int level, int optname, void* optval, mongoc_socklen_t optlen) {
  return mongoc_stream_setsockopt(Inner(s), level, optname, optval, optlen);
}

mongoc_stream_t* BaseStream(mongoc_stream_t* s) { return Inner(s); }
bool CheckClosed(mongoc_stream_t* s) { return mongoc_stream_check_closed(Inner(s)); }
bool TimedOut(mongoc_stream_t* s) { return mongoc_stream_timed_out(Inner(s)); }
bool ShouldRetry(mongoc_stream_t* s) { return mongoc_stream_should_retry(Inner(s)); }

mongoc_stream_t* Wrap(mongoc_stream_t* inner) {
  auto* s = new DeadlineStream{};
  s->inner = inner;
  s->vtable.type = kDeadlineStreamType;
  s->vtable.destroy = Destroy;
  s->vtable.failed = Failed;
  s->vtable.close = Close;
  s->vtable.flush = Flush;
  s->vtable.writev = Writev;
  s->vtable.readv = Readv;
  s->vtable.setsockopt = SetSockOpt;
  s->vtable.get_base_stream = BaseStream;
  s->vtable.check_closed = CheckClosed;
  s->vtable.timed_out = TimedOut;
  s->vtable.should_retry = ShouldRetry;
  // The library polls the root stream (the socket), found through
  // get_base_stream, never this one.
  s->vtable.poll = nullptr;
  return &s->vtable;
}

// The initiator: the library's transport with the connect time-out cut to
// the deadline, wrapped. user_data is the client, as the library's own
// initiator wants it.
mongoc_stream_t* Initiate(const mongoc_uri_t* uri, const mongoc_host_list_t* host, void* user_data,
                          bson_error_t* error) {
  std::unique_ptr<mongoc_uri_t, void (*)(mongoc_uri_t*)> bounded(nullptr, mongoc_uri_destroy);
  if (std::optional<int32_t> left = LeftMs()) {
    const int32_t configured = mongoc_uri_get_option_as_int32(uri, MONGOC_URI_CONNECTTIMEOUTMS,
                                                              MONGOC_DEFAULT_CONNECTTIMEOUTMS);
    // The library reads 0 as "at once"; a connection is always given a
    // millisecond.
    const int32_t cut = std::max<int32_t>(*left, 1);
    if (configured <= 0 || cut < configured) {
      bounded.reset(mongoc_uri_copy(uri));
      mongoc_uri_set_option_as_int32(bounded.get(), MONGOC_URI_CONNECTTIMEOUTMS, cut);
      uri = bounded.get();
    }
  }
  mongoc_stream_t* inner = mongoc_client_default_stream_initiator(uri, host, user_data, error);
  return inner == nullptr ? nullptr : Wrap(inner);
}

}  // namespace

void UseDeadlineTransport(mongoc_client_t* client) {
  mongoc_client_set_stream_initiator(client, Initiate, client);
}

RoundTrip::RoundTrip(const base::Context& ctx) : outer_(t_deadline) {
  if (std::optional<Clock::time_point> d = ctx.Deadline()) {
    t_deadline = outer_ ? std::min(*outer_, *d) : *d;
  }
}

RoundTrip::~RoundTrip() { t_deadline = outer_; }

}  // namespace norq::persistent::internal::driver::mongo
