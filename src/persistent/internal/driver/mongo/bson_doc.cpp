/*
 * Converts between described C++ values and libbson documents by handing each value to the
 * encoding::bson layer together with its type. The DBM variants only supply the DBM's type to the
 * general functions.
 */
#include "persistent/internal/driver/mongo/bson_doc.h"

#include <string>

#include "encoding/bson/marshal.h"
#include "encoding/bson/unmarshal.h"
#include "reflect/describe.h"

namespace norq::persistent::internal::driver::mongo {

base::Error AppendValue(bson_t* doc, const reflect::TypeInfo& t, const void* v) {
  return encoding::bson::AppendDocument(doc, t, v);
}

base::Error AppendDBM(bson_t* doc, const model::DBM& m) {
  return AppendValue(doc, reflect::TypeOf<model::DBM>(), &m);
}

base::Error AppendSubDocument(bson_t* doc, std::string_view key, const reflect::TypeInfo& t,
                              const void* v) {
  bson_t child;
  bson_append_document_begin(doc, key.data(), int(key.size()), &child);
  // Held back until the child is ended: doc cannot be used again while a sub-document is still
  // open in it.
  base::Error err = AppendValue(&child, t, v);
  bson_append_document_end(doc, &child);
  return err;
}

base::Error Decode(const bson_t* doc, const reflect::TypeInfo& t, void* v) {
  // A view of doc's own bytes, not a copy.
  std::string_view data(reinterpret_cast<const char*>(bson_get_data(doc)), doc->len);
  return encoding::bson::UnmarshalValue(data, t, v);
}

base::Error DecodeDBM(const bson_t* doc, model::DBM* out) {
  return Decode(doc, reflect::TypeOf<model::DBM>(), out);
}

}  // namespace norq::persistent::internal::driver::mongo
