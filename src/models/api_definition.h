// APIDefinition: the data layer's API record, stored in "vorl_apis": the
// classic definition with the API's OpenAPI document and its owners.
//
// Its JSON nests the classic definition under "api_definition" and writes
// the parsed document under "oas" (left out when absent); the stored
// document ("oas_doc") never appears in JSON. In the stored document the
// classic definition's fields sit at the top level, and in "vorl_apis" its
// columns carry no prefix: the "inline" option of its JSON tag, which the
// JSON codec ignores as Go's does, tells the ORM not to prefix them.
//
// PopulateOAS loads OASDoc into OAS through the process-wide parse cache;
// a document taken from the cache is shared (never changed) with every
// record of the same API and text, and SetObjectID writes a copy (see
// oas.h).
//
// Thread-safety: a plain value. PopulateOAS and SetObjectID change the
// record and need it owned by the caller; the const operations may run on
// several threads at once.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/time.h"
#include "gateway/apidef/api_definition.h"
#include "models/oas.h"
#include "models/oas_parsed_cache.h"
#include "persistent/model/dbm.h"
#include "persistent/model/object_id.h"
#include "reflect/describe.h"

namespace norq::models {

inline constexpr std::string_view kAPIDefinitionTable = "vorl_apis";

struct APIDefinition {
  // The embedded classic definition (Go's anonymous field).
  gateway::apidef::APIDefinition APIDefinition;
  reflect::Ptr<models::OAS> OAS;
  persistent::model::DBM OASDoc;
  reflect::Slice<persistent::model::ObjectID> UserGroupOwners;
  reflect::Slice<persistent::model::ObjectID> UserOwners;
  reflect::Ptr<base::Time> UpdatedAt;

  std::string TableName() const { return std::string(kAPIDefinitionTable); }
  persistent::model::ObjectID GetObjectID() const { return this->APIDefinition.Id; }
  // Stores id in the classic definition's Id and, for an OpenAPI
  // definition whose document carries the vendor extension, in the
  // extension's info.dbId.
  void SetObjectID(const persistent::model::ObjectID& id);

  // Fills OAS from OASDoc for an OpenAPI definition with a non-empty
  // stored document (nothing otherwise): the document's JSON, dots
  // unescaped in keys when the configuration asks for it, taken from the
  // cache or loaded (references resolved, none to other documents),
  // held (see held_oas.h) and cached. Returns the first failure unchanged; OAS then
  // keeps its earlier value. An OAS read without a document is dropped
  // first. The overload takes the cache to use.
  base::Error PopulateOAS();
  base::Error PopulateOAS(OASCache& cache);
  // PopulateOAS for a record whose stored document was read as text and
  // not into OASDoc: text is what encoding OASDoc would have written (see
  // StoredOASText); "{}" is no document.
  base::Error PopulateOASFromText(std::string text, OASCache& cache);

  // Writes to *out the JSON text that PopulateOAS encodes for the document
  // that reading stored (the text of a JSON object) into OASDoc gives,
  // without building OASDoc. False when that read could fail or the text
  // nests too deeply for the shortcut; such texts take the decoding road.
  static bool StoredOASText(std::string_view stored, std::string* out);

  // True when one of the definition's tags equals one of tags, byte for
  // byte.
  bool ContainsTags(const reflect::Slice<std::string>& tags) const;

  // The parse-cache key for the document text and whether there is one:
  // "<APIID>-<UpdatedAt, UTC RFC 3339 with nanoseconds>-<hex SHA-256 of
  // text>"; none without APIID or UpdatedAt.
  std::pair<std::string, bool> oasCacheKey(std::string_view text) const;
};
NORQ_RECORD(APIDefinition, "models",
            (APIDefinition, R"(bson:",inline" json:"api_definition,inline")", Embedded),
            (OAS, R"(bson:"oas,omitempty" json:"oas,omitempty")"),
            (OASDoc, R"(bson:"oas_doc" json:"-")"),
            (UserGroupOwners, R"(bson:"user_group_owners" json:"user_group_owners")"),
            (UserOwners, R"(bson:"user_owners" json:"user_owners")"),
            (UpdatedAt, R"(bson:"updated_at" json:"updated_at")"));
NORQ_RECORD_EXTERN(APIDefinition)

}  // namespace norq::models
