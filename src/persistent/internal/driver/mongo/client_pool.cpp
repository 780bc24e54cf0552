#include "persistent/internal/driver/mongo/client_pool.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "base/stdlog.h"
#include "runtime/blocking_region.h"
#include "runtime/park.h"

namespace norq::persistent::internal::driver::mongo {

ClientPool::Lease::~Lease() {
  if (client_ != nullptr) mongoc_client_pool_push(pool_->pool_, client_);
}

ClientPool::Lease& ClientPool::Lease::operator=(Lease&& o) noexcept {
  if (this != &o) {
    if (client_ != nullptr) mongoc_client_pool_push(pool_->pool_, client_);
    pool_ = o.pool_;
    client_ = o.client_;
    o.client_ = nullptr;
  }
  return *this;
}

namespace {

// libmongoc's own log lines go to the plain logger, warnings and worse
// only: its informational and debug lines would flood standard error with
// every monitor heartbeat while a server is away.
void LogHandler(mongoc_log_level_t level, const char* domain, const char* message, void*) {
  if (level > MONGOC_LOG_LEVEL_WARNING) return;
  base::StdLog().Print(std::string("mongoc: ") + domain + ": " + message);
}

// The pool's own server-selection time-out: how late past its deadline a
// request may find out that no server came.
constexpr std::chrono::milliseconds kSelectionSlice(250);

std::atomic<int64_t> opened{0};
std::atomic<int64_t> alive{0};

}  // namespace

int64_t ClientPool::Opened() { return opened.load(); }
int64_t ClientPool::Alive() { return alive.load(); }

base::Error ClientPool::Open(const ClientSettings& settings, std::shared_ptr<ClientPool>* out) {
  static std::once_flag init;
  std::call_once(init, [] {
    mongoc_log_set_handler(LogHandler, nullptr);
    mongoc_init();
  });
  const std::chrono::milliseconds selection(mongoc_uri_get_option_as_int32(
      settings.uri.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS, 30000));
  std::unique_ptr<mongoc_uri_t, void (*)(mongoc_uri_t*)> sliced(mongoc_uri_copy(settings.uri.get()),
                                                                mongoc_uri_destroy);
  mongoc_uri_set_option_as_int32(sliced.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS,
                                 int32_t(std::min(selection, kSelectionSlice).count()));
  bson_error_t error;
  mongoc_client_pool_t* raw = mongoc_client_pool_new_with_error(sliced.get(), &error);
  if (raw == nullptr) return base::New(error.message);
  std::shared_ptr<ClientPool> pool(new ClientPool());
  pool->pool_ = raw;
  pool->selection_timeout_ = selection;
  opened.fetch_add(1);
  alive.fetch_add(1);
  mongoc_client_pool_set_error_api(raw, MONGOC_ERROR_API_VERSION_2);
  if (settings.tls) {
    mongoc_ssl_opt_t ssl = *mongoc_ssl_opt_get_default();
    ssl.ca_file = settings.ca_file.empty() ? nullptr : settings.ca_file.c_str();
    ssl.pem_file = settings.pem_file.empty() ? nullptr : settings.pem_file.c_str();
    ssl.weak_cert_validation = settings.weak_cert_validation;
    ssl.allow_invalid_hostname = settings.allow_invalid_hostname;
    mongoc_client_pool_set_ssl_opts(raw, &ssl);
  }
  *out = std::move(pool);
  return {};
}

ClientPool::~ClientPool() {
  {
    // Destroying a pool ends its sessions on the server: a network wait.
    runtime::BlockingRegion wait;
    mongoc_client_pool_destroy(pool_);
  }
  alive.fetch_sub(1);
}

base::Error ClientPool::Take(const base::Context& ctx, Lease* out) {
  if (closed_) return base::New("client is disconnected");
  mongoc_client_t* c = mongoc_client_pool_try_pop(pool_);
  if (c == nullptr) {
    const std::optional<base::Context::Clock::time_point> deadline = ctx.Deadline();
    if (!deadline) {
      runtime::BlockingRegion wait;
      c = mongoc_client_pool_pop(pool_);
    } else {
      // The library's wait for a client has no end of its own: the pool is
      // asked again at short intervals, the caller's task parked between.
      auto pause = std::chrono::milliseconds(1);
      while ((c = mongoc_client_pool_try_pop(pool_)) == nullptr) {
        if (Ended(ctx)) return EndedError(ctx);
        runtime::SleepUntil(std::min(base::Context::Clock::now() + pause, *deadline));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
      }
    }
  }
  UseDeadlineTransport(c);
  *out = Lease(this, c);
  return {};
}

bool ClientPool::SelectAgain(const base::Context& ctx, const bson_error_t& error,
                             std::chrono::steady_clock::time_point start) const {
  return error.domain == MONGOC_ERROR_SERVER_SELECTION &&
         error.code == MONGOC_ERROR_SERVER_SELECTION_FAILURE && !Ended(ctx) &&
         std::chrono::steady_clock::now() - start < selection_timeout_;
}

}  // namespace norq::persistent::internal::driver::mongo
