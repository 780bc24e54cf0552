/*
 * Builds connectors whose connections share one immutable Config by pointer, so a connection may
 * outlive its connector. The form taking a data source name parses it first and leaves out
 * untouched when that fails.
 */
#include "sql/mysql/connector.h"

#include <mysql.h>

#include <mutex>

#include "sql/mysql/conn.h"

namespace norq::sql::mysql {
namespace {

class MyConnector final : public driver::Connector {
 public:
  explicit MyConnector(Config cfg) : cfg_(std::make_shared<const Config>(std::move(cfg))) {
    // mysql_library_init is not thread-safe; mysql_init calls it lazily.
    static std::once_flag once;
    // Finishes before a connector can open a connection; a constructor running at the same time
    // waits here.
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
  }
  std::string_view DriverName() const override { return kDriverName; }
  base::Error Connect(const base::Context& ctx, std::unique_ptr<driver::Conn>* out) override {
    return MyConn::Connect(ctx, cfg_, out);
  }

 private:
  const std::shared_ptr<const Config> cfg_;
};

}  // namespace

std::shared_ptr<driver::Connector> NewConnector(Config cfg) {
  return std::make_shared<MyConnector>(std::move(cfg));
}

base::Error NewConnector(std::string_view dsn, std::shared_ptr<driver::Connector>* out) {
  Config cfg;
  if (base::Error err = ParseDSN(dsn, &cfg)) return err;
  *out = NewConnector(std::move(cfg));
  return {};
}

}  // namespace norq::sql::mysql
