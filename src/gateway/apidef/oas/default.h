// The default gateway extension of a plain OpenAPI document: the settings
// an import takes from its caller (VorlExtensionConfigParams), the fixed
// user-facing errors of the import, and the URL helpers it uses. The import
// itself is BuildDefaultVorlExtension of OAS (default.cpp).
//
// Thread-safety: plain values and reentrant functions; the error values
// are made once at start-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "openapi3/openapi3.h"

namespace norq::gateway::apidef::oas {

struct VorlExtensionConfigParams {
  // Empty: keep the extension's, else take the document's first server.
  std::string UpstreamURL;
  // Empty: keep the extension's, else "/".
  std::string ListenPath;
  std::string CustomDomain;
  std::string ApiID;
  // When present, import the document's security schemes and switch
  // authentication on or off.
  std::optional<bool> Authentication;
  std::optional<bool> AllowList;
  std::optional<bool> ValidateRequest;
  std::optional<bool> MockResponse;
  std::string SecurityProcessingMode;
  // Set by the import for each path item: whether it declares parameters.
  bool pathItemHasParameters = false;
};

extern const base::Error errEmptyServersObject;
extern const base::Error errEmptySecurityObject;
extern const base::Error errInvalidUpstreamURL;
extern const base::Error errInvalidServerURL;

// Whether the text holds a "{" and a "}", anywhere.
bool isURLParametrized(std::string_view url);
// url with the placeholders of the document's first server's variables
// replaced by their defaults.
base::Error generateUrlUsingDefaultVariableValues(const openapi3::T& doc, const std::string& url,
                                                  std::string* out);
// None for a URL with a scheme; else errInvalidUpstreamURL for a URL from
// the settings, or an error wrapping errInvalidServerURL that quotes it.
base::Error getURLFormatErr(bool from_settings, const std::string& url);

}  // namespace norq::gateway::apidef::oas
