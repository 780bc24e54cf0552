// The Go gateway stand-in of the library's tests (tools/rpc/gobpeer, on
// Go's own encoding/gob and compress/flate), run against a local port.
//
// Thread-safety: call from a test thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace norq::quobe::server::testing {

inline bool GoInstalled() { return std::system("command -v go >/dev/null 2>&1") == 0; }

// Runs the peer against 127.0.0.1:port with the preamble identifier
// ("-" for none) and compression, and returns what it printed. With big it
// also calls ".Big".
inline std::string RunGoPeer(uint16_t port, const std::string& preamble, bool compressed,
                             bool big = false) {
  const std::string cmd =
      "cd " NORQ_SOURCE_DIR
      "/tools && GO111MODULE=on GOPROXY=off GOFLAGS=-mod=mod go run ./rpc/gobpeer 127.0.0.1:" +
      std::to_string(port) + " " + preamble + " " + (compressed ? "1" : "0") + (big ? " big" : "") +
      " 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace norq::quobe::server::testing
