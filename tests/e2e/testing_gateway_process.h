// GatewayProcess: the Go gateway stand-in (tools/rpc/gateway), or another
// Go tool of tools/rpc, run as a child process, its standard output read
// line by line. A test either runs
// it to the end (RunGateway) or keeps it running, to hold a connection
// open, until the object goes and kills it.
//
// Thread-safety: one test thread owns each object.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace norq::e2e {

// False when go was missing at build time, so the stand-in does not exist.
bool HaveGateway();

// The text tests print when they skip for want of the stand-in.
inline constexpr char kNoGateway[] = "go is not installed: no Go gateway stand-in was built";

// False when go was missing at build time, so the burst load tool
// (tools/rpc/burst) does not exist either.
bool HaveBurstTool();

// The misbehaving-gateway tool (tools/rpc/flood), for GatewayProcess;
// HaveFloodTool is false when go was missing at build time.
bool HaveFloodTool();
const char* FloodTool();

class GatewayProcess {
 public:
  // Starts the stand-in with args.
  explicit GatewayProcess(const std::vector<std::string>& args);
  // Starts the Go tool at program with args.
  GatewayProcess(const char* program, const std::vector<std::string>& args);
  ~GatewayProcess();
  GatewayProcess(const GatewayProcess&) = delete;
  GatewayProcess& operator=(const GatewayProcess&) = delete;

  // The next line of output; "" when the stand-in ends or timeout passes
  // first.
  std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Reads the rest of the output and waits for the end; returns the exit
  // status (-1 for a signal).
  int Wait();

  // Every line read so far.
  const std::vector<std::string>& Lines() const { return lines_; }

  // Ends the stand-in at once; its connection closes with it.
  void Kill();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
};

struct GatewayRun {
  int status = -1;
  // The output lines after the first ("local <address>").
  std::vector<std::string> lines;
  // The connection's own address, from the first line.
  std::string local;
};

// Runs the stand-in to its end.
GatewayRun RunGateway(const std::vector<std::string>& args);

// Runs the burst load tool to its end: its exit status and every line.
GatewayRun RunBurstTool(const std::vector<std::string>& args);

}  // namespace norq::e2e
