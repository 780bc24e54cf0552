/*
 * Decides whether a function's request and response types can be sent. RegisterType turns away
 * records passed by value, then has ValidateType walk the type through pointers, elements, keys
 * and exported fields, and registers it last. An empty string means accepted throughout; a refusal
 * gains one phrase at each level on its way out.
 */
#include "quobe/dispatcher_types.h"

#include <fmt/format.h>

#include <deque>
#include <memory>

#include "encoding/gob/registry.h"
#include "reflect/kind.h"

namespace norq::quobe {
namespace {

using reflect::Kind;
using reflect::TypeInfo;

struct validatedType {
  const TypeInfo* t;
  std::shared_ptr<std::string> err;
};

// Never pruned: a type examined once keeps its verdict for the process.
std::deque<validatedType>& validatedTypes() {
  static std::deque<validatedType> types;
  return types;
}

const TypeInfo& RemovePtr(const TypeInfo* t) {
  while (t->kind() == Kind::kPointer) t = &t->Elem();
  return *t;
}

std::string Examine(const TypeInfo& t) {
  switch (t.kind()) {
    case Kind::kArray:
    case Kind::kSlice:
      if (std::string err = ValidateType(t.Elem()); !err.empty())
        return fmt::format("{} in the {} [{}]", err, reflect::KindName(t.kind()), t.String());
      return "";
    case Kind::kMap:
      if (std::string err = ValidateType(t.Elem()); !err.empty())
        return fmt::format("{} in the value of map [{}]", err, t.String());
      if (std::string err = ValidateType(t.Key()); !err.empty())
        return fmt::format("{} in the key of map [{}]", err, t.String());
      return "";
    case Kind::kStruct:
    case Kind::kTime: {
      // time.Time is a record whose fields are all unexported, as in Go.
      bool exported = false;
      for (const reflect::Field& f : t.Fields()) {
        if (!f.Exported()) continue;
        exported = true;
        if (std::string err = ValidateType(f.Type()); !err.empty())
          return fmt::format("{} in the field [{}] of struct [{}]", err, f.name, t.String());
      }
      if (!exported) return fmt::format("struct without exported fields [{}]", t.String());
      return "";
    }
    default:
      return "";
  }
}

}  // namespace

std::string ValidateType(const TypeInfo& type) {
  // A pointer to T and T itself share one verdict, since the address of the pointed-to type is the
  // key.
  const TypeInfo& t = RemovePtr(&type);
  for (const validatedType& v : validatedTypes())
    if (v.t == &t) return *v.err;
  auto verdict = std::make_shared<std::string>();
  // Recorded as empty, that is accepted, before the type is examined. For a record Node with an
  // exported field that points to Node, the inner call finds this entry and returns "" instead of
  // recursing without end. The shared string lets the entry receive the verdict afterwards.
  validatedTypes().push_back({&t, verdict});
  *verdict = Examine(t);
  return *verdict;
}

std::string RegisterType(const std::string& role, const std::string& name, const TypeInfo& type,
                         const TypeInfo* registered) {
  // Only the outermost type is held to this; a pointer to a record passes here and is examined
  // below.
  if (type.kind() == Kind::kStruct || type.kind() == Kind::kTime)
    return fmt::format("{} in the function [{}] should be passed by reference, i.e. *{}", role,
                       name, type.String());
  if (std::string err = ValidateType(type); !err.empty())
    return fmt::format("{} in the function [{}] cannot contain {}", role, name, err);
  if (registered) {
    if (base::Error err = encoding::gob::Register(*registered)) return err.Message();
  }
  return "";
}

}  // namespace norq::quobe
