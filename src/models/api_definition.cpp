/*
 * Turns an API record's stored OpenAPI document into a parsed one, and keeps the record's
 * identifier in step with that document. The decoded OASDoc and ready-made text meet in
 * PopulateOASFromText, which unescapes dots if configured, looks in the cache and loads only on a
 * miss. StoredOASText prepares such text straight from the stored form, so that a caller can skip
 * building OASDoc.
 */
#include "models/api_definition.h"

#include "base/context.h"
#include "config/snapshot.h"
#include "encoding/json/canonical.h"
#include "encoding/json/encode.h"
#include "encoding/json/quick_valid.h"
#include "encoding/json/scanner.h"
#include "gateway/apidef/oas/oas.h"
#include "gateway/certs/hex_sha256.h"
#include "jsonutil/replace_characters_in_json_field_names.h"
#include "openapi3/loader.h"

namespace norq::models {

NORQ_RECORD_INSTANCE(APIDefinition)

namespace {

// Stored documents keep "." in their keys as these six characters, since
// the document store refuses dots in keys.
constexpr std::string_view kEscapedDot = "\\u002e";

}  // namespace

void APIDefinition::SetObjectID(const persistent::model::ObjectID& id) {
  this->APIDefinition.Id = id;
  if (this->APIDefinition.IsOAS && OAS) OAS->SetVorlExtensionDBID(id);
}

base::Error APIDefinition::PopulateOAS() { return PopulateOAS(oasParsedCache()); }

base::Error APIDefinition::PopulateOAS(OASCache& cache) {
  // Comes before the early return, so an OAS without a document is dropped even when there is
  // nothing to load.
  if (OAS && !OAS->Document()) OAS = nullptr;
  // An empty stored document is no document: serving it would hand
  // gateways a definition without info or paths.
  if (!this->APIDefinition.IsOAS || OASDoc.empty()) return {};
  std::string text;
  if (auto err = encoding::json::Marshal(OASDoc, &text)) return err;
  return PopulateOASFromText(std::move(text), cache);
}

base::Error APIDefinition::PopulateOASFromText(std::string text, OASCache& cache) {
  if (OAS && !OAS->Document()) OAS = nullptr;
  if (!this->APIDefinition.IsOAS || text == "{}") return {};
  if (config::CurrentConfig()->EscapeDotsInOASPaths) {
    std::string unescaped;
    if (auto err =
            jsonutil::ReplaceCharactersInJsonFieldNames(text, kEscapedDot, ".", &unescaped)) {
      return err;
    }
    text = std::move(unescaped);
  }
  // The key covers the text after unescaping, so a text that the dot setting changes gets an entry
  // of its own.
  auto [key, has_key] = oasCacheKey(text);
  if (has_key) {
    if (auto hit = cache.Get(key); hit && *hit) {
      OAS = reflect::Ptr<models::OAS>::Make(models::OAS(*hit));
      return {};
    }
  }
  openapi3::Loader loader;
  loader.Context = base::Background();
  reflect::Ptr<openapi3::T> loaded;
  if (auto err = loader.LoadFromData(text, &loaded)) return err;
  std::shared_ptr<const HeldOASDocument> doc =
      HeldOASDocument::Hold(OASDocument(std::move(*loaded)));
  // Assigned only once loading has succeeded, which is what keeps the earlier value on failure.
  // The record and the cache then share one held document.
  OAS = reflect::Ptr<models::OAS>::Make(models::OAS(doc));
  if (has_key) cache.Set(key, std::move(doc));
  return {};
}

bool APIDefinition::StoredOASText(std::string_view stored, std::string* out) {
  size_t start = stored.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || stored[start] != '{') return false;
  // The full check runs only when the quick one says no. Up to here *out is untouched.
  if (!encoding::json::QuickValid(stored) && !encoding::json::Valid(stored)) return false;
  out->clear();
  return encoding::json::AppendCanonical(stored, out);
}

bool APIDefinition::ContainsTags(const reflect::Slice<std::string>& tags) const {
  for (const std::string& own : this->APIDefinition.Tags) {
    for (const std::string& tag : tags) {
      if (own == tag) return true;
    }
  }
  return false;
}

std::pair<std::string, bool> APIDefinition::oasCacheKey(std::string_view text) const {
  if (this->APIDefinition.APIID.empty() || !UpdatedAt) return {std::string(), false};
  std::string key = this->APIDefinition.APIID;
  key += '-';
  // UTC gives one instant one key whatever its zone: 12:00 at +02:00 is written as 10:00Z.
  key += UpdatedAt->UTC().FormatRFC3339Nano();
  key += '-';
  key += gateway::certs::HexSHA256(text);
  return {std::move(key), true};
}

}  // namespace norq::models
