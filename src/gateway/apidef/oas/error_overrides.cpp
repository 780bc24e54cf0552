/*
 * Converts error overrides between the extension's records and the classic definition, with Fill
 * reading the classic side and ExtractTo writing it. ErrorOverrides handles the enabled flag,
 * which is the inverse of the classic disabled flag, and hands the rules to ErrorOverridesMap. The
 * map converts each status code's list in order, rule by rule.
 */
#include "gateway/apidef/oas/error_overrides.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(ErrorMatcher)
NORQ_RECORD_INSTANCE(ErrorResponse)
NORQ_RECORD_INSTANCE(ErrorOverride)
NORQ_RECORD_INSTANCE(ErrorOverrides)

void ErrorMatcher::ExtractTo(apidef::ErrorMatcher* out) const {
  out->Flag = Flag;
  out->MessagePattern = MessagePattern;
  out->BodyField = BodyField;
  out->BodyValue = BodyValue;
}

void ErrorResponse::ExtractTo(apidef::ErrorResponse* out) const {
  out->StatusCode = StatusCode;
  out->Body = Body;
  out->Message = Message;
  out->Template = Template;
  out->Headers = Headers;
}

// Match is not reset when the classic rule has none, so the target should be a fresh record, as
// the newly resized list in ErrorOverridesMap::Fill provides.
void ErrorOverride::Fill(const apidef::ErrorOverride& in) {
  if (in.Match) {
    // The compiled pattern is a gateway cache and is not carried.
    Match = reflect::Ptr<ErrorMatcher>::Make(ErrorMatcher{
        in.Match->Flag, in.Match->MessagePattern, in.Match->BodyField, in.Match->BodyValue});
  }
  Response.StatusCode = in.Response.StatusCode;
  Response.Body = in.Response.Body;
  Response.Message = in.Response.Message;
  Response.Template = in.Response.Template;
  Response.Headers = in.Response.Headers;
}

void ErrorOverride::ExtractTo(apidef::ErrorOverride* out) const {
  if (Match) {
    out->Match = reflect::Ptr<apidef::ErrorMatcher>::Make();
    Match->ExtractTo(out->Match.get());
  }
  Response.ExtractTo(&out->Response);
}

void ErrorOverridesMap::Fill(const apidef::APIDefinition& api) {
  if (api.ErrorOverrides.empty()) return;
  if (IsNil()) MakeEmpty();
  for (const auto& [code, list] : api.ErrorOverrides) {
    // Built aside and then assigned, so a code's old list is replaced as a whole and never merged
    // with the new one.
    reflect::Slice<ErrorOverride> converted;
    converted.resize(list.size());
    for (size_t i = 0; i < list.size(); ++i) converted[i].Fill(list[i]);
    (*this)[code] = std::move(converted);
  }
}

void ErrorOverridesMap::ExtractTo(apidef::APIDefinition* api) const {
  if (empty()) return;
  if (api->ErrorOverrides.IsNil()) api->ErrorOverrides.MakeEmpty();
  for (const auto& [code, list] : *this) {
    reflect::Slice<apidef::ErrorOverride> converted;
    converted.resize(list.size());
    for (size_t i = 0; i < list.size(); ++i) list[i].ExtractTo(&converted[i]);
    api->ErrorOverrides[code] = std::move(converted);
  }
}

void ErrorOverrides::Fill(const apidef::APIDefinition& api) {
  Enabled = !api.ErrorOverridesDisabled;
  if (!api.ErrorOverrides.empty()) {
    // Cleared first because the map's Fill keeps codes that the classic map lacks. When the
    // classic map is empty, the current Value stays.
    Value = ErrorOverridesMap();
    Value.Fill(api);
  }
}

void ErrorOverrides::ExtractTo(apidef::APIDefinition* api) const {
  api->ErrorOverridesDisabled = !Enabled;
  // Reset before the copy, so codes missing from Value disappear and an empty Value leaves a nil
  // map.
  api->ErrorOverrides = apidef::ErrorOverridesMap();
  if (!Value.empty()) Value.ExtractTo(api);
}

}  // namespace norq::gateway::apidef::oas
