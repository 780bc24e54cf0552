// Reference internalisation: a loaded, resolved document made
// self-contained. Every reference that leads outside the document's own
// components is pointed at a component entry holding the object the loader
// resolved for it, named by a RefNameResolver.
//
// Thread-safety: InternalizeRefs changes the document in place; one run at
// a time per document, with no other reader meanwhile.
#pragma once

#include <functional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "openapi3/openapi3.h"
#include "openapi3/ref.h"

namespace norq::openapi3 {

// The component name for a reference's value, or an error when it cannot
// be named.
using RefNameResolver =
    std::function<base::Error(const T& doc, const ComponentRef& ref, std::string* name)>;

// Names from the reference's recorded location: file name without
// extensions and directories shared with the document, then the fragment
// without its components/<collection> part, joined by "_" with every
// character outside [A-Za-z0-9._-] replaced by "_". A reference without
// text or recorded location is the error "unable to resolve reference to
// name" (it cannot come from the loader, which records every location).
base::Error DefaultRefNameResolver(const T& doc, const ComponentRef& ref, std::string* name);

// The path without a leading copy of dir (both without trailing "/"), and
// true; the path unchanged and false when either is empty.
std::pair<std::string, bool> cutDirectories(std::string path, std::string dir);

// Internalises doc's references (resolver empty: DefaultRefNameResolver).
// A reference the resolver cannot name is left as it was and the run goes
// on; the first such error is returned. A document nested deeper than the
// task's stack can walk (a cycle of callbacks and path items never ends)
// stops the run with an error, leaving it partly internalised. ctx is not
// consulted.
base::Error InternalizeRefs(T& doc, const base::Context& ctx, RefNameResolver resolver = {});

}  // namespace norq::openapi3
