/*
 * Completes the gateway extension of an OpenAPI document from the caller's settings, the values
 * the extension already holds and the document itself. BuildDefaultVorlExtension gets or installs
 * the extension and edits it in place, so changes made by earlier steps remain when a later step
 * returns an error. The upstream URL is picked in that order of preference. A URL taken from the
 * first server has its variables filled in, and a newly picked URL must pass getURLFormatErr
 * before it is stored. Authentication and middleware are imported last, once the URL is settled.
 */
#include "gateway/apidef/oas/default.h"

#include <utility>

#include "base/gofmt.h"
#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/oas/oas_frame.h"
#include "openapi3/uri.h"

namespace norq::gateway::apidef::oas {

namespace {

constexpr std::string_view kExampleURL = "https://api.example.com";

}  // namespace

// These const values have external linkage only because default.h declares them extern first;
// without that include each would be local to its own translation unit.
const base::Error errEmptyServersObject = base::New(
    "The \u2018servers\u2019 object is empty in your OAS. You can either add a \u2018servers\u2019 "
    "section to your OpenAPI description or provide a Custom Upstream URL in the manual "
    "configuration options below.");
const base::Error errEmptySecurityObject = base::New(
    "The \u2018security\u2019 object is empty in your OAS. When enabling authentication, your "
    "OpenAPI description must include a \u2018security\u2019 object that defines the "
    "authentication schemes. You can either add a \u2018security\u2019 object or disable "
    "authentication in the API settings.");
const base::Error errInvalidUpstreamURL = base::New(
    "The manually configured upstream URL is not valid. The URL must be absolute and properly "
    "formatted (e.g. " +
    std::string(kExampleURL) + "). Please check the URL format and try again.");
const base::Error errInvalidServerURL = base::New(
    "The first entry in the \u2018servers\u2019 object of your OAS is not valid. The URL must be "
    "absolute and properly formatted (e.g. " +
    std::string(kExampleURL) + ").");

bool isURLParametrized(std::string_view url) {
  return url.find('{') != std::string_view::npos && url.find('}') != std::string_view::npos;
}

base::Error generateUrlUsingDefaultVariableValues(const openapi3::T& doc, const std::string& url,
                                                  std::string* out) {
  std::string result = url;
  if (!doc.Servers.empty() && doc.Servers[0]) {
    for (const auto& [name, variable] : doc.Servers[0]->Variables) {
      const std::string placeholder = "{" + name + "}";
      // Checked before the default, so a variable the URL does not use may lack one without
      // causing an error.
      if (result.find(placeholder) == std::string::npos) continue;
      if (!variable || variable->Default.empty()) {
        return base::Errorf("server variable %s does not have a default value", name);
      }
      // The search resumes behind the inserted text, so a default that contains its own
      // placeholder cannot loop forever.
      for (size_t at = result.find(placeholder); at != std::string::npos;
           at = result.find(placeholder, at + variable->Default.size())) {
        result.replace(at, placeholder.size(), variable->Default);
      }
    }
  }
  // Braces left at this point come from a variable the first server does not declare, or from a
  // default that holds braces itself.
  if (isURLParametrized(result)) return base::New("server URL contains undefined variables");
  *out = std::move(result);
  return {};
}

base::Error getURLFormatErr(bool from_settings, const std::string& url) {
  openapi3::URI u;
  // A relative reference such as "/just/a/path" can parse without error, so the scheme is tested
  // as well.
  if (!openapi3::ParseURI(url, &u) && !u.Scheme.empty()) return {};
  if (from_settings) return errInvalidUpstreamURL;
  return base::Wrap(errInvalidServerURL.Message() + " " +
                        base::Sprintf("Please update %q to be a valid URL and try again.", url),
                    {errInvalidServerURL});
}

base::Error OAS::BuildDefaultVorlExtension(const VorlExtensionConfigParams& params,
                                           bool is_import) {
  auto ext = GetVorlExtension();
  if (!ext) {
    ext = reflect::Ptr<XVorlAPIGateway>::Make();
    // Installed while still empty; the writes below reach it through the shared pointer.
    SetVorlExtension(ext);
  }
  if (is_import) {
    ext->Info.State.Active = true;
    ext->Info.State.Internal = false;
    ext->Server.ListenPath.Strip = true;
    if (!ext->Middleware) ext->Middleware.Allocate();
    if (!ext->Middleware->Global) ext->Middleware->Global.Allocate();
    oas::Global& global = *ext->Middleware->Global;
    // Allocated and enabled only when the section is absent, so a section that was switched off
    // stays off on a later import. The state and strip flags above are overwritten on each import
    // instead.
    if (!global.ContextVariables) global.ContextVariables.Allocate().Enabled = true;
    if (!global.TrafficLogs) global.TrafficLogs.Allocate().Enabled = true;
  }
  if (ext->Info.Name.empty() && Info) ext->Info.Name = Info->Title;
  if (!params.ApiID.empty()) ext->Info.ID = params.ApiID;
  if (!params.ListenPath.empty()) {
    ext->Server.ListenPath.Value = params.ListenPath;
  } else if (ext->Server.ListenPath.Value.empty()) {
    ext->Server.ListenPath.Value = "/";
  }
  if (!params.CustomDomain.empty()) {
    // A custom domain section that already exists keeps its enabled flag and only has its name
    // replaced.
    if (!ext->Server.CustomDomain) ext->Server.CustomDomain.Allocate().Enabled = true;
    ext->Server.CustomDomain->Name = params.CustomDomain;
  }

  std::string candidate;
  bool has_candidate = false;
  const bool from_settings = !params.UpstreamURL.empty();
  if (from_settings) {
    candidate = params.UpstreamURL;
    has_candidate = true;
  } else if (ext->Upstream.URL.empty()) {
    // Reached only when neither the settings nor the extension gives a URL, so a document without
    // servers is accepted in the other cases.
    if (Servers.empty() || !Servers[0]) return errEmptyServersObject;
    candidate = Servers[0]->URL;
    has_candidate = true;
    if (isURLParametrized(candidate)) {
      std::string generated;
      if (auto err = generateUrlUsingDefaultVariableValues(*this, candidate, &generated)) {
        return err;
      }
      candidate = std::move(generated);
    }
  }
  // Without a candidate the extension's own URL stays as it is and is not checked again.
  if (has_candidate) {
    if (auto err = getURLFormatErr(from_settings, candidate)) return err;
    ext->Upstream.URL = candidate;
  }

  // An absent value leaves authentication alone, while a present false still runs the import.
  if (params.Authentication) {
    if (auto err = importAuthentication(*params.Authentication)) return err;
  }
  if (!params.SecurityProcessingMode.empty()) {
    // A section allocated just to hold the mode keeps authentication disabled.
    if (!ext->Server.Authentication) ext->Server.Authentication.Allocate();
    ext->Server.Authentication->SecurityProcessingMode = params.SecurityProcessingMode;
  }
  ImportMiddlewares(params);
  return {};
}

}  // namespace norq::gateway::apidef::oas
