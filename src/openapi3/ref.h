// Ref and the reference wrappers: wherever a document may put a Reference
// Object instead of an inline object, the model holds a wrapper that
// carries the reference text ("$ref"), the inline object, or both once the
// loader has resolved the reference.
//
// A wrapper is written as {"$ref": ...} when it has reference text, else as
// its value. Reading takes an object with a non-empty text "$ref" as a
// reference (its "x-" siblings kept as extensions, the names of all
// siblings in extra) and anything else as an inline value.
//
// A resolved reference does not own its value: the value belongs to the
// document holding the target (T::resolved keeps what resolution made), so
// keep the document while its references are used.
//
// Thread-safety: plain values; the held value may be shared with other
// wrappers of the same document.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "openapi3/origin.h"
#include "openapi3/uri.h"
#include "openapi3/validation_options.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::openapi3 {

// The bare reference object, as read and written.
struct Ref {
  std::string Ref;
  reflect::Ptr<openapi3::Origin> Origin;
};
NORQ_RECORD(Ref, "openapi3", (Ref, R"(json:"$ref")"), (Origin, R"(json:"__origin__,omitempty")"));

// What every wrapper offers to classification and internalisation.
class ComponentRef {
 public:
  virtual ~ComponentRef() = default;
  virtual std::string RefString() const = 0;
  virtual std::string_view CollectionName() const = 0;
  // The location of the referenced component relative to the root
  // document, or nothing before resolution. A copy.
  virtual std::optional<URI> RefPath() const = 0;
};

// "found unresolved ref: %q": a wrapper whose reference was never resolved.
base::Error foundUnresolvedRef(const std::string& ref);

namespace internal {

// The reference part of a wrapper.
struct RefFields {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  std::string Ref;
  reflect::Slice<std::string> extra;
  // Held apart, and shared by the copies resolution makes of a wrapper:
  // most wrappers are inline values without one, and an inline location
  // would cost every wrapper of a document its full size.
  std::shared_ptr<const URI> refPath;
};

// Reading steps 1 and 2: true when data is a reference (f filled), false
// when it is to be read as the inline value.
bool DecodeRefPart(std::string_view data, RefFields* f);
// Whether data is the JSON null value.
bool IsNullJSON(std::string_view data);
// {"$ref": ref}.
base::Error EncodeRefObject(const std::string& ref, std::string* out);
// The error of writing a cyclic inline graph deeper than the stack allows.
base::Error CheckWriteDepth();

// "extra sibling fields: [...]" for the siblings of a reference that the
// options do not allow; a schema reference passes with the 2020-12 option.
base::Error CheckRefSiblings(const base::Context& ctx, const RefFields& f, bool schema);

}  // namespace internal

// The wrapper of values of type V; Self is the wrapper record.
template <class V>
class ValueRef : public ComponentRef, public internal::RefFields {
 public:
  reflect::Ptr<V> Value;

  std::string RefString() const override { return Ref; }
  std::optional<URI> RefPath() const override {
    if (!refPath) return std::nullopt;
    return *refPath;
  }
  // Stores path unless a location is already set (the first one stays).
  void setRefPath(std::optional<URI> path) {
    if (!refPath && path) refPath = std::make_shared<const URI>(std::move(*path));
  }
  void setRefPath(std::shared_ptr<const URI> path) {
    if (!refPath) refPath = std::move(path);
  }

  // The sibling rule, then the value's own validation; an unresolved
  // reference fails.
  base::Error Validate(const base::Context& c, const ValidationOptionList& opts = {}) const {
    base::Context ctx = WithValidationOptions(c, opts);
    if (auto err = internal::CheckRefSiblings(ctx, *this, CollectionName() == "schemas")) {
      return err;
    }
    if (Value) return Value->Validate(ctx);
    return foundUnresolvedRef(Ref);
  }

  base::Error MarshalJSON(std::string* out) const {
    if (!Ref.empty()) return internal::EncodeRefObject(Ref, out);
    if (!Value) {
      *out = "null";
      return {};
    }
    if (auto err = internal::CheckWriteDepth()) return err;
    return Value->MarshalJSON(out);
  }
  base::Error MarshalYAML(reflect::Dynamic* out) const {
    if (!Ref.empty()) {
      openapi3::Ref r;
      r.Ref = Ref;
      *out = reflect::Dynamic::Of(std::move(r));
      return {};
    }
    if (!Value) {
      *out = reflect::Dynamic();
      return {};
    }
    return Value->MarshalYAML(out);
  }
  base::Error UnmarshalJSON(std::string_view data) {
    if (internal::DecodeRefPart(data, this)) return {};
    if (internal::IsNullJSON(data)) return {};
    if (!Value) Value = reflect::Ptr<V>::Make();
    return Value->UnmarshalJSON(data);
  }
};

}  // namespace norq::openapi3
