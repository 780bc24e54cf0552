/*
 * Runs a configured shell command and reads credentials from what it prints. Run spawns the shell,
 * drains its output through a pipe under a deadline and reaps it. It returns an error for a failed
 * start, a time-out or an ended context, while a non-zero exit comes back in status. Retrieve
 * checks that status before it lets the output be parsed.
 */
#include "cloud/aws/process_credentials.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base/errno_text.h"
#include "base/gofmt.h"
#include "encoding/json/document.h"
#include "runtime/blocking_region.h"

// POSIX has programs declare this themselves; through it the command inherits the whole
// environment.
extern char** environ;

namespace norq::cloud::aws {

namespace {

using encoding::json::Document;

constexpr char kSource[] = "ProcessProvider";
// A credential document is a few hundred bytes; anything past this is not one.
constexpr size_t kMaxOutput = 64 * 1024;

// Runs the command, collecting its standard output until it exits, the
// time-out passes or the context ends.
base::Error Run(const base::Context& ctx, const std::string& command, base::Duration timeout,
                std::string* output, int* status) {
  int fds[2];
  // O_CLOEXEC keeps both ends out of processes that other threads start meanwhile; a stray copy of
  // the write end would hold off end of file. The command's descriptor 1, made by dup2 below,
  // stays open.
  if (pipe2(fds, O_CLOEXEC) != 0)
    return base::Errorf("%s: pipe: %s", kSource, base::ErrnoText(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A command that reads its input gets end of file at once instead of waiting on this process's
  // standard input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that a time-out also ends what the shell started.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered by the child's own pid, which the kill(-pid) below relies
  // on.
  posix_spawnattr_setpgroup(&attr, 0);
  std::string sh = "/bin/sh", dash_c = "-c", cmd = command;
  char* argv[] = {sh.data(), dash_c.data(), cmd.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent must drop its write end, or read would never report end of file once the command is
  // done.
  close(fds[1]);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    close(fds[0]);
    return base::Errorf("%s: cannot run credential_process: %s", kSource, base::ErrnoText(rc));
  }
  auto deadline = base::AddSaturating(base::Context::Clock::now(), timeout);
  // The earlier limit wins: a context with 10 seconds left cuts a one-minute timeout to 10
  // seconds.
  if (auto d = ctx.Deadline(); d && *d < deadline) deadline = *d;
  base::Error failure;
  {
    runtime::BlockingRegion region;
    char buf[4096];
    for (;;) {
      if (ctx.IsDone()) {
        failure = base::Errorf("%s: credential_process: %w", kSource, ctx.Err());
        break;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                        base::Context::Clock::now())
                      .count();
      if (left <= 0) {
        failure = base::Errorf("%s: credential_process timed out after %v", kSource, timeout);
        break;
      }
      pollfd p{fds[0], POLLIN, 0};
      // Waiting in slices of at most 100 ms lets the loop notice a cancelled context even while
      // the command prints nothing.
      int n = poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) continue;
      ssize_t got = read(fds[0], buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      // Zero is end of file, which comes only when the last holder of the write end closes it; a
      // background child can hold it longer than the shell does.
      if (got <= 0) break;
      // Past the limit the output is still read but dropped, so that the command does not block on
      // a full pipe. The size is tested before the append, so at most 65535 + 4096 bytes are kept.
      if (output->size() < kMaxOutput) output->append(buf, static_cast<size_t>(got));
    }
  }
  close(fds[0]);
  // Must come before waitpid, which would otherwise wait for the command to end by itself, and
  // which frees the pid for reuse.
  if (failure) kill(-pid, SIGKILL);
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
  return failure;
}

}  // namespace

ProcessCredentialsProvider::ProcessCredentialsProvider(std::string command, base::Duration timeout)
    : command_(std::move(command)), timeout_(timeout) {}

base::Error ProcessCredentialsProvider::Retrieve(const base::Context& ctx, Credentials* out) {
  std::string output;
  int status = 0;
  if (auto err = Run(ctx, command_, timeout_, &output, &status)) return err;
  // A command ended by a signal has no exit code and is reported as status -1.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return base::Errorf("%s: credential_process exited abnormally (status %d)", kSource,
                        WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return ParseProcessCredentials(output, out);
}

base::Error ParseProcessCredentials(const std::string& output, Credentials* out) {
  Document doc;
  if (Document::Parse(output, &doc) || doc.type() != Document::Type::kObject) {
    // The parse error would quote the output, and with it the secret key.
    return base::Errorf("%s: credential_process printed no JSON object", kSource);
  }
  const Document* version = doc.ObjectMember("Version");
  // The type check refuses the string "1"; the version has to be a JSON number.
  if (!version || version->type() != Document::Type::kNumber || version->Text() != "1") {
    return base::Errorf("%s: credential_process document must have Version 1", kSource);
  }
  Credentials c;
  c.AccessKeyID = doc.StringMember("AccessKeyId");
  c.SecretAccessKey = doc.StringMember("SecretAccessKey");
  c.SessionToken = doc.StringMember("SessionToken");
  c.Source = kSource;
  if (c.AccessKeyID.empty()) return base::Errorf("%s: missing AccessKeyId", kSource);
  if (c.SecretAccessKey.empty()) return base::Errorf("%s: missing SecretAccessKey", kSource);
  std::string expiration = doc.StringMember("Expiration");
  if (!expiration.empty()) {
    c.CanExpire = true;
    if (auto err = base::ParseRFC3339(expiration, &c.Expires)) {
      return base::Errorf("%s: invalid Expiration: %w", kSource, err);
    }
  }
  *out = c;
  return base::Error();
}

}  // namespace norq::cloud::aws
