/*
 * Opens PostgreSQL connections through libpq's asynchronous connect calls. Connect starts an
 * attempt, then alternates between waiting on the socket and polling libpq until the handshake
 * succeeds, fails or runs out of time. Only then does a PgConn take the PGconn over, and the date
 * style is settled on it before the caller receives it. The connector itself holds just a constant
 * connection string, so Connect calls share no changing state.
 */
#include "sql/postgres/connector.h"

#include <libpq-fe.h>

#include <cstring>

#include "runtime/blocking_region.h"
#include "sql/postgres/conn.h"
#include "sql/postgres/pg_error.h"
#include "sql/socket_wait.h"

namespace norq::sql::postgres {
namespace {

// The longest a connection attempt may take when the caller's context has
// no deadline of its own.
constexpr auto kConnectLimit = std::chrono::seconds(30);

class PgConnector final : public driver::Connector {
 public:
  explicit PgConnector(std::string dsn) : dsn_(std::move(dsn)) {}

  std::string_view DriverName() const override { return kDriverName; }

  base::Error Connect(const base::Context& ctx, std::unique_ptr<driver::Conn>* out) override {
    if (ctx.IsDone()) return ctx.Err();
    // The connection string is expanded in place of dbname; the keywords
    // after it override what it says.
    const char* keys[] = {"dbname", "client_encoding", nullptr};
    const char* values[] = {dsn_.c_str(), "UTF8", nullptr};
    PGconn* c;
    {
      runtime::BlockingRegion region;
      c = PQconnectStartParams(keys, values, 1);
    }
    if (c == nullptr) return base::New("postgres: out of memory");
    // Every failure before PgConn takes over must leave through here, or the PGconn leaks. The
    // message is a string of its own, because PQfinish frees libpq's error text.
    auto fail = [&](std::string msg) {
      runtime::BlockingRegion region;
      PQfinish(c);
      return base::New(std::move(msg));
    };
    if (PQstatus(c) == CONNECTION_BAD) return fail(TrimmedMessage(PQerrorMessage(c)));
    auto until = SocketWaiter::Clock::now() + kConnectLimit;
    SocketWaiter waiter;
    // libpq asks callers to begin as if the last poll had wanted to write.
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    while (st != PGRES_POLLING_OK) {
      if (st == PGRES_POLLING_FAILED) return fail(TrimmedMessage(PQerrorMessage(c)));
      // The socket is asked for each round, since libpq may switch sockets between polls.
      auto o = waiter.Wait(ctx, PQsocket(c), st == PGRES_POLLING_WRITING, until);
      if (o == SocketWaiter::Outcome::kContextDone) {
        base::Error err = ctx.Err();
        fail("");
        return err;
      }
      if (o == SocketWaiter::Outcome::kTimedOut) return fail("postgres: connecting timed out");
      if (o == SocketWaiter::Outcome::kFailed)
        return fail("postgres: waiting for the server failed");
      runtime::BlockingRegion region;
      st = PQconnectPoll(c);
    }
    // conn owns c from here on; calling fail after this would finish it twice.
    auto conn = std::make_unique<PgConn>(c);
    // Timestamps are read in ISO form whatever the server's default style.
    const char* style = PQparameterStatus(c, "DateStyle");
    if (style == nullptr || std::strncmp(style, "ISO", 3) != 0) {
      if (base::Error err = conn->Exec(ctx, "SET DateStyle TO ISO", {}, nullptr)) return err;
    }
    *out = std::move(conn);
    return {};
  }

 private:
  const std::string dsn_;
};

}  // namespace

std::shared_ptr<driver::Connector> NewConnector(std::string dsn) {
  return std::make_shared<PgConnector>(std::move(dsn));
}

}  // namespace norq::sql::postgres
