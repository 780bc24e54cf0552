#include "models/oas.h"

#include <utility>

#include "base/gofmt.h"
#include "encoding/bson/element_type.h"
#include "encoding/bson/marshal.h"
#include "encoding/bson/unmarshal.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/oas/old_oas.h"
#include "reflect/dynamic.h"

namespace norq::models {

NORQ_RECORD_INSTANCE(OAS)
NORQ_RECORD_INSTANCE(OldOAS)

namespace {

using reflect::Dynamic;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether data is "null" or an object without members, white space aside:
// a stored document without keys is no document, since serving it would
// hand gateways a definition without info or paths.
bool IsNoDocument(std::string_view data) {
  size_t i = 0;
  auto skip = [&] {
    while (i < data.size() && IsSpace(data[i])) ++i;
  };
  skip();
  if (data.substr(i, 4) == "null") {
    i += 4;
  } else {
    if (i >= data.size() || data[i] != '{') return false;
    ++i;
    skip();
    if (i >= data.size() || data[i] != '}') return false;
    ++i;
  }
  skip();
  return i == data.size();
}

// The JSON text of a document held as an embedded document; numbers keep
// their stored kind (integers whole, others as doubles).
base::Error BSONToJSON(uint8_t type, std::string_view data, std::string* text) {
  if (type == encoding::bson::kNull) {
    *text = "null";
    return {};
  }
  if (type != encoding::bson::kEmbeddedDocument) {
    return base::Errorf("cannot decode BSON type 0x%02x into an OpenAPI document", type);
  }
  Dynamic::Object generic;
  if (auto err = encoding::bson::Unmarshal(data, &generic)) return err;
  return encoding::json::Marshal(generic, text);
}

// The embedded document of a document's JSON text; numbers written as
// their text, so that integers stay whole.
base::Error JSONToBSON(const std::string& text, uint8_t* type, std::string* data) {
  if (text == "null") {
    *type = encoding::bson::kNull;
    data->clear();
    return {};
  }
  encoding::json::DecodeOptions opts;
  opts.use_number = true;
  Dynamic::Object generic;
  if (auto err = encoding::json::Unmarshal(text, &generic, opts)) return err;
  *type = encoding::bson::kEmbeddedDocument;
  return encoding::bson::Marshal(generic, data);
}

template <class Doc>
base::Error WriteDocument(const std::shared_ptr<const Doc>& doc, std::string* out) {
  if (!doc) {
    *out = "null";
    return {};
  }
  return doc->MarshalJSON(out);
}

}  // namespace

const gateway::apidef::oas::XVorlAPIGateway* OAS::GetVorlExtension() const {
  return doc_ ? doc_->VorlExtension() : nullptr;
}

bool OAS::SetVorlExtensionDBID(const persistent::model::ObjectID& id) {
  const gateway::apidef::oas::XVorlAPIGateway* ext = GetVorlExtension();
  if (ext == nullptr) return false;
  // The copy shares every member it does not change with the extension
  // that other holders keep seeing.
  auto changed = std::make_shared<gateway::apidef::oas::XVorlAPIGateway>(*ext);
  changed->Info.DBID = id;
  doc_ = doc_->WithVorlExtension(std::move(changed));
  return true;
}

base::Error OAS::MarshalJSON(std::string* out) const { return WriteDocument(doc_, out); }

base::Error OAS::UnmarshalJSON(std::string_view data) {
  if (IsNoDocument(data)) {
    doc_.reset();
    return {};
  }
  OASDocument doc;
  if (auto err = doc.UnmarshalJSON(data)) return err;
  doc_ = HeldOASDocument::Hold(std::move(doc));
  return {};
}

base::Error OAS::MarshalBSONValue(uint8_t* type, std::string* data) const {
  std::string text;
  if (auto err = MarshalJSON(&text)) return err;
  return JSONToBSON(text, type, data);
}

base::Error OAS::UnmarshalBSONValue(uint8_t type, std::string_view data) {
  std::string text;
  if (auto err = BSONToJSON(type, data, &text)) return err;
  return UnmarshalJSON(text);
}

base::Error OldOAS::ConvertToNewerOAS(OAS* out) const {
  if (!doc_) return base::New("no older OpenAPI document to convert");
  OASDocument converted;
  if (auto err = doc_->ConvertToNewerOAS(&converted)) return err;
  *out = OAS(HeldOASDocument::Hold(std::move(converted)));
  return {};
}

base::Error OldOAS::MarshalJSON(std::string* out) const { return WriteDocument(doc_, out); }

base::Error OldOAS::UnmarshalJSON(std::string_view data) {
  if (IsNoDocument(data)) {
    doc_.reset();
    return {};
  }
  auto doc = std::make_shared<OldOASDocument>();
  if (auto err = doc->UnmarshalJSON(data)) return err;
  doc_ = std::move(doc);
  return {};
}

base::Error OldOAS::MarshalBSONValue(uint8_t* type, std::string* data) const {
  std::string text;
  if (auto err = MarshalJSON(&text)) return err;
  return JSONToBSON(text, type, data);
}

base::Error OldOAS::UnmarshalBSONValue(uint8_t type, std::string_view data) {
  std::string text;
  if (auto err = BSONToJSON(type, data, &text)) return err;
  return UnmarshalJSON(text);
}

}  // namespace norq::models
