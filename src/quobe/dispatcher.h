// Dispatcher: the registry of the functions the RPC server serves, and the
// one handler that calls them by name.
//
// AddFunc registers a C++ callable under a name in the service with the
// empty name, so callers reach it as "." and the name (".Login"). Its shape
// is read from its signature (see dispatcher_shape.h) and checked, and the
// types of its request and response are registered with the typed-value
// stream so they can travel inside the envelopes. NewHandlerFunc returns
// the handler over a snapshot of the registry: for a dispatcherRequest it
// finds the function, checks the request's type, calls the function with
// the client address and the request, and answers a dispatcherResponse
// whose error travels as text. AddService registers methods of a record
// under a service name; C++ cannot list a type's methods, so the caller
// names them (Method("Echo", &Svc::Echo)).
//
// Registration failures are programming errors of start-up: they are
// written to the error logger and raised as Panic.
//
// Thread-safety: registration (AddFunc, AddService, NewHandlerFunc) belongs to
// start-up and is not safe for concurrent use. The handler only reads its
// snapshot and is safe to call from any number of threads.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "base/error.h"
#include "quobe/dispatcher_shape.h"
#include "quobe/server/handler_func.h"
#include "quobe/transport/panic.h"
#include "quobe/transport/wire_records.h"

namespace norq::quobe::client {
class Client;
}  // namespace norq::quobe::client

namespace norq::quobe {

class DispatcherClient;

// Raised when a call needs a request and none came: Go's reflect refuses
// the missing argument, and the server's per-call guard answers with it.
inline constexpr char kZeroValueArgument[] = "reflect: Call using zero Value argument";

// Raised when a service's methods are called on a nil receiver, as Go's
// runtime reports it.
inline constexpr char kNilReceiver[] =
    "runtime error: invalid memory address or nil pointer dereference";

// Calls the function with the client address and the request, both already
// checked against its shape, and packs its results.
using FuncInvoker = std::function<transport::dispatcherResponse(const std::string& client_addr,
                                                                const transport::Value& request)>;

struct funcData {
  // Parameters of the callable, the receiver included for a method.
  int inNum = 0;
  // The request parameter's type; null when the function takes none.
  const reflect::TypeInfo* reqt = nullptr;
  FuncInvoker fv;
};

struct serviceData {
  std::map<std::string, funcData> funcMap;
};

using ServiceMap = std::map<std::string, serviceData>;

// dispatchRequest: the answer to one call over a registry snapshot.
transport::dispatcherResponse DispatchRequest(const ServiceMap& services,
                                              const std::string& client_addr,
                                              const transport::dispatcherRequest& request);

namespace detail {

template <class A>
const A& RequestArg(const transport::Value& request) {
  if constexpr (std::is_same_v<A, transport::Value>) {
    if (request.IsNil()) throw transport::Panic(kZeroValueArgument);
    return request;
  } else {
    const A* arg = request.As<A>();
    if (!arg) throw transport::Panic(kZeroValueArgument);
    return *arg;
  }
}

template <class R>
transport::Value ResultValue(R&& r) {
  if constexpr (std::is_same_v<std::decay_t<R>, transport::Value>)
    return std::forward<R>(r);
  else
    return transport::Value::Of(std::decay_t<R>(std::forward<R>(r)));
}

// getErrorString: an error whose text is empty counts as success.
inline std::string ErrorString(const base::Error& err) { return err ? err.Message() : ""; }

// Sig is the signature fn is called with (for a method, without the
// receiver, which fn holds).
template <class Sig, class F>
FuncInvoker MakeInvoker(F fn) {
  using Params = typename Sig::params;
  using R = typename Sig::result;
  constexpr size_t kParams = std::tuple_size_v<Params>;
  return [fn = std::move(fn)](const std::string& client_addr,
                              const transport::Value& request) -> transport::dispatcherResponse {
    auto call = [&]() -> R {
      if constexpr (kParams == 0) {
        return fn();
      } else {
        using Req = std::tuple_element_t<kParams - 1, Params>;
        if constexpr (kParams == 1)
          return fn(RequestArg<Req>(request));
        else
          return fn(client_addr, RequestArg<Req>(request));
      }
    };
    transport::dispatcherResponse out;
    using Results = typename ResultsOf<R>::tuple;
    constexpr size_t kResults = std::tuple_size_v<Results>;
    if constexpr (kResults == 0) {
      call();
    } else if constexpr (kResults == 1) {
      if constexpr (std::is_base_of_v<base::Error, std::decay_t<R>>)
        out.Error = ErrorString(call());
      else
        out.Response = ResultValue(call());
    } else {
      R r = call();
      out.Error = ErrorString(std::get<1>(r));
      if (out.Error.empty()) out.Response = ResultValue(std::move(std::get<0>(r)));
    }
    return out;
  };
}

template <class Params, class Results>
struct ShapeTraits {
  static constexpr size_t kParams = std::tuple_size_v<Params>;
  static constexpr size_t kResults = std::tuple_size_v<Results>;
  template <size_t I, class T>
  static constexpr bool IsError() {
    if constexpr (I < std::tuple_size_v<T>)
      return std::is_base_of_v<base::Error, std::tuple_element_t<I, T>>;
    else
      return false;
  }
  template <size_t I>
  static constexpr bool ParamIsText() {
    if constexpr (I < kParams)
      return std::is_same_v<std::tuple_element_t<I, Params>, std::string>;
    else
      return false;
  }
  // Go accepts an error-typed request and then refuses every call, since
  // no concrete type is the interface; here that is a compile-time fault.
  static constexpr bool kErrorRequest = kParams > 0 && IsError<kParams - 1, Params>();
  static constexpr bool kCallable = kParams <= 2 && kResults <= 2 &&
                                    (kParams < 2 || ParamIsText<0>()) &&
                                    (kResults < 2 || IsError<1, Results>());
};

template <class F, bool = CallableSignature<std::decay_t<F>>::kKnown>
struct FuncTraits {
  static constexpr bool kErrorRequest = false;
  static constexpr bool kCallable = false;
};
template <class F>
struct FuncTraits<F, true>
    : ShapeTraits<typename CallableSignature<std::decay_t<F>>::params,
                  typename ResultsOf<typename CallableSignature<std::decay_t<F>>::result>::tuple> {
};

template <class T>
struct ServiceRecord {
  static constexpr bool kPointer = false;
};
template <class T>
struct ServiceRecord<reflect::Ptr<T>> {
  static constexpr bool kPointer = true;
};

}  // namespace detail

// One method of a service for AddService: C++ cannot list a type's
// methods, so the caller names them.
template <class M>
struct ServiceMethod {
  std::string name;
  M method;
};
template <class M>
ServiceMethod<M> Method(std::string name, M method) {
  return {std::move(name), method};
}

class Dispatcher {
 public:
  // Registers fn under name; a failure is logged and raised as Panic.
  template <class F>
  void AddFunc(const std::string& name, F fn) {
    static_assert(!detail::FuncTraits<F>::kErrorRequest,
                  "a request of the error type can never match");
    CheckNewFunc(name);
    FuncShape shape = FuncShapeOf<F>();
    std::string err = ValidateFunc(name, shape);
    if (!err.empty()) FailValidation(err);
    if constexpr (detail::FuncTraits<F>::kCallable) {
      funcData fd;
      fd.inNum = static_cast<int>(shape.params.size());
      if (!shape.params.empty() && !shape.params.back().is_error)
        fd.reqt = &shape.params.back().type();
      fd.fv = detail::MakeInvoker<detail::CallableSignature<std::decay_t<F>>>(std::move(fn));
      Store(name, std::move(fd));
    }
  }

