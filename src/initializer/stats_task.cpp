#include "initializer/stats_task.h"

#include <chrono>
#include <string>
#include <thread>

#include "encoding/json/encode.h"
#include "logger/logger.h"
#include "reflect/reflect.h"

namespace norq::initializer {
namespace {

logger::Logger& log = logger::GetLogger();

// The JSON shape of the server's counters, keyed by the Go field names.
struct RPCStats {
  uint64_t RPCCalls = 0;
  uint64_t RPCTime = 0;
  uint64_t BytesWritten = 0;
  uint64_t BytesRead = 0;
  uint64_t ReadCalls = 0;
  uint64_t ReadErrors = 0;
  uint64_t WriteCalls = 0;
  uint64_t WriteErrors = 0;
  uint64_t DialCalls = 0;
  uint64_t DialErrors = 0;
  uint64_t AcceptCalls = 0;
  uint64_t AcceptErrors = 0;
  reflect::Map<std::string, uint64_t> FuncCallStats;
};
NORQ_RECORD(RPCStats, "initializer", (RPCCalls, ""), (RPCTime, ""), (BytesWritten, ""),
            (BytesRead, ""), (ReadCalls, ""), (ReadErrors, ""), (WriteCalls, ""),
            (WriteErrors, ""), (DialCalls, ""), (DialErrors, ""), (AcceptCalls, ""),
            (AcceptErrors, ""), (FuncCallStats, ""));

RPCStats FromSnapshot(const quobe::ConnStatsSnapshot& s) {
  RPCStats out{s.RPCCalls,    s.RPCTime,    s.BytesWritten, s.BytesRead, s.ReadCalls,
               s.ReadErrors,  s.WriteCalls, s.WriteErrors,  s.DialCalls, s.DialErrors,
               s.AcceptCalls, s.AcceptErrors, {}};
  // The server's map always exists, so a quiet second shows {} and not null.
  out.FuncCallStats.MakeEmpty();
  for (const auto& [name, count] : s.FuncCallStats) out.FuncCallStats[name] = count;
  return out;
}

}  // namespace

void LogStatsPass(quobe::Server& server, quobe::CustomListener& listener,
                  int64_t max_connections) {
  const int64_t rejected = listener.TakeRejectedConnections();
  if (rejected > 0) log.Warnf(kRejectedConnections, rejected, max_connections);
  std::string text;
  if (const base::Error err = encoding::json::Marshal(FromSnapshot(server.Stats.Snapshot()), &text))
    log.Errorf(kCannotMarshalStats, err);
  log.Debug(kStatsPrefix + text);
  server.Stats.Reset();
}

void StartStatsTask(quobe::Server& server, std::shared_ptr<quobe::CustomListener> listener,
                    int64_t max_connections) {
  std::thread([&server, listener = std::move(listener), max_connections] {
    for (;;) {
      LogStatsPass(server, *listener, max_connections);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }).detach();
}

}  // namespace norq::initializer
