// OAS and OldOAS: an API's OpenAPI document as the data layer holds it
// until the OpenAPI document model takes its place: the parsed document as
// a generic JSON tree (object keys sorted, numbers kept as their text).
//
// The tree is immutable and shared: documents from the parse cache are
// handed to every definition of the same API and text, which several
// tasks read at once. Nothing here changes a tree in place; writers
// (SetVorlExtensionDBID) copy the objects on the path to the change and
// point this OAS at the new tree, so other holders keep what they saw.
//
// Thread-safety: const members may be called from any number of threads at
// once; the non-const ones need the caller to own this OAS exclusively.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "persistent/model/object_id.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::models {

// A parsed document's root object.
using OASObject = reflect::Dynamic::Object;

// The gateway's vendor extension inside the document, and the member of
// its "info" object that holds the stored record's identifier.
inline constexpr std::string_view kVorlExtensionKey = "x-vorl-api-gateway";
inline constexpr std::string_view kExtensionInfoKey = "info";
inline constexpr std::string_view kExtensionDBIDKey = "dbId";

class OAS {
 public:
  // The empty document.
  OAS() = default;
  // Holds doc (null means the empty document); doc must never be changed.
  explicit OAS(std::shared_ptr<const OASObject> doc) : doc_(std::move(doc)) {}

  // The root object, shared; null for the empty document.
  const std::shared_ptr<const OASObject>& Document() const { return doc_; }

  // The vendor extension object, or null when the document lacks it or it
  // is not an object. Points into the shared tree: read only.
  const OASObject* GetVorlExtension() const;
  // When the vendor extension is present, sets its info.dbId to the
  // identifier's hexadecimal text (removes it for the empty identifier,
  // which its JSON leaves out) and returns true; else changes nothing.
  bool SetVorlExtensionDBID(const persistent::model::ObjectID& id);

  // The document as JSON, keys sorted. An empty externalDocs object and an
  // empty info.license object are left out, as the document model drops
  // them; the held tree is not changed for that.
  base::Error MarshalJSON(std::string* out) const;
  // Reads a JSON object, numbers as their text; references stay unresolved.
  base::Error UnmarshalJSON(std::string_view data);
  // The document form: an embedded document.
  base::Error MarshalBSONValue(uint8_t* type, std::string* data) const;
  base::Error UnmarshalBSONValue(uint8_t type, std::string_view data);

 private:
  std::shared_ptr<const OASObject> doc_;
};
NORQ_RECORD(OAS, "oas");
NORQ_RECORD_EXTERN(OAS)

// The older stored form, read only to convert older OpenAPI definitions;
// held the same way.
class OldOAS : public OAS {
 public:
  using OAS::OAS;
};
NORQ_RECORD(OldOAS, "oas");
NORQ_RECORD_EXTERN(OldOAS)

}  // namespace norq::models
