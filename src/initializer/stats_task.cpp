/*
 * Moves the RPC server's counters into the log once a second and restarts them from zero, so each
 * line covers roughly the time since the previous pass.
 */
#include "initializer/stats_task.h"

#include <chrono>
#include <string>
#include <thread>

#include "encoding/json/encode.h"
#include "initializer/log.h"

namespace norq::initializer {

void LogStatsPass(quobe::server::Server& server, quobe::transport::CustomListener& listener,
                  int64_t max_connections) {
  const int64_t rejected = listener.TakeRejectedConnections();
  // Logged as a warning, so refusals show even when the debug line below does not.
  if (rejected > 0) log.Warnf(kRejectedConnections, rejected, max_connections);
  std::string text;
  // A marshalling error does not end the pass: the counters are still reset.
  if (const base::Error err = encoding::json::Marshal(server.Stats.Snapshot(), &text))
    log.Errorf(kCannotMarshalStats, err);
  log.Debug(kStatsPrefix + text);
  server.Stats.Reset();
}

void StartStatsTask(quobe::server::Server& server,
                    std::shared_ptr<quobe::transport::CustomListener> listener,
                    int64_t max_connections) {
  // The thread owns a share of the listener but only refers to the server, which the caller keeps
  // alive.
  std::thread([&server, listener = std::move(listener), max_connections] {
    for (;;) {
      LogStatsPass(server, *listener, max_connections);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }).detach();
}

}  // namespace norq::initializer
