#include "persistent/internal/driver/mongo/client_pool.h"

#include <mutex>

#include "base/blocking_region.h"
#include "base/stdlog.h"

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

}  // namespace

base::Error ClientPool::Open(const ClientSettings& settings, std::shared_ptr<ClientPool>* out) {
  static std::once_flag init;
  std::call_once(init, [] {
    mongoc_log_set_handler(LogHandler, nullptr);
    mongoc_init();
  });
  bson_error_t error;
  mongoc_client_pool_t* raw = mongoc_client_pool_new_with_error(settings.uri.get(), &error);
  if (raw == nullptr) return base::New(error.message);
  std::shared_ptr<ClientPool> pool(new ClientPool());
  pool->pool_ = raw;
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
  // Destroying a pool ends its sessions on the server: a network wait.
  base::BlockingRegion wait;
  mongoc_client_pool_destroy(pool_);
}

base::Error ClientPool::Take(Lease* out) {
  if (closed_) return base::New("client is disconnected");
  mongoc_client_t* c = mongoc_client_pool_try_pop(pool_);
  if (c == nullptr) {
    base::BlockingRegion wait;
    c = mongoc_client_pool_pop(pool_);
  }
  *out = Lease(this, c);
  return {};
}

}  // namespace norq::persistent::internal::driver::mongo
