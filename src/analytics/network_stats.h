// NetworkStats and Latency: the connection, byte and latency figures of an
// analytics record.
//
// The singular ClosedConnection with the plural JSON key
// "closed_connections" is kept on purpose: the document key and the CSV
// header follow the field name, the JSON key and the SQL column the tag.
//
// Thread-safety: plain values, except that other threads may add to the
// four NetworkStats counters with atomic additions while Flush runs; Flush
// takes each with one atomic exchange.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reflect/describe.h"

namespace norq::analytics {

struct NetworkStats {
  int64_t OpenConnections = 0;
  int64_t ClosedConnection = 0;
  int64_t BytesIn = 0;
  int64_t BytesOut = 0;

  // A copy of the four counters, which are left at zero; an increment made
  // meanwhile lands either in the copy or in the counters.
  NetworkStats Flush();

  std::vector<std::string> GetFieldNames() const;
  std::vector<std::string> GetLineValues() const;
};
NORQ_RECORD(NetworkStats, "analytics", (OpenConnections, R"(json:"open_connections")"),
            (ClosedConnection, R"(json:"closed_connections")"), (BytesIn, R"(json:"bytes_in")"),
            (BytesOut, R"(json:"bytes_out")"));
NORQ_RECORD_EXTERN(NetworkStats)

struct Latency {
  int64_t Total = 0;
  int64_t Upstream = 0;
  int64_t Gateway = 0;

  std::vector<std::string> GetFieldNames() const;
  std::vector<std::string> GetLineValues() const;
};
NORQ_RECORD(Latency, "analytics", (Total, R"(json:"total")"), (Upstream, R"(json:"upstream")"),
            (Gateway, R"(json:"gateway")"));
NORQ_RECORD_EXTERN(Latency)

}  // namespace norq::analytics
