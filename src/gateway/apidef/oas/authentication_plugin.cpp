/*
 * Converts custom plugin authentication between the classic definition and nested document
 * records. CustomPluginAuthentication passes the whole definition down through
 * AuthenticationPlugin and IDExtractor to IDExtractorConfig, because on the classic side AuthCheck
 * and IdExtractor are siblings rather than nested. The innermost settings are an untyped map
 * there, so they are decoded by key on the way in and sent through JSON on the way out. An error
 * in that step is logged, not returned, and leaves the target settings unchanged.
 */
#include "gateway/apidef/oas/authentication_plugin.h"

#include <cmath>
#include <string_view>

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "encoding/json/fields.h"
#include "gateway/apidef/is_zero.h"
#include "gateway/apidef/oas/oas_frame.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(IDExtractorConfig)
NORQ_RECORD_INSTANCE(IDExtractor)
NORQ_RECORD_INSTANCE(AuthenticationPlugin)
NORQ_RECORD_INSTANCE(CustomPluginAuthentication)

namespace {

// The classic extractor settings decoded by their key names, matched
// exactly first, then without regard to case. Texts must be texts and the
// match index a number (a fractional one is cut to its whole part); no
// value is converted from another kind. A null value leaves its field
// empty.
base::Error decodeExtractorConfig(const reflect::Map<std::string, reflect::Dynamic>& in,
                                  apidef::IDExtractorConfig* out) {
  // Exactly one of text and number is set, and which one decides the kind of value the key
  // accepts.
  struct Key {
    std::string_view name;
    std::string* text;
    reflect::GoInt* number;
  };
  const Key keys[] = {{"header_name", &out->HeaderName, nullptr},
                      {"param_name", &out->FormParamName, nullptr},
                      {"regex_expression", &out->RegexExpression, nullptr},
                      {"regex_match_index", nullptr, &out->RegexMatchIndex},
                      {"xpath_expression", &out->XPathExpression, nullptr}};
  for (const Key& key : keys) {
    const reflect::Dynamic* value = nullptr;
    // An exact match wins over one that differs in case. Without it, the first folded match in the
    // map's order is taken, so "Header_Name" is read when "header_name" is absent.
    for (const auto& [name, v] : in) {
      if (name == key.name) value = &v;
    }
    if (value == nullptr) {
      for (const auto& [name, v] : in) {
        if (value == nullptr && encoding::json::EqualFoldKey(name, key.name)) value = &v;
      }
    }
    if (value == nullptr || value->IsNil()) continue;
    std::string text;
    // The value is encoded as JSON and its first byte gives its kind: a quote means text, a digit
    // or minus a number. True, an object or a list matches neither and ends in the error below.
    if (auto err = encoding::json::AppendValue(&text, *value->Type(), value->Value())) return err;
    const bool is_text = !text.empty() && text[0] == '"';
    const bool is_number = !text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'));
    if (key.text != nullptr && is_text) {
      if (auto err = encoding::json::Unmarshal(text, key.text)) return err;
      continue;
    }
    if (key.number != nullptr && is_number) {
      // Read as a double so that a fraction is accepted, then cut toward zero: 2.9 gives 2 and
      // -1.7 gives -1.
      double n = 0;
      if (auto err = encoding::json::Unmarshal(text, &n)) return err;
      *key.number = static_cast<reflect::GoInt>(std::trunc(n));
      continue;
    }
    // Also reached when the kind does not fit the key, such as 5 under "header_name". Keys earlier
    // in the table may already be written to out by then, so a caller must not use it after an
    // error.
    return base::Errorf("'%s' expected type '%s', got unconvertible type '%s'", key.name,
                        key.text != nullptr ? "string" : "int", value->Type()->String());
  }
  return {};
}

}  // namespace

void IDExtractorConfig::Fill(const apidef::APIDefinition& api) {
  // Decoded into a local first, so a failure halfway leaves this record's fields as they were.
  apidef::IDExtractorConfig classic;
  if (auto err =
          decodeExtractorConfig(api.CustomMiddleware.IdExtractor.ExtractorConfig, &classic)) {
    log().WithError(err).Error("error while decoding IDExtractorConfig");
    return;
  }
  HeaderName = classic.HeaderName;
  FormParamName = classic.FormParamName;
  Regexp = classic.RegexExpression;
  RegexpMatchIndex = classic.RegexMatchIndex;
  XPathExp = classic.XPathExpression;
}

