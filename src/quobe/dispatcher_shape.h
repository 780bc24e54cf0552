// FuncShape: what registration needs to know about a callable, gathered at
// compile time from its C++ signature (FuncShapeOf), and ValidateFunc, the
// checks a function's shape must pass before it can be called over the
// wire. The shapes are Go's: parameters (), (request) or (clientAddr
// string, request); results (), (response), (error) or (response, error),
// results being std::pair or std::tuple when there are several. The checks
// that Go makes at run time stay run-time errors with Go's texts, so a
// misshapen function fails start-up the same way.
//
// Thread-safety: FuncShape is a plain value; ValidateFunc registers types
// and belongs to start-up.
#pragma once

#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/error.h"
#include "quobe/transport/value.h"
#include "reflect/describe.h"
#include "reflect/ptr.h"

namespace norq::quobe {

// One parameter or result.
struct ShapeSlot {
  // Implements the error interface (base::Error); type is then null.
  bool is_error = false;
  reflect::TypeFn type = nullptr;
  // The type the stream must know when this slot is a request or response,
  // or null (see RegisterType).
  const reflect::TypeInfo* (*registered)() = nullptr;
};

struct FuncShape {
  bool is_function = false;
  // The callable's type text when it is not a function.
  std::string type_text;
  // The receiver counts as parameter 0 for a method (D in the checks).
  int receiver = 0;
  std::vector<ShapeSlot> params;
  std::vector<ShapeSlot> results;
};

// validateFunc: "" or the refusal; registers the request and response
// types on success.
std::string ValidateFunc(const std::string& name, const FuncShape& shape);

namespace detail {

template <class T>
struct StripPtr {
  using type = T;
};
template <class X>
struct StripPtr<reflect::Ptr<X>> : StripPtr<X> {};

template <class T>
const reflect::TypeInfo* RegisteredTypeOf() {
  using S = typename StripPtr<T>::type;
  switch (reflect::TypeOf<S>().kind()) {
    case reflect::Kind::kStruct:
    case reflect::Kind::kTime:
      return &reflect::TypeOf<reflect::Ptr<S>>();
    case reflect::Kind::kArray:
    case reflect::Kind::kMap:
    case reflect::Kind::kSlice:
    case reflect::Kind::kBytes:
      return &reflect::TypeOf<S>();
    default:
      return nullptr;
  }
}

template <class T>
ShapeSlot SlotOf() {
  using D = std::decay_t<T>;
  if constexpr (std::is_base_of_v<base::Error, D>)
    return ShapeSlot{true, nullptr, nullptr};
  else
    return ShapeSlot{false, &reflect::TypeOf<D>, &RegisteredTypeOf<D>};
}

template <class R>
struct ResultsOf {
  using tuple = std::tuple<R>;
};
template <>
struct ResultsOf<void> {
  using tuple = std::tuple<>;
};
template <class A, class B>
struct ResultsOf<std::pair<A, B>> {
  using tuple = std::tuple<A, B>;
};
template <class... A>
struct ResultsOf<std::tuple<A...>> {
  using tuple = std::tuple<A...>;
};

template <class F>
struct Signature {
  static constexpr bool kKnown = false;
};
template <class R, class... A>
struct Signature<R(A...)> {
  static constexpr bool kKnown = true;
  static constexpr bool kMethod = false;
  using result = R;
  using params = std::tuple<std::decay_t<A>...>;
};
template <class R, class... A>
struct Signature<R (*)(A...)> : Signature<R(A...)> {};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> : Signature<R(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...)> : Signature<R(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const noexcept> : Signature<R(A...)> {};

template <class F>
concept HasCallOperator = requires {
  &F::operator();
};

template <class F>
struct CallableSignature : Signature<F> {};
template <HasCallOperator F>
struct CallableSignature<F> : Signature<decltype(&F::operator())> {};

template <class... T>
std::vector<ShapeSlot> SlotsOf(std::type_identity<std::tuple<T...>>) {
  return {SlotOf<T>()...};
}

}  // namespace detail

// The shape of a callable; receiver is 1 for a method.
template <class F>
FuncShape FuncShapeOf(int receiver = 0) {
  using Sig = detail::CallableSignature<std::decay_t<F>>;
  FuncShape shape;
  shape.receiver = receiver;
  if constexpr (!Sig::kKnown) {
    if constexpr (reflect::detail::kIsBuiltin<std::decay_t<F>>)
      shape.type_text = reflect::TypeOf<std::decay_t<F>>().String();
    else
      shape.type_text = typeid(F).name();
  } else {
    shape.is_function = true;
    shape.params = detail::SlotsOf(std::type_identity<typename Sig::params>());
    shape.results = detail::SlotsOf(
        std::type_identity<typename detail::ResultsOf<typename Sig::result>::tuple>());
  }
  return shape;
}

}  // namespace norq::quobe
