/*
 * Runs a Go tool as a child process whose standard output arrives through a pipe. ReadLine moves
 * bytes from the pipe into pending_ and finished lines into lines_, and Wait drives ReadLine until
 * the output ends, then collects the exit status. An out_ of -1 means there is nothing more to
 * read, and a pid_ of -1 means there is no child left to signal or reap; the methods rely on both
 * to be callable in any state.
 */
#include "testing_gateway_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

constexpr char kLocalPrefix[] = "local ";
constexpr std::chrono::seconds kLongestRun{60};
constexpr std::chrono::seconds kStartWait{30};

}  // namespace

bool HaveGateway() {
  return NORQ_RPC_GATEWAY_BIN[0] != '\0' && access(NORQ_RPC_GATEWAY_BIN, X_OK) == 0;
}

bool HaveBurstTool() {
  return NORQ_RPC_BURST_BIN[0] != '\0' && access(NORQ_RPC_BURST_BIN, X_OK) == 0;
}

bool HaveFloodTool() {
  return NORQ_RPC_FLOOD_BIN[0] != '\0' && access(NORQ_RPC_FLOOD_BIN, X_OK) == 0;
}

const char* FloodTool() { return NORQ_RPC_FLOOD_BIN; }

GatewayProcess::GatewayProcess(const std::vector<std::string>& args)
    : GatewayProcess(NORQ_RPC_GATEWAY_BIN, args) {}

GatewayProcess::GatewayProcess(const char* program, const std::vector<std::string>& args) {
  // A server started just before may still be starting (a sanitizer build
  // takes seconds under load); the stand-ins dial once.
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    // Only a loopback address following "-addr" is waited for; with any other arguments the tool
    // starts straight away.
    const std::string prefix = "127.0.0.1:";
    if (args[i] != "-addr" || args[i + 1].rfind(prefix, 0) != 0) continue;
    const int port = std::atoi(args[i + 1].c_str() + prefix.size());
    if (port > 0 && port < 65536) WaitListening(uint16_t(port), kStartWait);
  }
  int fds[2];
  // Close-on-exec keeps the pipe out of other children of the test.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // The argument array is built before the fork, so the child has nothing to allocate and only
  // calls dup2, execv and _exit.
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // The copy made by dup2 does not inherit close-on-exec, so standard output survives execv
    // while both original pipe ends close.
    dup2(fds[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  out_ = fds[0];
}

GatewayProcess::~GatewayProcess() {
  Kill();
  if (out_ >= 0) close(out_);
}

std::string GatewayProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Buffered lines are handed out before the deadline or the pipe is looked at, so lines that
    // arrived together are still returned after the output has ended. Text without a newline stays
    // in pending_ for Wait to pick up.
    const std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      lines_.push_back(line);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (out_ < 0 || left.count() <= 0) return "";
    pollfd p{out_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the deadline decides whether to
    // go on.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) {
      close(out_);
      out_ = -1;
      continue;
    }
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

int GatewayProcess::Wait() {
  // The stand-in bounds each of its own waits; this only keeps a hung one
  // from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + kLongestRun;
  while (out_ >= 0 && std::chrono::steady_clock::now() < deadline) {
    ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()));
  }
  // The pipe is still open only when the deadline passed. Kill then resets pid_, so the result is
  // -1, as it is for a second call to Wait.
  if (out_ >= 0) Kill();
  if (!pending_.empty()) lines_.push_back(std::move(pending_));
  pending_.clear();
  if (pid_ <= 0) return -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void GatewayProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Resetting pid_ keeps a later Kill, or the destructor, from signalling a process id that has
  // already been reaped and may belong to another process.
  pid_ = -1;
}

GatewayRun RunGateway(const std::vector<std::string>& args) {
  GatewayProcess gateway(args);
  GatewayRun run;
  run.status = gateway.Wait();
  for (const std::string& line : gateway.Lines()) {
    if (run.local.empty() && line.rfind(kLocalPrefix, 0) == 0)
      run.local = line.substr(sizeof kLocalPrefix - 1);
    else
      run.lines.push_back(line);
  }
  return run;
}

GatewayRun RunBurstTool(const std::vector<std::string>& args) {
  GatewayProcess tool(NORQ_RPC_BURST_BIN, args);
  GatewayRun run;
  run.status = tool.Wait();
  run.lines = tool.Lines();
  return run;
}

}  // namespace norq::e2e
