/*
 * Keeps registered functions and services in one map and routes incoming calls to them by name.
 * Registration problems raise a panic through LogPanic, while a call that names something unknown
 * or brings the wrong type is answered with an error record. NewHandlerFunc copies the map for the
 * server, so registration has to come before it, and the two client makers check the map before
 * building a DispatcherClient.
 */
#include "quobe/dispatcher.h"

#include <fmt/format.h>

#include "quobe/client_dispatcher.h"
#include "quobe/transport/panic.h"

namespace norq::quobe {
namespace {

// The function set of AddFunc is the service with the empty name.
constexpr char kFuncService[] = "";
// The type text of the open type (interface{}), which takes any request.
constexpr char kOpenTypeText[] = "interface {}";

// The text travels back in the Error field, which the client's GetResponse turns into a Server
// error.
transport::dispatcherResponse Refusal(std::string message) {
  transport::dispatcherResponse out;
  out.Error = std::move(message);
  return out;
}

}  // namespace

void Dispatcher::CheckNewFunc(const std::string& name) {
  // The index operator creates the function set if it is absent, so an empty set can exist before
  // anything is stored in it.
  serviceData& sd = serviceMap_[kFuncService];
  if (sd.funcMap.count(name))
    transport::LogPanic(
        fmt::format("quobe.Dispatcher: function {} has been already registered", name));
}

void Dispatcher::FailValidation(const std::string& err) {
  // "Disaptcher" is the text callers have always seen for this failure.
  transport::LogPanic(fmt::format("quobe.Disaptcher: {}", err));
}

void Dispatcher::Store(const std::string& name, funcData fd) {
  serviceMap_[kFuncService].funcMap[name] = std::move(fd);
}

// The empty name is refused because it is the key of the function set.
void Dispatcher::CheckNewService(const std::string& name) const {
  if (name.empty()) transport::LogPanic("quobe.Dispatcher: serviceName cannot be empty");
  if (serviceMap_.count(name))
    transport::LogPanic(
        fmt::format("quobe.Dispatcher: service with name=[{}] has been already registered", name));
}

void Dispatcher::FailServiceByValue(const std::string& name, const std::string& type) {
  transport::LogPanic(fmt::format(
      "quobe.Dispatcher: service [{}] must be a pointer to struct, i.e. *{}", name, type));
}

void Dispatcher::FailMethod(const std::string& err) {
  transport::LogPanic(fmt::format("quobe.Dispatcher: {}", err));
}

// A service without methods is refused before it reaches the map. This relies on LogPanic
// throwing, as do the other checks here.
void Dispatcher::StoreService(const std::string& name, serviceData sd) {
  if (sd.funcMap.empty())
    transport::LogPanic(
        fmt::format("quobe.Dispatcher: the service {} has no methods suitable for rpc", name));
  serviceMap_[name] = std::move(sd);
}

server::HandlerFunc Dispatcher::NewHandlerFunc() const {
  if (serviceMap_.empty())
    transport::LogPanic(
        "quobe.Dispatcher: register at least one service before calling HandlerFunc()");
  // The handler shares ownership of this copy, so it does not depend on the Dispatcher's lifetime
  // and does not see later registrations. Being const, the map can be read by concurrent calls
  // without a lock.
  auto snapshot = std::make_shared<const ServiceMap>(serviceMap_);
  return [snapshot](const std::string& client_addr,
                    const transport::Value& request) -> transport::Value {
    const transport::dispatcherRequest* call = transport::AsDispatcherRequest(request);
    // A request that is not a call record at all is raised as a Panic, unlike the refusals of
    // DispatchRequest, which come back as ordinary responses.
    if (!call) {
      const std::string type = request.IsNil() ? "<nil>" : request.Type()->String();
      throw transport::Panic(fmt::format(
          "quobe.Dispatcher: unsupported request type received from the client: {}", type));
    }
    return transport::Value::Of(reflect::Ptr<transport::dispatcherResponse>::Make(
        DispatchRequest(*snapshot, client_addr, *call)));
  };
}

DispatcherClient Dispatcher::NewFuncClient(client::Client& client) const {
  auto sd = serviceMap_.find(kFuncService);
  // Both tests are needed, since the function set may be missing or present but empty.
  if (sd == serviceMap_.end() || sd->second.funcMap.empty())
    transport::LogPanic(
        "quobe.Dispatcher: register at least one function with AddFunc() before calling "
        "NewFuncClient()");
  return DispatcherClient(client, kFuncService);
}

DispatcherClient Dispatcher::NewServiceClient(const std::string& name,
                                              client::Client& client) const {
  if (!serviceMap_.count(name))
    transport::LogPanic(fmt::format(
        "quobe.Dispatcher: service [{}] must be registered with AddService() before calling "
        "NewServiceClient()",
        name));
  return DispatcherClient(client, name);
}

transport::dispatcherResponse DispatchRequest(const ServiceMap& services,
                                              const std::string& client_addr,
                                              const transport::dispatcherRequest& request) {
  const std::string& name = request.Name;
  // The first dot splits the name: "Loud.Shout" gives "Loud" and "Shout", ".Echo" gives the
  // function set and "Echo", and ".a.b" gives the function "a.b".
  const size_t dot = name.find('.');
  if (dot == std::string::npos)
    return Refusal(fmt::format(
        "quobe.Dispatcher: cannot split call name into service name and method name [{}]", name));
  const std::string service = name.substr(0, dot);
  auto sd = services.find(service);
  if (sd == services.end())
    return Refusal(fmt::format("quobe.Dispatcher: unknown service name [{}]", service));
  auto fd = sd->second.funcMap.find(name.substr(dot + 1));
  if (fd == sd->second.funcMap.end())
    return Refusal(fmt::format("quobe.Dispatcher: unknown method [{}]", name));
  // The type check below is skipped when the function has no request type, when the request is
  // nil, or when the function takes the open type. Otherwise the types must be identical, with no
  // conversion tried.
  const funcData& f = fd->second;
  const transport::Value& req = request.Request;
  // An absent request cannot be passed at all; the invoker raises that for
  // the server's per-call guard, as Go's reflect does.
  if (f.reqt && !req.IsNil() && f.reqt->String() != kOpenTypeText && req.Type() != f.reqt)
    return Refusal(
        fmt::format("quobe.Dispatcher: unexpected request type for method [{}]: {}. "
                    "Expected {}",
                    name, req.Type()->String(), f.reqt->String()));
  return f.fv(client_addr, req);
}

// The process-wide Dispatcher, built on the first call. C++ makes that construction happen once
// even when threads race for it, but registration afterwards takes no lock.
Dispatcher& Dispatch() {
  static Dispatcher dispatcher;
  return dispatcher;
}

}  // namespace norq::quobe
