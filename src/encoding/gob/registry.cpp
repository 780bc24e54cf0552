/*
 * Ties type names in the stream to described types, on top of the registry in reflect.
 * Registration, naming and lookup each make sure the basic types are registered first. A second
 * table remembers the pointed-to type of each registered pointer type, so NameOf can name a T when
 * only *T was registered.
 */
#include "encoding/gob/registry.h"

#include <mutex>
#include <unordered_map>

#include "reflect/registry.h"

namespace norq::encoding::gob {

namespace {

using reflect::GoInt;
using reflect::GoUint;
using reflect::Slice;
using reflect::TypeOf;

// Go's encoding/gob registers these at start-up, so values of them need no
// registration; slices of bool and of complex numbers have no counterpart
// here.
void RegisterBasics() {
  const reflect::TypeInfo* basics[] = {
      &TypeOf<GoInt>(),
      &TypeOf<int8_t>(),
      &TypeOf<int16_t>(),
      &TypeOf<int32_t>(),
      &TypeOf<int64_t>(),
      &TypeOf<GoUint>(),
      &TypeOf<uint8_t>(),
      &TypeOf<uint16_t>(),
      &TypeOf<uint32_t>(),
      &TypeOf<uint64_t>(),
      &TypeOf<float>(),
      &TypeOf<double>(),
      &TypeOf<bool>(),
      &TypeOf<std::string>(),
      &TypeOf<reflect::Bytes>(),
      &TypeOf<Slice<GoInt>>(),
      &TypeOf<Slice<int8_t>>(),
      &TypeOf<Slice<int16_t>>(),
      &TypeOf<Slice<int32_t>>(),
      &TypeOf<Slice<int64_t>>(),
      &TypeOf<Slice<GoUint>>(),
      &TypeOf<Slice<uint16_t>>(),
      &TypeOf<Slice<uint32_t>>(),
      &TypeOf<Slice<uint64_t>>(),
      &TypeOf<Slice<float>>(),
      &TypeOf<Slice<double>>(),
      &TypeOf<Slice<std::string>>(),
  };
  for (const auto* t : basics) (void)reflect::Register(*t);
}

void EnsureBasics() {
  static std::once_flag once;
  // Callers arriving together wait until the basics are in. RegisterBasics must use
  // reflect::Register: the gob version would enter this call_once again from inside it.
  std::call_once(once, RegisterBasics);
}

const reflect::TypeInfo& Base(const reflect::TypeInfo& type) {
  const reflect::TypeInfo* t = &type;
  while (t->kind() == reflect::Kind::kPointer) t = &t->Elem();
  return *t;
}

// Names of the pointed-to types of registered pointer types.
struct BaseNames {
  std::mutex mu;
  std::unordered_map<const reflect::TypeInfo*, std::string> names;
};

BaseNames& Bases() {
  static auto* b = new BaseNames();
  return *b;
}

}  // namespace

base::Error RegisterName(std::string name, const reflect::TypeInfo& type) {
  EnsureBasics();
  if (name.empty()) return base::New("gob: attempt to register empty name");
  // On failure the function leaves before the base table is touched, so that table holds only
  // names that reflect accepted.
  if (auto err = reflect::RegisterName(name, type)) return err;
  const reflect::TypeInfo& base = Base(type);
  if (&base != &type) {
    BaseNames& b = Bases();
    std::lock_guard<std::mutex> lock(b.mu);
    // emplace keeps the first name: if *T is registered as "a" and **T later as "b", T itself
    // stays "a".
    b.names.emplace(&base, std::move(name));
  }
  return {};
}

base::Error Register(const reflect::TypeInfo& type) {
  // Qualified because the TypeInfo argument would also bring reflect::RegisterName into an
  // unqualified call.
  return gob::RegisterName(type.String(), type);
}

// Tries the exact type, then a registered pointer to the same base, then the base itself. With
// only *T registered, T gets the name of *T; with only T registered, *T gets the name of T. An
// empty string means that none is known.
std::string NameOf(const reflect::TypeInfo& type) {
  EnsureBasics();
  std::string name = reflect::RegisteredName(type);
  if (!name.empty()) return name;
  const reflect::TypeInfo& base = Base(type);
  {
    BaseNames& b = Bases();
    // Held only for the table lookup and released before reflect is asked again.
    std::lock_guard<std::mutex> lock(b.mu);
    auto it = b.names.find(&base);
    if (it != b.names.end()) return it->second;
  }
  return &base == &type ? std::string() : reflect::RegisteredName(base);
}

const reflect::TypeInfo* TypeNamed(std::string_view name) {
  // Lets a stream that names a basic type be resolved even if the program has registered nothing
  // itself.
  EnsureBasics();
  return reflect::LookupName(name);
}

}  // namespace norq::encoding::gob