  // Registers the exported methods of service, a Ptr to a record, under
  // the service name, "." and the method name; a failure is logged and
  // raised as Panic.
  template <class S, class... M>
  void AddService(const std::string& name, S service, ServiceMethod<M>... methods) {
    CheckNewService(name);
    if constexpr (!detail::ServiceRecord<S>::kPointer) {
      FailServiceByValue(name, reflect::TypeOf<S>().String());
    } else {
      serviceData sd;
      (AddMethod(name, service, std::move(methods), &sd), ...);
      StoreService(name, std::move(sd));
    }
  }

  // The handler over a snapshot of the registry; fails (logged, Panic)
  // when nothing is registered.
  server::HandlerFunc NewHandlerFunc() const;

  // Calls of the functions added with AddFunc over client (include
  // quobe/client_dispatcher.h to use the result); fails (logged, Panic)
  // when none was added. client must outlive the result.
  DispatcherClient NewFuncClient(client::Client& client) const;
  // Calls of the service added as name over client; fails (logged,
  // Panic) when no such service was added.
  DispatcherClient NewServiceClient(const std::string& name, client::Client& client) const;

 private:
  template <class S, class M>
  void AddMethod(const std::string& service, const S& sv, ServiceMethod<M> m, serviceData* sd) {
    // Go lists exported methods only.
    if (m.name.empty() || m.name[0] < 'A' || m.name[0] > 'Z') return;
    using Sig = detail::CallableSignature<M>;
    static_assert(Sig::kKnown, "a service method must be a member function");
    static_assert(std::is_member_function_pointer_v<M>,
                  "a service method must be a member function");
    static_assert(!detail::FuncTraits<M>::kErrorRequest,
                  "a request of the error type can never match");
    FuncShape shape = FuncShapeOf<M>(1);
    std::string err = ValidateFunc(service + "." + m.name, shape);
    if (!err.empty()) FailMethod(err);
    if constexpr (detail::FuncTraits<M>::kCallable) {
      funcData fd;
      fd.inNum = 1 + static_cast<int>(shape.params.size());
      if (!shape.params.empty() && !shape.params.back().is_error)
        fd.reqt = &shape.params.back().type();
      fd.fv = detail::MakeInvoker<Sig>([sv, method = m.method](auto&&... args) {
        if (!sv) throw transport::Panic(kNilReceiver);
        return ((*sv).*method)(std::forward<decltype(args)>(args)...);
      });
      sd->funcMap[m.name] = std::move(fd);
    }
  }

  void CheckNewService(const std::string& name) const;
  [[noreturn]] static void FailServiceByValue(const std::string& name, const std::string& type);
  [[noreturn]] static void FailMethod(const std::string& err);
  void StoreService(const std::string& name, serviceData sd);
  void CheckNewFunc(const std::string& name);
  [[noreturn]] static void FailValidation(const std::string& err);
  void Store(const std::string& name, funcData fd);

  ServiceMap serviceMap_;
};

// The process-wide dispatcher the function table fills.
Dispatcher& Dispatch();

}  // namespace norq::quobe
