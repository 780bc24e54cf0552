/*
 * Runs DispatcherClient against real servers on a loopback listener. CallServer imitates a
 * dispatcher by hand, which lets the tests provoke answers such as one without a response record,
 * and kCases with Check hold the expectations shared by the single, asynchronous and batch calls.
 * Later tests use a real Dispatcher, check its refusal to make clients for unregistered targets,
 * and call GetResponse directly.
 */
#include "quobe/client_dispatcher.h"

#include <gtest/gtest.h>

#include <functional>

#include "quobe/dispatcher.h"
#include "quobe/server/server.h"
#include "quobe/server/testing_loopback_server.h"
#include "quobe/transport/custom_listener.h"
#include "quobe/transport/gob_codec.h"
#include "quobe/transport/panic.h"
#include "quobe/transport/testing_net.h"

namespace norq::quobe {
namespace clientdispatchertest {

// A service with state: the suffix in its answer shows that the method ran on the registered
// object.
struct Shouter {
  std::string Suffix;
  std::string Shout(const std::string& s) const { return s + Suffix; }
};
NORQ_RECORD(Shouter, "clientdispatchertest", (Suffix, ""));

}  // namespace clientdispatchertest

namespace {

// A server that answers calls the way the dispatcher does: ".Echo" and
// "Svc.Echo" echo with the call's name, ".Fail" fails with a function
// error, ".Raw" answers with no response record at all.
struct CallServer {
  // The listener and Handler are set before server.Start, and the client gets its address from the
  // listener's port. EXPECT is used for the start check because gtest's ASSERT macros return from
  // the function and cannot stand in a constructor.
  CallServer() {
    listener = server::testing::UseLoopbackGobServer(server);
    server.Handler = [](const std::string&, const transport::Value& request) -> transport::Value {
      const transport::dispatcherRequest* call = transport::AsDispatcherRequest(request);
      if (!call) throw std::runtime_error("not a call");
      if (call->Name == ".Raw") return transport::Value::Of(std::string("raw"));
      auto resp = reflect::Ptr<transport::dispatcherResponse>::Make();
      if (call->Name == ".Fail") {
        resp->Error = "no such user";
      } else {
        // Requests are dereferenced as strings without a check, so tests using this server must
        // send strings.
        resp->Response = transport::Value::Of(call->Name + ":" + *call->Request.As<std::string>());
      }
      return transport::Value::Of(resp);
    };
    EXPECT_FALSE(server.Start());
    client.Addr = "127.0.0.1:" + std::to_string(transport::testing::PortOf(*listener));
    client.LogError = transport::NilErrorLogger;
    client.Start();
  }
  // The client stops first, while its server is still up.
  ~CallServer() {
    client.Stop();
    server.Stop();
  }