void IDExtractorConfig::ExtractTo(apidef::APIDefinition* api) const {
  apidef::IDExtractorConfig classic;
  classic.HeaderName = HeaderName;
  classic.FormParamName = FormParamName;
  classic.RegexExpression = Regexp;
  classic.RegexMatchIndex = RegexpMatchIndex;
  classic.XPathExpression = XPathExp;
  // The trip through JSON text turns the struct into a map under its JSON key names, since the
  // classic field is a map and not a struct.
  std::string text;
  if (auto err = encoding::json::Marshal(classic, &text)) {
    log().WithError(err).Error("error while marshalling IDExtractorConfig");
    return;
  }
  reflect::Map<std::string, reflect::Dynamic> config;
  if (auto err = encoding::json::Unmarshal(text, &config)) {
    log().WithError(err).Error("error while encoding IDExtractorConfig");
    return;
  }
  // With nothing encoded, the field gets a default-made map instead of the decoded empty one.
  if (config.empty()) config = reflect::Map<std::string, reflect::Dynamic>();
  api->CustomMiddleware.IdExtractor.ExtractorConfig = std::move(config);
}

void IDExtractor::Fill(const apidef::APIDefinition& api) {
  const apidef::MiddlewareIdExtractor& classic = api.CustomMiddleware.IdExtractor;
  // The classic flag is negative, so it is inverted here and again in ExtractTo.
  Enabled = !classic.Disabled;
  Source = classic.ExtractFrom;
  With = classic.ExtractWith;
  fillBlock(Config, [&](IDExtractorConfig& c) { c.Fill(api); });
}

void IDExtractor::ExtractTo(apidef::APIDefinition* api) const {
  apidef::MiddlewareIdExtractor& classic = api->CustomMiddleware.IdExtractor;
  classic.Disabled = !Enabled;
  classic.ExtractFrom = Source;
  classic.ExtractWith = With;
  extractBlock(Config, [&](const IDExtractorConfig& c) { c.ExtractTo(api); });
}

void AuthenticationPlugin::Fill(const apidef::APIDefinition& api) {
  const apidef::MiddlewareDefinition& check = api.CustomMiddleware.AuthCheck;
  Enabled = !check.Disabled;
  FunctionName = check.Name;
  Path = check.Path;
  RawBodyOnly = check.RawBodyOnly;
  RequireSession = check.RequireSession;
  fillBlock(IDExtractor, [&](oas::IDExtractor& e) { e.Fill(api); });
}

void AuthenticationPlugin::ExtractTo(apidef::APIDefinition* api) const {
  apidef::MiddlewareDefinition& check = api->CustomMiddleware.AuthCheck;
  check.Disabled = !Enabled;
  check.Name = FunctionName;
  check.Path = Path;
  check.RawBodyOnly = RawBodyOnly;
  check.RequireSession = RequireSession;
  extractBlock(IDExtractor, [&](const oas::IDExtractor& e) { e.ExtractTo(api); });
}

void CustomPluginAuthentication::Fill(const apidef::APIDefinition& api) {
  Enabled = api.CustomPluginAuthEnabled;
  fillBlock(Config, [&](AuthenticationPlugin& p) { p.Fill(api); });
  // A missing or empty entry is skipped, leaving AuthSources as it is.
  if (auto it = api.AuthConfigs.find("coprocess");
      it != api.AuthConfigs.end() && !apidef::IsEmpty(it->second)) {
    AuthSources.Fill(it->second);
  }
}

void CustomPluginAuthentication::ExtractTo(apidef::APIDefinition* api) const {
  api->CustomPluginAuthEnabled = Enabled;
  extractBlock(Config, [&](const AuthenticationPlugin& p) { p.ExtractTo(api); });
  apidef::AuthConfig entry;
  AuthSources.ExtractTo(&entry);
  // What no sources at all give: the header off and nothing named.
  const bool nothing = entry.DisableHeader && entry.AuthHeaderName.empty() && !entry.UseParam &&
                       entry.ParamName.empty() && !entry.UseCookie && entry.CookieName.empty();
  // Returning here leaves an older "coprocess" entry in place; otherwise the new entry replaces it
  // whole, including fields the sources do not cover.
  if (nothing) return;
  if (api->AuthConfigs.IsNil()) api->AuthConfigs.MakeEmpty();
  api->AuthConfigs["coprocess"] = entry;
}

}  // namespace norq::gateway::apidef::oas
