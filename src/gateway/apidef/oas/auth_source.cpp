#include "gateway/apidef/oas/auth_source.h"

#include <utility>

#include "gateway/apidef/oas/oas_frame.h"
#include "gateway/apidef/upstream_auth.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(AuthSource)
NORQ_RECORD_INSTANCE(AuthSources)

void AuthSource::Fill(const apidef::AuthSource& classic) {
  Enabled = classic.Enabled;
  Name = classic.Name;
}

void AuthSource::ExtractTo(apidef::AuthSource* classic) const {
  classic->Enabled = Enabled;
  classic->Name = Name;
}

void AuthSource::Fill(bool enabled, std::string name) {
  Enabled = enabled;
  Name = std::move(name);
}

void AuthSource::ExtractTo(bool* enabled, std::string* name) const {
  *enabled = Enabled;
  *name = Name;
}

namespace {

void fillSource(reflect::Ptr<AuthSource>& source, bool enabled, const std::string& name) {
  if (!source) source.Allocate();
  source->Fill(enabled, name);
}

void dropWhenEmpty(reflect::Ptr<AuthSource>& source) {
  if (shouldOmit(source)) source.reset();
}

}  // namespace

void AuthSources::Fill(const apidef::AuthConfig& entry) {
  fillSource(Header, !entry.DisableHeader, entry.AuthHeaderName);
  fillSource(Query, entry.UseParam, entry.ParamName);
  fillSource(Cookie, entry.UseCookie, entry.CookieName);
  dropWhenEmpty(Cookie);
  dropWhenEmpty(Header);
  dropWhenEmpty(Query);
}

void AuthSources::ExtractTo(apidef::AuthConfig* entry) const {
  if (Header) {
    bool enabled = false;
    Header->ExtractTo(&enabled, &entry->AuthHeaderName);
    entry->DisableHeader = !enabled;
  } else {
    entry->DisableHeader = true;
  }
  if (Query) Query->ExtractTo(&entry->UseParam, &entry->ParamName);
  if (Cookie) Cookie->ExtractTo(&entry->UseCookie, &entry->CookieName);
}

void AuthSources::Import(std::string_view source) {
  AuthSource fresh{true, ""};
  if (source == "header") {
    Header = reflect::Ptr<AuthSource>::Make(fresh);
  } else if (source == "cookie") {
    Cookie = reflect::Ptr<AuthSource>::Make(fresh);
  } else if (source == "query") {
    Query = reflect::Ptr<AuthSource>::Make(fresh);
  }
}

}  // namespace norq::gateway::apidef::oas
