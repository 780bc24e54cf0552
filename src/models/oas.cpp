#include "models/oas.h"

#include "base/gofmt.h"
#include "encoding/bson/element_type.h"
#include "encoding/bson/marshal.h"
#include "encoding/bson/unmarshal.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"

namespace norq::models {

NORQ_RECORD_INSTANCE(OAS)
NORQ_RECORD_INSTANCE(OldOAS)

namespace {

using reflect::Dynamic;

const OASObject& EmptyObject() {
  static const OASObject* empty = new OASObject(OASObject::Empty());
  return *empty;
}

const OASObject* ObjectAt(const OASObject& parent, std::string_view key) {
  auto it = parent.find(std::string(key));
  if (it == parent.end()) return nullptr;
  return it->second.As<OASObject>();
}

bool IsEmptyObjectAt(const OASObject& parent, std::string_view key) {
  const OASObject* o = ObjectAt(parent, key);
  return o != nullptr && o->empty();
}

base::Error ParseObject(std::string_view data, OASObject* out) {
  encoding::json::DecodeOptions opts;
  opts.use_number = true;
  OASObject doc;
  if (auto err = encoding::json::Unmarshal(data, &doc, opts)) return err;
  *out = std::move(doc);
  return {};
}

}  // namespace

const OASObject* OAS::GetVorlExtension() const {
  if (!doc_) return nullptr;
  return ObjectAt(*doc_, kVorlExtensionKey);
}

bool OAS::SetVorlExtensionDBID(const persistent::model::ObjectID& id) {
  const OASObject* ext = GetVorlExtension();
  if (ext == nullptr) return false;
  // Copy on write: the root, the extension and its info object are copied
  // (their other members stay shared); the old tree is left as it was.
  OASObject info = OASObject::Empty();
  if (const OASObject* old_info = ObjectAt(*ext, kExtensionInfoKey)) info = *old_info;
  if (id.empty()) {
    info.erase(std::string(kExtensionDBIDKey));
  } else {
    info[std::string(kExtensionDBIDKey)] = Dynamic::Of(id.Hex());
  }
  OASObject new_ext = *ext;
  new_ext[std::string(kExtensionInfoKey)] = Dynamic::Of(std::move(info));
  auto root = std::make_shared<OASObject>(*doc_);
  (*root)[std::string(kVorlExtensionKey)] = Dynamic::Of(std::move(new_ext));
  doc_ = std::move(root);
  return true;
}

base::Error OAS::MarshalJSON(std::string* out) const {
  const OASObject& doc = doc_ ? *doc_ : EmptyObject();
  const bool drop_docs = IsEmptyObjectAt(doc, "externalDocs");
  const OASObject* info = ObjectAt(doc, "info");
  const bool drop_license = info != nullptr && IsEmptyObjectAt(*info, "license");
  if (!drop_docs && !drop_license) return encoding::json::Marshal(doc, out);
  OASObject view = doc;
  if (drop_docs) view.erase(std::string("externalDocs"));
  if (drop_license) {
    OASObject new_info = *info;
    new_info.erase(std::string("license"));
    view[std::string("info")] = Dynamic::Of(std::move(new_info));
  }
  return encoding::json::Marshal(view, out);
}

base::Error OAS::UnmarshalJSON(std::string_view data) {
  auto doc = std::make_shared<OASObject>();
  if (auto err = ParseObject(data, doc.get())) return err;
  doc_ = std::move(doc);
  return {};
}

base::Error OAS::MarshalBSONValue(uint8_t* type, std::string* data) const {
  *type = encoding::bson::kEmbeddedDocument;
  return encoding::bson::Marshal(doc_ ? *doc_ : EmptyObject(), data);
}

base::Error OAS::UnmarshalBSONValue(uint8_t type, std::string_view data) {
  if (type == encoding::bson::kNull) {
    doc_.reset();
    return {};
  }
  if (type != encoding::bson::kEmbeddedDocument) {
    return base::Errorf("cannot decode BSON type 0x%02x into an OpenAPI document", type);
  }
  // Through JSON, so that numbers are held as their text like a parsed
  // document's.
  OASObject generic;
  if (auto err = encoding::bson::Unmarshal(data, &generic)) return err;
  std::string text;
  if (auto err = encoding::json::Marshal(generic, &text)) return err;
  return UnmarshalJSON(text);
}

}  // namespace norq::models
