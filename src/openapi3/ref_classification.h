// Reference classification: whether a reference text names an element, a
// component of the root document or another document, and whether the
// locations that resolution recorded designate the same document.
// Internalisation uses ReferencesComponentInRootDocument to reuse a root
// component's name instead of making a new one.
//
// Thread-safety: pure functions; the document and references must not
// change during a call.
#pragma once

#include <string>
#include <string_view>

#include "openapi3/openapi3.h"
#include "openapi3/ref.h"
#include "openapi3/uri.h"

namespace norq::openapi3 {

// Non-empty and holding "#".
bool isElementReference(std::string_view ref);
// An element reference holding "#/components/<compType>" anywhere.
bool isRootComponentReference(std::string_view ref, std::string_view compType);
// Non-empty and not starting with "#", "//", "http://" or "https://".
bool isRemoteReference(std::string_view ref);
// The two full texts, each empty scheme read as "file", are equal.
bool referenceURIMatch(URI u1, URI u2);
// Both present with recorded locations that match.
bool refersToSameDocument(const ComponentRef* o1, const ComponentRef* o2);
// The document's own location matches the reference's without fragment.
bool referencesRootDocument(const T& doc, const ComponentRef* ref);

// The root component's reference text ("#/components/schemas/Pet") that
// ref designates, and true; or empty and false.
std::pair<std::string, bool> ReferencesComponentInRootDocument(const T& doc,
                                                               const ComponentRef* ref);

}  // namespace norq::openapi3
