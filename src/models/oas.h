// OAS and OldOAS: the data layer's references to an API's OpenAPI
// document. OAS holds a loaded document as HeldOASDocument (its JSON and
// its typed gateway extension, see held_oas.h); OldOAS holds the older
// stored form as the definition model's OldOAS, read only to convert it.
//
// A referenced document never changes. It is held ready to be shared: the
// parse cache hands one document to every record of the same API and
// text, and request tasks write it at once. The one writer,
// SetVorlExtensionDBID, points this reference at a changed copy (sharing
// its text) and leaves the document other holders see as it was.
//
// The headers of the document model are heavy and this one is included
// widely, so the model's types are only declared here.
//
// Thread-safety: const members may be called from any number of threads at
// once; the non-const ones need the caller to own this reference
// exclusively.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "models/held_oas.h"
#include "persistent/model/object_id.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {
struct OAS;
struct OldOAS;
struct XVorlAPIGateway;
}  // namespace norq::gateway::apidef::oas

namespace norq::models {

// The document model's documents, as the data layer names them.
using OASDocument = gateway::apidef::oas::OAS;
using OldOASDocument = gateway::apidef::oas::OldOAS;

class OAS {
 public:
  // No document.
  OAS() = default;
  // Holds doc; null holds no document.
  explicit OAS(std::shared_ptr<const HeldOASDocument> doc) : doc_(std::move(doc)) {}

  // The document, shared; null when there is none.
  const std::shared_ptr<const HeldOASDocument>& Document() const { return doc_; }

  // The typed gateway extension, or null when the document has none (or
  // holds it as a value of another kind). Points into the shared document:
  // read only.
  const gateway::apidef::oas::XVorlAPIGateway* GetVorlExtension() const;
  // When the gateway extension is present, sets its info's dbId to id (an
  // empty id is left out of its JSON) in a copy of the document that this
  // reference then holds, and returns true; else changes nothing.
  bool SetVorlExtensionDBID(const persistent::model::ObjectID& id);

  // The document's JSON form as gateways receive it (the model's writer);
  // "null" without a document.
  base::Error MarshalJSON(std::string* out) const;
  // Reads the document's JSON form ("null": no document), references left
  // as written, and holds it.
  base::Error UnmarshalJSON(std::string_view data);
  // The stored form: an embedded document (null without a document).
  base::Error MarshalBSONValue(uint8_t* type, std::string* data) const;
  base::Error UnmarshalBSONValue(uint8_t type, std::string_view data);

 private:
  std::shared_ptr<const HeldOASDocument> doc_;
};
NORQ_RECORD(OAS, "oas");
NORQ_RECORD_EXTERN(OAS)

// The older stored form, read only to convert older OpenAPI definitions.
class OldOAS {
 public:
  OldOAS() = default;

  // The document, shared; null when there is none.
  const std::shared_ptr<const OldOASDocument>& Document() const { return doc_; }

  // The document in the current form, held as OAS holds it: the model's
  // conversion (written out and loaded again, references resolved,
  // none to other documents allowed). Its error unchanged; without a
  // document, an error.
  base::Error ConvertToNewerOAS(OAS* out) const;

  base::Error MarshalJSON(std::string* out) const;
  base::Error UnmarshalJSON(std::string_view data);
  base::Error MarshalBSONValue(uint8_t* type, std::string* data) const;
  base::Error UnmarshalBSONValue(uint8_t type, std::string_view data);
  // An SQL row holds the older document as JSON text in its own column.
  std::string VelmarDataType() const { return "raw_json"; }

 private:
  std::shared_ptr<const OldOASDocument> doc_;
};
NORQ_RECORD(OldOAS, "oas");
NORQ_RECORD_EXTERN(OldOAS)

}  // namespace norq::models
