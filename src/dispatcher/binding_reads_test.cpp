// How often one call reads the caller's binding, counted where Redis sees
// it: a MONITOR connection lists every command the server runs, and a read
// of a marker key before and after the call brackets that call's commands.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dispatcher/client_auth.h"
#include "dispatcher/testing_fixture_test.h"
#include "internal/storage/temporal/storage_manager.h"
#include "models/rpc_requests.h"
#include "storage/storage.h"

namespace norq::dispatcher {
namespace {

using testing::Answer;
using ::testing::SizeIs;

// A MONITOR connection to the test Redis; reads wait at most 5 seconds.
class Monitor {
 public:
  // Splits addr at its last colon, so "host:6379" gives the host and port 6379; inet_pton takes a
  // numeric IPv4 address only, not a host name. Each early return leaves ok_ false, which SetUp
  // turns into a test failure.
  explicit Monitor(const std::string& addr) {
    const size_t colon = addr.rfind(':');
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(std::stoi(addr.substr(colon + 1))));
    if (inet_pton(AF_INET, addr.substr(0, colon).c_str(), &sa.sin_addr) != 1) return;
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return;
    const std::string cmd = "MONITOR\r\n";
    if (::write(fd_, cmd.data(), cmd.size()) != ssize_t(cmd.size())) return;
    ok_ = Line() == "+OK";
  }
  ~Monitor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  bool ok() const { return ok_; }

  // The next line the server sent; empty on a time-out.
  std::string Line() {
    // Looks in buf_ before reading, since one read may bring several lines or only part of one.
    // With "+OK\r\n+17" in buf_ the call returns "+OK" and leaves "+17", to be completed by a
    // later read.
    while (true) {
      const size_t nl = buf_.find("\r\n");
      if (nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 2);
        return line;
      }
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      // Zero is a closed connection and a negative count an error or the time-out; all give the
      // same empty line, and a partial line stays in buf_.
      if (n <= 0) return "";
      buf_.append(chunk, size_t(n));
    }
  }

  // The lines up to the one holding marker; false when it never came.
  bool Until(const std::string& marker, std::vector<std::string>* lines) {
    lines->clear();
    // The bound keeps a server busy with other clients from holding the test here without end. The
    // marker's own line is consumed but not stored.
    for (int i = 0; i < 100000; ++i) {
      std::string line = Line();
      if (line.empty()) return false;
      if (line.find(marker) != std::string::npos) return true;
      lines->push_back(std::move(line));
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::string buf_;
};

class BindingReadsTest : public testing::FunctionTableTest {
 protected:
  void SetUp() override {
    FunctionTableTest::SetUp();
    // A skip or fatal failure in the base SetUp ends only that function, so it has to be looked at
    // here before the rest of the set-up goes on.
    if (IsSkipped() || HasFatalFailure()) return;
    monitor_ = std::make_unique<Monitor>(std::getenv("NORQ_TEST_REDIS_ADDR"));
    ASSERT_TRUE(monitor_->ok());
  }

  // The commands Redis ran on client's binding during one call of name.
  std::vector<std::string> BindingCommands(const std::string& client, const std::string& name,
                                           reflect::Dynamic request, Answer* answer) {
    const std::string before = Unique("marker-before-" + name);
    const std::string after = Unique("marker-after-" + name);
    std::string ignored;
    storage::Store->GetKey(before, &ignored);
    std::vector<std::string> lines;
    // Discards whatever ran before this call and leaves the stream just past the first marker. The
    // second Until then collects what ran in between.
    EXPECT_TRUE(monitor_->Until(before, &lines)) << name;
    *answer = Call(client, name, std::move(request));
    storage::Store->GetKey(after, &ignored);
    EXPECT_TRUE(monitor_->Until(after, &lines)) << name;
    // MONITOR prints each argument in double quotes, so the closing quote makes the whole key
    // match: a longer key that merely starts with this client's identifier is not counted.
    const std::string binding = "\"vorl-kesp-sessions." + client + "\"";
    std::vector<std::string> on_binding;
    for (std::string& line : lines) {
      if (line.find(binding) != std::string::npos) on_binding.push_back(std::move(line));
    }
    return on_binding;
  }

  std::unique_ptr<Monitor> monitor_;
};

TEST_F(BindingReadsTest, EveryFunctionReadsTheBindingOnce) {
  const std::string client = Unique("client");
  const std::string org = Unique("org");
  LoggedIn(client, org);

  auto def = reflect::Ptr<models::DefRequest>::Make();
  def->OrgId = org;
  auto idp = reflect::Ptr<models::IdPRequest>::Make();
  idp->OrgId = org;
  idp->ClientIdPID = "absent";
  auto keyspace = reflect::Ptr<models::GroupKeySpaceRequest>::Make();
  keyspace->OrgID = org;
  auto inbound = reflect::Ptr<models::InboundData>::Make();
  inbound->KeyName = Unique("key");
  inbound->SessionState = "{}";
  const std::string analytics = R"([{"org_id":")" + org + R"(","api_id":"a"}])";
  struct Case {
    const char* name;
    reflect::Dynamic request;
  };
  const Case cases[] = {
      {"GetKey", reflect::Dynamic::Of(Unique("key"))},
      {"SetKey", reflect::Dynamic::Of(inbound)},
      {"GetApiDefinitions", reflect::Dynamic::Of(def)},
      {"GetClientIdPs", reflect::Dynamic::Of(def)},
      {"GetClientIdP", reflect::Dynamic::Of(idp)},
      {"GetPolicies", reflect::Dynamic::Of(org)},
      {"GetKeySpaceUpdate", reflect::Dynamic::Of(org)},
      {"GetGroupKeySpaceUpdate", reflect::Dynamic::Of(keyspace)},
      {"PurgeAnalyticsData", reflect::Dynamic::Of(analytics)},
      {"PurgeAnalyticsDataMCP", reflect::Dynamic::Of(analytics)},
      {"PurgeAnalyticsDataAggregated", reflect::Dynamic::Of(std::string("{}"))},
      {"CheckReload", reflect::Dynamic::Of(org)},
  };
  for (const Case& c : cases) {
    Answer answer;
    EXPECT_THAT(BindingCommands(client, c.name, c.request, &answer), SizeIs(1)) << c.name;
    // A refused call reads the binding once as well, so the count alone would not show that the
    // function got past authentication. Other errors are allowed here.
    EXPECT_NE(answer.error, kAccessDenied) << c.name;
  }

  // Refusals read it once too: a stranger, and another organisation named.
  const std::string stranger = Unique("stranger");
  Answer answer;
  // idp still names org here, but the stranger has no binding, so the one read finds nothing and
  // the call ends in authorisedOrg.
  EXPECT_THAT(BindingCommands(stranger, "GetClientIdP", reflect::Dynamic::Of(idp), &answer),
              SizeIs(1));
  EXPECT_EQ(answer.error, kAccessDenied);
  // Now the binding is found and the request names another organisation: the refusal comes from
  // comparing with the answer already read, not from a second read.
  idp->OrgId = Unique("other");
  EXPECT_THAT(BindingCommands(client, "GetClientIdP", reflect::Dynamic::Of(idp), &answer),
              SizeIs(1));
  EXPECT_EQ(answer.error, kAccessDenied);
}

}  // namespace
}  // namespace norq::dispatcher
