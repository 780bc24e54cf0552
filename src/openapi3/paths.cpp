/*
 * Reads and writes path items, maps HTTP method names to their operation fields, and orders and
 * finds path templates. One method table serves the listing, reading and setting of operations, so
 * these agree on the names. A template lookup first tries the exact text and then compares forms
 * with the variable names removed. A path item that has a Ref is written as that reference alone.
 */
#include "openapi3/paths.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "base/gofmt.h"
#include "base/utf8.h"
#include "openapi3/container_codec.h"
#include "openapi3/object_codec.h"

namespace norq::openapi3 {

NORQ_RECORD(PathItemBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"), (Ref, R"(json:"$ref,omitempty")"),
            (Summary, R"(json:"summary,omitempty")"),
            (Description, R"(json:"description,omitempty")"),
            (Connect, R"(json:"connect,omitempty")"), (Delete, R"(json:"delete,omitempty")"),
            (Get, R"(json:"get,omitempty")"), (Head, R"(json:"head,omitempty")"),
            (Options, R"(json:"options,omitempty")"), (Patch, R"(json:"patch,omitempty")"),
            (Post, R"(json:"post,omitempty")"), (Put, R"(json:"put,omitempty")"),
            (Trace, R"(json:"trace,omitempty")"), (Servers, R"(json:"servers,omitempty")"),
            (Parameters, R"(json:"parameters,omitempty")"));

namespace {

// Built on the first call and shared by the reader and writers below; the initialisation of a
// local static is thread-safe.
const internal::ObjectPlan& PathItemPlan() {
  static const internal::ObjectPlan plan(reflect::TypeOf<PathItemBis>(), true);
  return plan;
}

// The nine methods in ascending order, with their fields.
struct Method {
  std::string_view name;
  reflect::Ptr<Operation> PathItemBis::*field;
};
constexpr Method kMethods[] = {
    {"CONNECT", &PathItemBis::Connect}, {"DELETE", &PathItemBis::Delete},
    {"GET", &PathItemBis::Get},         {"HEAD", &PathItemBis::Head},
    {"OPTIONS", &PathItemBis::Options}, {"PATCH", &PathItemBis::Patch},
    {"POST", &PathItemBis::Post},       {"PUT", &PathItemBis::Put},
    {"TRACE", &PathItemBis::Trace},
};

reflect::Ptr<Operation> PathItemBis::*MethodField(std::string_view method) {
  for (const Method& m : kMethods) {
    if (m.name == method) return m.field;
  }
  // The comparison is by exact case, so "get" ends here while "GET" finds its field.
  throw std::invalid_argument(base::Sprintf("unsupported HTTP method %q", method));
}

}  // namespace

const reflect::TypeInfo& PathItem::ShadowType() { return reflect::TypeOf<PathItemBis>(); }

base::Error PathItem::MarshalYAML(reflect::Dynamic* out) const {
  if (!Ref.empty()) {
    openapi3::Ref r;
    r.Ref = Ref;
    *out = reflect::Dynamic::Of(std::move(r));
    return {};
  }
  internal::ObjectMap m;
  m.PutExtensions(Extensions);
  PathItemPlan().PutFields(m, static_cast<const PathItemBis*>(this));
  *out = m.Generic();
  return {};
}

base::Error PathItem::MarshalJSON(std::string* out) const {
  // The reference goes out alone: extensions, operations and other members of the item are not
  // written.
  if (!Ref.empty()) return internal::EncodeRefObject(Ref, out);
  if (auto err = internal::CheckWriteDepth()) return err;
  internal::ObjectMap m;
  m.PutExtensions(Extensions);
  PathItemPlan().PutFields(m, static_cast<const PathItemBis*>(this));
  return m.WriteJSON(out);
}

base::Error PathItem::UnmarshalJSON(std::string_view data) {
  // Decoding into a fresh value leaves this object unchanged on failure and, on success, keeps no
  // member of its old content.
  PathItemBis fresh;
  if (auto err = PathItemPlan().Decode(data, &fresh, &fresh.Extensions)) return err;
  static_cast<PathItemBis&>(*this) = std::move(fresh);
  return {};
}

std::vector<std::pair<std::string, reflect::Ptr<Operation>>> PathItem::Operations() const {
  std::vector<std::pair<std::string, reflect::Ptr<Operation>>> out;
  for (const Method& m : kMethods) {
    if (const auto& op = this->*m.field) out.emplace_back(std::string(m.name), op);
  }
  return out;
}

reflect::Ptr<Operation> PathItem::GetOperation(std::string_view method) const {
  return this->*MethodField(method);
}

void PathItem::SetOperation(std::string_view method, reflect::Ptr<Operation> op) {
  // MethodField throws before the assignment, so an unknown method changes no field; a null op
  // clears the method.
  this->*MethodField(method) = std::move(op);
}

NORQ_OPENAPI3_CONTAINER_CODEC(Paths)
NORQ_OPENAPI3_CONTAINER_CODEC(Callback)

reflect::Ptr<Paths> NewPaths(std::vector<std::function<void(Paths&)>> options) {
  auto p = reflect::Ptr<Paths>::Make();
  p->MakeEntries();
  for (auto& o : options) o(*p);
  return p;
}

std::vector<std::string> Paths::InMatchingOrder() const {
  // Groups templates by their number of closing braces, fewest first, so /a/b comes ahead of
  // /a/{id}. Within a group the order is descending by bytes, which puts /a/{id}/c ahead of
  // /a/{id}.
  std::map<size_t, std::vector<std::string>> classes;
  if (const auto* raw = Raw()) {
    for (const auto& [k, v] : *raw) {
      classes[size_t(std::count(k.begin(), k.end(), '}'))].push_back(k);
    }
  }
  std::vector<std::string> out;
  for (auto& [n, keys] : classes) {
    std::sort(keys.begin(), keys.end(), std::greater<>());
    out.insert(out.end(), keys.begin(), keys.end());
  }
  return out;
}

reflect::Ptr<PathItem> Paths::Find(std::string_view tmpl) const {
  const auto* raw = Raw();
  if (!raw) return nullptr;
  if (auto it = raw->find(std::string(tmpl)); it != raw->end() && it->second) return it->second;
  // /a/{id} and /a/{key} both become /a/{} with count 1 and match. A concrete path such as /a/5
  // stays as it is and does not match them.
  internal::NormalizedPath want = internal::normalizeTemplatedPath(tmpl);
  for (const auto& [k, v] : *raw) {
    internal::NormalizedPath got = internal::normalizeTemplatedPath(k);
    if (got.count == want.count && got.path == want.path) return v;
  }
  return nullptr;
}

namespace internal {

NormalizedPath normalizeTemplatedPath(std::string_view path) {
  NormalizedPath out;
  if (path.find('{') == std::string_view::npos) {
    out.path = std::string(path);
    return out;
  }
  // A path without an opening brace has returned above with names unset.
  out.names.emplace();
  bool in_var = false;
  std::string name;
  for (size_t i = 0; i < path.size();) {
    size_t w = 0;
    char32_t r = base::utf8::DecodeRune(path.substr(i), &w);
    i += w;
    if (in_var) {
      if (r == '}') {
        out.names->push_back(name);
        name.clear();
        in_var = false;
        out.path.push_back('}');
      } else {
        base::utf8::AppendRune(&name, r);
      }
      continue;
    }
    // The opening brace is kept in the path and the name that follows is not: /a/{id}/c gives
    // /a/{}/c, the name id and count 1. With no closing brace, /a/{id gives /a/{ with count 1 and
    // no name.
    base::utf8::AppendRune(&out.path, r);
    if (r == '{') {
      in_var = true;
      ++out.count;
    }
  }
  return out;
}

}  // namespace internal

}  // namespace norq::openapi3