  std::shared_ptr<transport::CustomListener> listener;
  server::Server server;
  client::Client client;
};

// One call and its expected outcome. The same row serves for Call, CallAsync and batches.
struct Case {
  std::string service;
  std::string func;
  std::string want;  // the answer, or the error text when server_error
  bool server_error;
};

// The rows cover both service forms, an error reported by the function, and an answer the client
// itself rejects. In the last one the plain string "raw" arrives where a record is due, so its
// type name appears in the error.
const Case kCases[] = {
    {"", "Echo", ".Echo:hi", false},
    {"Svc", "Echo", "Svc.Echo:hi", false},
    {"", "Fail", "no such user", true},
    {"", "Raw",
     "quobe.DispatcherClient: unexpected response type: string. Expected *dispatcherResponse",
     true},
};

// A failed ASSERT leaves only this helper, and the calling test goes on with its next case.
// SCOPED_TRACE names the case in the failure output.
void Check(const Case& c, const transport::Value& resp, const base::Error& err) {
  SCOPED_TRACE(c.service + "." + c.func);
  if (c.server_error) {
    ASSERT_TRUE(err);
    const client::ClientError* ce = base::As<client::ClientError>(err);
    ASSERT_NE(ce, nullptr);
    EXPECT_TRUE(ce->Server);
    EXPECT_EQ(err.Message(), c.want);
    return;
  }
  ASSERT_FALSE(err) << err.Message();
  ASSERT_NE(resp.As<std::string>(), nullptr);
  EXPECT_EQ(*resp.As<std::string>(), c.want);
}

// Each row goes through both paths, which must give the same outcome.
TEST(DispatcherClient, CallAndCallAsyncUnpackAnswers) {
  CallServer srv;
  for (const Case& c : kCases) {
    DispatcherClient dc(srv.client, c.service);
    auto [resp, err] = dc.Call(c.func, transport::Value::Of(std::string("hi")));
    Check(c, resp, err);
    auto [r, qerr] = dc.CallAsync(c.func, transport::Value::Of(std::string("hi")));
    ASSERT_FALSE(qerr);
    // The wait is bounded, so a lost answer fails the test instead of hanging it.
    ASSERT_TRUE(r->WaitUntil(transport::Clock::now() + std::chrono::seconds(5)));
    Check(c, r->Response, r->Error);
  }
  // Send gives no answer to compare, so just its error is checked.
  EXPECT_FALSE(
      DispatcherClient(srv.client, "").Send("Echo", transport::Value::Of(std::string("x"))));
}

TEST(DispatcherClient, BatchUnpacksEachResult) {
  CallServer srv;
  DispatcherClient dc(srv.client, "");
  std::unique_ptr<DispatcherBatch> b = dc.NewBatch();
  std::vector<std::shared_ptr<client::BatchResult>> results;
  for (const Case& c : kCases) {
    // A DispatcherClient is bound to one service, here the empty one, so the "Svc" row is left
    // out.
    if (c.service.empty())
      results.push_back(b->Add(c.func, transport::Value::Of(std::string("hi"))));
  }
  // This call has no result object, and it must not shift the answers of the calls added before
  // it.
  b->AddSkipResponse("Echo", transport::Value::Of(std::string("quiet")));
  // The batch as a whole succeeds although the "Fail" and "Raw" calls do not. Their errors show up
  // in their own results.
  ASSERT_FALSE(b->Call());
  // i counts only the rows that were added: rows 0, 2 and 3 of kCases match results 0, 1 and 2.
  std::size_t i = 0;
  for (const Case& c : kCases) {
    if (!c.service.empty()) continue;
    ASSERT_TRUE(results[i]->Done());
    Check(c, results[i]->Response, results[i]->Error);
    ++i;
  }
}

// The whole path with a real Dispatcher: the client adds the service name and the handler splits
// it off again.
TEST(DispatcherClient, MadeByTheDispatcherReachesItsFunctionsAndServices) {
  using clientdispatchertest::Shouter;
  Dispatcher d;
  d.AddFunc("Echo", [](const std::string& s) { return "echo:" + s; });
  d.AddService("Loud", reflect::Ptr<Shouter>::Make({"!"}), Method("Shout", &Shouter::Shout));
  server::Server server;
  auto listener = server::testing::UseLoopbackGobServer(server);
  // Taken after the registrations, because the handler works on a copy of the service map made
  // here.
  server.Handler = d.NewHandlerFunc();
  ASSERT_FALSE(server.Start());
  client::Client client;
  client.Addr = "127.0.0.1:" + std::to_string(transport::testing::PortOf(*listener));
  client.LogError = transport::NilErrorLogger;
  client.Start();
  DispatcherClient funcs = d.NewFuncClient(client);
  DispatcherClient loud = d.NewServiceClient("Loud", client);
  // Pairs a client with a function. In the last row funcs asks for "Shout", which only the "Loud"
  // service has, so the function set is found but the method is not.
  struct Call {
    DispatcherClient& dc;
    std::string func;
    Case want;
  };
  const Call calls[] = {
      {funcs, "Echo", {"", "Echo", "echo:hi", false}},
      {loud, "Shout", {"Loud", "Shout", "hi!", false}},
      {funcs, "Shout", {"", "Shout", "quobe.Dispatcher: unknown method [.Shout]", true}},
  };
  for (const Call& c : calls) {
    auto [resp, err] = c.dc.Call(c.func, transport::Value::Of(std::string("hi")));
    Check(c.want, resp, err);
  }
  client.Stop();
  server.Stop();
}

// Asking for a client too early must raise a Panic with the exact text, both with nothing
// registered and with only the other kind registered.
TEST(DispatcherClient, DispatcherRefusesClientsOfNothingRegistered) {
  using clientdispatchertest::Shouter;
  const std::string no_funcs =
      "quobe.Dispatcher: register at least one function with AddFunc() before calling "
      "NewFuncClient()";
  // Hides the outer Case within this test. reg prepares the Dispatcher and make is the step
  // expected to panic.
  struct Case {
    const char* name;
    std::function<void(Dispatcher&)> reg;
    std::function<void(Dispatcher&, client::Client&)> make;
    std::string abort;
  };
  const Case cases[] = {
      {"empty", [](Dispatcher&) {}, [](Dispatcher& d, client::Client& c) { d.NewFuncClient(c); },
       no_funcs},
      {"services only",
       [](Dispatcher& d) {
         d.AddService("Loud", reflect::Ptr<Shouter>::Make(), Method("Shout", &Shouter::Shout));
       },
       [](Dispatcher& d, client::Client& c) { d.NewFuncClient(c); }, no_funcs},
      {"unknown service",
       [](Dispatcher& d) { d.AddFunc("Echo", [](const std::string& s) { return s; }); },
       [](Dispatcher& d, client::Client& c) { d.NewServiceClient("Loud", c); },
       "quobe.Dispatcher: service [Loud] must be registered with AddService() before calling "
       "NewServiceClient()"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Dispatcher d;
    tc.reg(d);
    // Never started, since the refusal comes before any call is made.
    client::Client c;
    // Stays empty when nothing is thrown, so a missing panic fails the comparison below.
    std::string aborted;
    try {
      tc.make(d, c);
    } catch (const transport::Panic& p) {
      aborted = p.what();
    }
    EXPECT_EQ(aborted, tc.abort);
  }
}

// A given error must come back as it is, even though the response is nil as well. Without an
// error, the same nil response is reported as an unexpected type.
TEST(DispatcherClient, GetResponsePassesErrorsOn) {
  base::Error e = base::New("broken");
  auto [resp, err] = GetResponse(transport::Value(), e);
  EXPECT_EQ(err, e);
  auto [resp2, err2] = GetResponse(transport::Value(), {});
  EXPECT_EQ(
      err2.Message(),
      "quobe.DispatcherClient: unexpected response type: <nil>. Expected *dispatcherResponse");
}

}  // namespace
}  // namespace norq::quobe
