/*
 * Drives the dispatcher from registration to answer. Most tests register functions or methods,
 * take a handler and call it directly: Call packs the request envelope, Answer unwraps the
 * response, and Show turns the value into short text to compare. Refused registrations are caught
 * as Panic by RegistrationFailure, and faults inside a call go through the server's recovery
 * guard. The last test runs a real server against a Go peer.
 */
#include "quobe/dispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "encoding/gob/registry.h"
#include "quobe/server/call_guard.h"
#include "quobe/server/server.h"
#include "quobe/server/testing_go_peer.h"
#include "quobe/server/testing_loopback_server.h"
#include "quobe/transport/custom_listener.h"
#include "quobe/transport/gob_codec.h"
#include "quobe/transport/logger_func.h"
#include "quobe/transport/protocol_handshake.h"
#include "quobe/transport/testing_net.h"
#include "reflect/slice.h"

namespace norq::quobe {
namespace dispatchertest {

struct Login {
  std::string UserName;
};
NORQ_RECORD(Login, "dispatchertest", (UserName, ""));

// The lower-case field counts as unexported, so registration refuses this record, however deeply
// it is nested.
struct Hidden {
  int64_t secret = 0;
};
NORQ_RECORD(Hidden, "dispatchertest", (secret, ""));

// Has an exported field of its own, so a refusal can come only from following Inner to Hidden.
struct Outer {
  std::string Name;
  reflect::Ptr<Hidden> Inner;
};
NORQ_RECORD(Outer, "dispatchertest", (Name, ""), (Inner, ""));

// Refers to itself through its slice, so a walk over the field types that did not remember where
// it had been would never end.
struct Tree {
  std::string Label;
  reflect::Slice<Tree> Children;
};
NORQ_RECORD(Tree, "dispatchertest", (Label, ""), (Children, ""));

// Puts a slice and a pointer between the outermost record and Outer, which gives the refusal a
// longer path to print.
struct Wrapped {
  reflect::Slice<reflect::Ptr<Outer>> Items;
};
NORQ_RECORD(Wrapped, "dispatchertest", (Items, ""));

// Hello is const and Fail is not, so both kinds of member pointer are registered. Bad has one
// parameter too many, and quiet starts with a lower-case letter, which makes AddMethod pass over
// it.
struct Greeter {
  std::string Greeting;
  std::string Hello(const std::string& client, reflect::Ptr<Login> l) const {
    return Greeting + " " + l->UserName + " from " + client;
  }
  base::Error Fail() { return base::New("greeter failed"); }
  void Bad(const std::string&, int64_t, int64_t) {}
  void quiet() {}
};
NORQ_RECORD(Greeter, "dispatchertest", (Greeting, ""));

}  // namespace dispatchertest

namespace {

using dispatchertest::Login;
using Strings = reflect::Slice<std::string>;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The response as short text: enough to tell the test functions apart.
std::string Show(const transport::Value& v) {
  // Tested first, so that the fallback at the end names the type of a value that holds something.
  if (v.IsNil()) return "<nil>";
  if (auto* s = v.As<std::string>()) return *s;
  if (auto* b = v.As<bool>()) return *b ? "true" : "false";
  if (auto* l = v.As<Strings>()) {
    std::string out;
    for (const std::string& s : *l) out += (out.empty() ? "" : ",") + s;
    return "[" + out + "]";
  }
  // p tells whether the value holds this pointer type, and *p whether the held pointer is set. A
  // null Login pointer therefore shows as "(*Login)nil", apart from "<nil>" for a value that holds
  // nothing.
  if (auto* p = v.As<reflect::Ptr<Login>>()) return *p ? "&" + (*p)->UserName : "(*Login)nil";
  return "?" + v.Type()->String();
}

// Wraps the envelope as a Ptr inside a Value, the form the handler accepts. The name goes in
// unchecked, so tests can send malformed ones such as "Login" without a dot.
transport::Value Call(const std::string& name, transport::Value request) {
  auto call = reflect::Ptr<transport::dispatcherRequest>::Make();
  call->Name = name;
  call->Request = std::move(request);
  return transport::Value::Of(call);
}

// The result refers to the record held by v, so v must outlive it. A value of another type, or a
// null pointer, throws and fails the test instead of being dereferenced.
const transport::dispatcherResponse& Answer(const transport::Value& v) {
  auto* p = v.As<reflect::Ptr<transport::dispatcherResponse>>();
  if (!p || !*p) throw std::runtime_error("not a dispatcher response");
  return **p;
}

// Built once, on first use, and shared by the tests that take a handler from it. A test that
// registered more functions here would change what the others see, and reusing a name would raise
// a Panic.
Dispatcher& TestFunctions() {
  static Dispatcher d = [] {
    Dispatcher disp;
    disp.AddFunc("Login", [](const std::string& client, reflect::Ptr<Login> l) {
      // Both returns must have the same type for the lambda's result to be deduced, hence the
      // spelled-out std::string() and base::Error().
      if (l->UserName.empty()) return std::pair(std::string(), base::New("empty user"));
      return std::pair(client + ":" + l->UserName, base::Error());
    });
    disp.AddFunc("GetKeys", [](const std::string& filter) { return Strings{filter, "b"}; });
    disp.AddFunc("Ping", [] { return true; });
    // A Value parameter has no fixed type to match, so RequestArg hands over the whole request and
    // refuses only a nil one.
    disp.AddFunc("Echo", [](transport::Value v) { return v; });
    // ErrorString gives "" for this error, so the invoker goes on to fill in the response "kept".
    disp.AddFunc("EmptyError", [] { return std::pair(std::string("kept"), base::New("")); });
    disp.AddFunc("Fail", []() -> base::Error { return base::New("boom"); });
    disp.AddFunc("Quiet", [](reflect::Ptr<Login>) {});
    // Returns the pointer without following it, so a null Login can make the round trip.
    disp.AddFunc("Me", [](reflect::Ptr<Login> l) { return l; });
    return disp;
  }();
  return d;
}

// Calls the handler without a server, so "gw-1" is simply the client address argument. Login puts
// it before the user name, which gives "gw-1:ann".
TEST(Dispatcher, AnswersCalls) {
  server::HandlerFunc handler = TestFunctions().NewHandlerFunc();
  struct Case {
    std::string name;
    transport::Value request;
    std::string response;
    std::string error;
  };
  // The name is cut at its first dot: ".Login" gives the empty service and "Login", "..Login" the
  // empty service and ".Login", and "x.y.z" the service "x". "Login" has no dot and fails before
  // any lookup.
  const Case cases[] = {
      {".Login", transport::Value::Of(reflect::Ptr<Login>::Make({"ann"})), "gw-1:ann", ""},
      {".Login", transport::Value::Of(reflect::Ptr<Login>::Make({""})), "<nil>", "empty user"},
      {".GetKeys", transport::Value::Of(std::string("a")), "[a,b]", ""},
      // No parameters: the client address and the request are ignored.
      {".Ping", transport::Value::Of(std::string("ignored")), "true", ""},
      {".Ping", transport::Value(), "true", ""},
      // The open type takes any request and leaves the check to the function.
      {".Echo", transport::Value::Of(reflect::GoInt(7)), "?int", ""},
      {".Echo", transport::Value::Of(std::string("x")), "x", ""},
      // An error with empty text is success.
      {".EmptyError", transport::Value(), "kept", ""},
      {".Fail", transport::Value(), "<nil>", "boom"},
      {".Quiet", transport::Value::Of(reflect::Ptr<Login>::Make({"q"})), "<nil>", ""},
      // A nil pointer of the right type is the right type.
      {".Me", transport::Value::Of(reflect::Ptr<Login>()), "(*Login)nil", ""},
      {"Login", transport::Value(), "<nil>",
       "quobe.Dispatcher: cannot split call name into service name and method name [Login]"},
      {"", transport::Value(), "<nil>",
       "quobe.Dispatcher: cannot split call name into service name and method name []"},
      {".Nope", transport::Value(), "<nil>", "quobe.Dispatcher: unknown method [.Nope]"},
      {".", transport::Value(), "<nil>", "quobe.Dispatcher: unknown method [.]"},
      {"x.Login", transport::Value(), "<nil>", "quobe.Dispatcher: unknown service name [x]"},
      // Only the first "." splits.
      {"x.y.z", transport::Value(), "<nil>", "quobe.Dispatcher: unknown service name [x]"},
      {"..Login", transport::Value(), "<nil>", "quobe.Dispatcher: unknown method [..Login]"},
      {".GetKeys", transport::Value::Of(reflect::GoInt(5)), "<nil>",
       "quobe.Dispatcher: unexpected request type for method [.GetKeys]: int. Expected string"},
      // A record by value is not the pointer the function takes.
      {".Login", transport::Value::Of(Login{"v"}), "<nil>",
       "quobe.Dispatcher: unexpected request type for method [.Login]: dispatchertest.Login. "
       "Expected *dispatchertest.Login"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.response);
    // Kept in a variable because r below refers into it.
    transport::Value got = handler("gw-1", Call(c.name, c.request));
    const transport::dispatcherResponse& r = Answer(got);
    EXPECT_EQ(Show(r.Response), c.response);
    EXPECT_EQ(r.Error, c.error);
  }
}

// Faults inside a call reach the peer as the server guard's error text.
TEST(Dispatcher, FaultsAreLeftToTheServerGuard) {
  server::HandlerFunc handler = TestFunctions().NewHandlerFunc();
  struct Case {
    std::string what;
    transport::Value request;
    std::string error;
  };
  // Requests are stored complete, not built by Call in the loop, because two of the cases are not
  // call envelopes at all.
  const Case cases[] = {
      {"absent request", Call(".Login", transport::Value()),
       "Panic occured: reflect: Call using zero Value argument"},
      {"absent open request", Call(".Echo", transport::Value()),
       "Panic occured: reflect: Call using zero Value argument"},
      {"not a call", transport::Value::Of(std::string("hi")),
       "Panic occured: quobe.Dispatcher: unsupported request type received from the client: "
       "string"},
      {"nothing", transport::Value(),
       "Panic occured: quobe.Dispatcher: unsupported request type received from the client: "
       "<nil>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The handler lets these faults escape as exceptions; the guard catches them and turns them
    // into text.
    server::GuardedResult r = server::CallHandlerWithRecover(transport::NilErrorLogger, handler,
                                                             "gw", ":9091", c.request);
    EXPECT_TRUE(r.response.IsNil());
    // Just the start is compared, since the stack trace that follows varies.
    EXPECT_THAT(r.error, StartsWith(c.error + "\nStack trace: "));
  }
}

TEST(Dispatcher, HandlerSeesASnapshot) {
  Dispatcher d;
  d.AddFunc("A", [] { return std::string("a"); });
  server::HandlerFunc handler = d.NewHandlerFunc();
  // Added after the first handler was taken, so that handler does not know it, while a second
  // handler from the same dispatcher does.
  d.AddFunc("B", [] { return std::string("b"); });
  EXPECT_EQ(Answer(handler("", Call(".B", transport::Value()))).Error,
            "quobe.Dispatcher: unknown method [.B]");
  EXPECT_EQ(Show(Answer(d.NewHandlerFunc()("", Call(".B", transport::Value()))).Response), "b");
}

TEST(Dispatcher, ServesMethodsOfServices) {
  using dispatchertest::Greeter;
  Dispatcher d;
  // Passing quiet raises nothing: AddMethod skips it, and the two other methods are enough for the
  // service to be stored.
  d.AddService("greeter", reflect::Ptr<Greeter>::Make({"hi"}), Method("Hello", &Greeter::Hello),
               Method("Fail", &Greeter::Fail), Method("quiet", &Greeter::quiet));
  // A null receiver passes registration, because the invoker tests it when the method is called.
  d.AddService("nobody", reflect::Ptr<Greeter>(), Method("Fail", &Greeter::Fail));
  server::HandlerFunc handler = d.NewHandlerFunc();
  struct Case {
    std::string name;
    std::string response;
    std::string error;
  };
  // ".Hello" names an unknown service, not an unknown method: nothing was added with AddFunc here,
  // so the empty service does not exist.
  const Case cases[] = {
      {"greeter.Hello", "hi ann from gw", ""},
      {"greeter.Fail", "<nil>", "greeter failed"},
      // Only exported methods are served.
      {"greeter.quiet", "<nil>", "quobe.Dispatcher: unknown method [greeter.quiet]"},
      {".Hello", "<nil>", "quobe.Dispatcher: unknown service name []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sends the same Login. Fail takes no parameters, so its invoker never looks at the
    // request.
    transport::Value got =
        handler("gw", Call(c.name, transport::Value::Of(reflect::Ptr<Login>::Make({"ann"}))));
    const transport::dispatcherResponse& r = Answer(got);
    EXPECT_EQ(Show(r.Response), c.response);
    EXPECT_EQ(r.Error, c.error);
  }
  // Fail needs no request, so the nil request is not what raises here; the fault comes from the
  // null receiver.
  server::GuardedResult r = server::CallHandlerWithRecover(
      transport::NilErrorLogger, handler, "gw", ":1", Call("nobody.Fail", transport::Value()));
  EXPECT_THAT(r.error, StartsWith(std::string("Panic occured: ") + kNilReceiver));
}

// Each call gets a fresh Dispatcher, so names registered by one case cannot clash with another's.
// Returns the Panic's text, or "" when registration succeeded, which matches none of the expected
// texts. Other exceptions pass through and fail the test.
std::string RegistrationFailure(const std::function<void(Dispatcher&)>& reg) {
  Dispatcher d;
  try {
    reg(d);
  } catch (const transport::Panic& p) {
    return p.what();
  }
  return "";
}

TEST(Dispatcher, RefusesMisshapenFunctions) {
  struct Case {
    std::string what;
    std::function<void(Dispatcher&)> reg;
    std::string error;
  };
  const Case cases[] = {
      {"twice",
       [](Dispatcher& d) {
         d.AddFunc("Login", [] {});
         // The shape is valid, with no parameters and no results, so the repeated name is the sole
         // reason for refusal.
         d.AddFunc("Login", [] {});
       },
       "quobe.Dispatcher: function Login has been already registered"},
      {"empty name", [](Dispatcher& d) { d.AddFunc("", [] {}); },
       "quobe.Disaptcher: funcName cannot be empty"},
      {"not a function", [](Dispatcher& d) { d.AddFunc("F", reflect::GoInt(5)); },
       "quobe.Disaptcher: function [F] must be a function instead of int"},
      {"three parameters",
       [](Dispatcher& d) {
         // This must compile to be refused at run time: kCallable is false, so AddFunc builds no
         // invoker, and ValidateFunc reports the count because 3 is above 0 + 2.
         d.AddFunc("F", [](const std::string&, reflect::GoInt, reflect::GoInt) {});
       },
       "quobe.Disaptcher: unexpected number of arguments in the function [F]: 3. Expected 0, 1 "
       "(request) or 2 (clientAddr, request)"},
      {"client address not text",
       [](Dispatcher& d) { d.AddFunc("F", [](int64_t, const std::string&) {}); },
       "quobe.Disaptcher: unexpected type for the first argument of the function [F]: [int64]. "
       "Expected string"},
      {"second result not error",
       [](Dispatcher& d) {
         d.AddFunc("F", [] { return std::pair(std::string(), std::string()); });
       },
       "quobe.Disaptcher: unexpected type for the second return value of the function [F]: "
       "[string]. Expected [error]"},
      {"three results",
       [](Dispatcher& d) {
         // ResultsOf spreads the tuple into three slots. The error in last place does not help:
         // the second slot is checked only when there are exactly two, so the count is what gets
         // reported.
         d.AddFunc("F", [] { return std::tuple(std::string(), std::string(), base::Error()); });
       },
       "quobe.Disaptcher: unexpected number of return values for the function F: 3. Expected 0, "
       "1 (response) or 2 (response, error)"},
      {"request record by value", [](Dispatcher& d) { d.AddFunc("F", [](Login) {}); },
       "quobe.Disaptcher: request in the function [F] should be passed by reference, i.e. "
       "*dispatchertest.Login"},
      {"response record by value", [](Dispatcher& d) { d.AddFunc("F", [] { return Login(); }); },
       "quobe.Disaptcher: response in the function [F] should be passed by reference, i.e. "
       "*dispatchertest.Login"},
      {"record without exported fields",
       [](Dispatcher& d) { d.AddFunc("F", [](reflect::Ptr<dispatchertest::Hidden>) {}); },
       "quobe.Disaptcher: request in the function [F] cannot contain struct without exported "
       "fields [dispatchertest.Hidden]"},
      {"deep inside",
       [](Dispatcher& d) {
         // The null pointer does not matter, as the function is never called and its type alone is
         // walked. The expected path reads from the inside out: Hidden, the field Inner, the
         // slice, the field Items.
         d.AddFunc("F", [] { return reflect::Ptr<dispatchertest::Wrapped>(); });
       },
       "quobe.Disaptcher: response in the function [F] cannot contain struct without exported "
       "fields [dispatchertest.Hidden] in the field [Inner] of struct [dispatchertest.Outer] in "
       "the slice [[]*dispatchertest.Outer] in the field [Items] of struct "
       "[dispatchertest.Wrapped]"},
      {"map value",
       [](Dispatcher& d) {
         d.AddFunc("F", [](reflect::Map<std::string, reflect::Ptr<dispatchertest::Hidden>>) {});
       },
       "quobe.Disaptcher: request in the function [F] cannot contain struct without exported "
       "fields [dispatchertest.Hidden] in the value of map "
       "[map[string]*dispatchertest.Hidden]"},
      {"service without name",
       [](Dispatcher& d) {
         // The name is checked before the methods are looked at, so the valid Fail plays no part.
         d.AddService("", reflect::Ptr<dispatchertest::Greeter>::Make(),
                      Method("Fail", &dispatchertest::Greeter::Fail));
       },
       "quobe.Dispatcher: serviceName cannot be empty"},
      {"service twice",
       [](Dispatcher& d) {
         // The first round succeeds; the Panic comes from the second.
         for (int i = 0; i < 2; i++)
           d.AddService("g", reflect::Ptr<dispatchertest::Greeter>::Make(),
                        Method("Fail", &dispatchertest::Greeter::Fail));
       },
       "quobe.Dispatcher: service with name=[g] has been already registered"},
      {"service by value",
       [](Dispatcher& d) {
         // S is not a Ptr here, so AddService takes the compile-time branch that leaves the
         // methods untouched.
         d.AddService("g", dispatchertest::Greeter(),
                      Method("Fail", &dispatchertest::Greeter::Fail));
       },
       "quobe.Dispatcher: service [g] must be a pointer to struct, i.e. *dispatchertest.Greeter"},
      {"misshapen method",
       [](Dispatcher& d) {
         // The method is validated under the joined name "g.Bad" with receiver 1. Its count is 1 +
         // 3 = 4, above the limit of 3, and the text reports 3, without the receiver.
         d.AddService("g", reflect::Ptr<dispatchertest::Greeter>::Make(),
                      Method("Bad", &dispatchertest::Greeter::Bad));
       },
       "quobe.Dispatcher: unexpected number of arguments in the function [g.Bad]: 3. Expected 0, "
       "1 (request) or 2 (clientAddr, request)"},
      {"service without methods",
       [](Dispatcher& d) {
         // Skipping quiet leaves the function map empty, and a service with nothing to call is
         // refused.
         d.AddService("g", reflect::Ptr<dispatchertest::Greeter>::Make(),
                      Method("quiet", &dispatchertest::Greeter::quiet));
       },
       "quobe.Dispatcher: the service g has no methods suitable for rpc"},
      {"empty registry", [](Dispatcher& d) { d.NewHandlerFunc(); },
       "quobe.Dispatcher: register at least one service before calling HandlerFunc()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RegistrationFailure(c.reg), c.error);
  }
}

TEST(Dispatcher, RegistersWireNames) {
  Dispatcher d;
  // RegisteredTypeOf strips both pointers from the response and puts one back, so the type
  // registered is *Tree. A slice such as Strings is registered as itself.
  d.AddFunc("Keys", [](Strings) { return reflect::Ptr<reflect::Ptr<dispatchertest::Tree>>(); });
  // Registers the same request type a second time, which must not be refused: many functions may
  // share a type.
  d.AddFunc("Again", [](Strings) {});
  // Values of the registered types can now travel in the envelopes.
  EXPECT_EQ(encoding::gob::TypeNamed("[]string"), &reflect::TypeOf<Strings>());
  EXPECT_EQ(encoding::gob::TypeNamed("*dispatchertest.Tree"),
            &reflect::TypeOf<reflect::Ptr<dispatchertest::Tree>>());
}

// Through the real server and Go's own gob: the stand-in gateway calls
// ".Echo" with a text and ".Panic", and prints "ID|response/error|error".
TEST(Dispatcher, ServesAGoPeer) {
  if (!server::testing::GoInstalled()) GTEST_SKIP() << "go is not installed";
  Dispatcher d;
  d.AddFunc("Echo",
            [](const std::string& client, const std::string& text) { return client + ":" + text; });
  // The result type is written out because a body that only throws would be deduced as void. This
  // is a plain runtime_error, not a Panic, and the guard reports it with the same prefix.
  d.AddFunc("Panic", []() -> std::string { throw std::runtime_error("boom"); });
  server::Server server;
  auto listener = server::testing::UseLoopbackGobServer(server);
  server.OnConnect = transport::NewProtocolHandshake(base::Duration());
  // Taken after both AddFunc calls, since the handler serves a snapshot.
  server.Handler = d.NewHandlerFunc();
  // Start returns an error that tests true on failure, so false means the server is running.
  ASSERT_FALSE(server.Start());
  const std::string out =
      server::testing::RunGoPeer(transport::testing::PortOf(*listener), "gw-9", true);
  // EXPECT is used here, not ASSERT, so that a mismatch still lets the test go on to Stop the
  // server.
  EXPECT_THAT(out, HasSubstr("1|gw-9:hi/|\n"));
  EXPECT_THAT(out, HasSubstr("2||Panic occured: boom\n"));
  server.Stop();
}

}  // namespace
}  // namespace norq::quobe
