#include "testing_standin.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "httpclient/client.h"

namespace norq::cloud::testing {

namespace {

const char* kHTTPSHosts[] = {
    "sts.eu-west-1.amazonaws.com",
    "secretsmanager.eu-west-1.amazonaws.com",
    "portal.sso.eu-west-1.amazonaws.com",
    "kinesis.eu-west-1.amazonaws.com",
    "login.microsoftonline.com",
    "norq-test.vault.azure.net",
    "norq-foreign.vault.azure.net",
    "norq-tenant2.vault.azure.net",
    "oauth2.googleapis.com",
    "sts.googleapis.com",
    "iamcredentials.googleapis.com",
    "secretmanager.googleapis.com",
    "secretmanager.europe-west1.rep.googleapis.com",
};
const char* kHTTPHosts[] = {"169.254.169.254", "metadata.google.internal"};

}  // namespace

CloudStandIn::CloudStandIn(const std::string& google_token_life) {
  const std::string bin = NORQ_CLOUDSTANDIN_BIN;
  if (bin.empty() || !std::filesystem::exists(bin)) return;
  char tmpl[] = "/tmp/norq-cloudstandin-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return;
  dir_ = tmpl;
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    execl(bin.c_str(), bin.c_str(), "-dir", dir_.c_str(), "-google-token-life",
          google_token_life.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails: _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
  }
  close(in[0]);
  // If the parent kept this write end open, fgets would never see end of file after the child
  // died.
  close(out[1]);
  stdin_fd_ = in[1];
  FILE* f = fdopen(out[0], "r");
  char line[128] = {0};
  if (f && fgets(line, sizeof line, f) &&
      std::sscanf(line, "READY %d %d", &https_port_, &http_port_) == 2) {
    httpclient::TestTransport t;
    t.ca_file = File("ca.pem");
    for (const char* h : kHTTPSHosts)
      t.connect_to[std::string(h) + ":443"] = "127.0.0.1:" + std::to_string(https_port_);
    for (const char* h : kHTTPHosts)
      t.connect_to[std::string(h) + ":80"] = "127.0.0.1:" + std::to_string(http_port_);
    httpclient::SetTestTransport(t);
  } else {
    // sscanf may already have stored the first number, as with "READY 40001 x", and Ok() would
    // then report true.
    https_port_ = 0;
  }
  if (f) fclose(f);
}

CloudStandIn::~CloudStandIn() {
  httpclient::SetTestTransport(std::nullopt);
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

int CloudStandIn::Count(const std::string& kind) const {
  httpclient::Client c;
  httpclient::Response resp;
  if (c.Do(base::Background(), {"GET", "https://oauth2.googleapis.com/_standin/counts", {}, ""},
           &resp))
    return -1;
  // Each line is a kind, a space and a number: "ya29.imp 2" yields 2. An unlisted kind yields 0, a
  // failed request -1.
  size_t at = 0;
  while (at < resp.body.size()) {
    size_t nl = resp.body.find('\n', at);
    std::string line = resp.body.substr(at, nl - at);
    size_t sp = line.rfind(' ');
    if (sp != std::string::npos && line.substr(0, sp) == kind)
      return std::atoi(line.c_str() + sp + 1);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return 0;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  const char* old = std::getenv(name);
  // Keeps a variable that was set but empty apart from one that was unset, so the destructor
  // restores either state.
  had_ = old != nullptr;
  if (had_) old_ = old;
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace norq::cloud::testing
