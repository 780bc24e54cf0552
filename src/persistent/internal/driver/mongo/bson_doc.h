// Bson: an owned libbson document, and the conversions between the
// persistent layer's values (DBMs, records) and the documents libmongoc
// takes and returns, through the record-driven BSON layer.
//
// Thread-safety: a Bson belongs to one thread at a time.
#pragma once

#include <bson/bson.h>

#include <string_view>

#include "base/error.h"
#include "persistent/model/dbm.h"
#include "reflect/type_info.h"

namespace norq::persistent::internal::driver::mongo {

class Bson {
 public:
  Bson() { bson_init(&doc_); }
  ~Bson() { bson_destroy(&doc_); }
  Bson(const Bson&) = delete;
  Bson& operator=(const Bson&) = delete;

  bson_t* get() { return &doc_; }
  const bson_t* get() const { return &doc_; }
  // Empties the document so that it can be filled again.
  void Reset() {
    bson_destroy(&doc_);
    bson_init(&doc_);
  }

 private:
  bson_t doc_;
};

// Appends the elements of v (a record, map or pointer to one) to *doc.
base::Error AppendValue(bson_t* doc, const reflect::TypeInfo& t, const void* v);
base::Error AppendDBM(bson_t* doc, const model::DBM& m);
// Appends key: {elements of v} (a sub-document).
base::Error AppendSubDocument(bson_t* doc, std::string_view key, const reflect::TypeInfo& t,
                              const void* v);

// Decodes doc into v of type t.
base::Error Decode(const bson_t* doc, const reflect::TypeInfo& t, void* v);
base::Error DecodeDBM(const bson_t* doc, model::DBM* out);

}  // namespace norq::persistent::internal::driver::mongo
