#include "gateway/apidef/oas/operation_mock_response.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/ascii.h"
#include "gateway/apidef/endpoints.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(FromOASExamples)
NORQ_RECORD_INSTANCE(MockResponse)

namespace {

// The token characters of an HTTP header name.
bool headerNameByte(unsigned char c) {
  if (c >= 0x80) return false;
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

// Go's textproto.CanonicalMIMEHeaderKey: the first letter and every letter
// after a "-" in upper case, the others in lower case; a name holding a
// byte that cannot be in a header name is left as it is.
std::string canonicalHeaderName(std::string name) {
  for (char c : name) {
    if (!headerNameByte(static_cast<unsigned char>(c))) return name;
  }
  bool upper = true;
  for (char& c : name) {
    c = upper ? base::ToUpperASCII(c) : base::ToLowerASCII(c);
    upper = c == '-';
  }
  return name;
}

}  // namespace

void MockResponse::Fill(const apidef::MockResponseMeta& meta) {
  oas::Headers headers;
  headers.MakeEmpty();
  for (const auto& [name, value] : meta.Headers) headers.Add(canonicalHeaderName(name), value);
  std::stable_sort(headers.begin(), headers.end(),
                   [](const Header& a, const Header& b) { return a.Name < b.Name; });
  Enabled = !meta.Disabled;
  Code = meta.Code;
  Body = meta.Body;
  Headers = std::move(headers);
}

void MockResponse::ExtractTo(apidef::MockResponseMeta* meta) const {
  meta->Disabled = !Enabled;
  meta->Code = Code;
  meta->Body = Body;
  meta->Headers = Headers.empty() ? reflect::Map<std::string, std::string>() : Headers.Map();
}

void MockResponse::Import(bool enabled) {
  Enabled = enabled;
  FromOASExamples = reflect::Ptr<oas::FromOASExamples>::Make();
  FromOASExamples->Enabled = enabled;
}

}  // namespace norq::gateway::apidef::oas
