/*
 * Validates server URL templates, matches request URLs against them and works out the base path. A
 * template is plain text with {name} parts, scanned afresh by each method rather than parsed once
 * and kept. Servers asks its elements in list order and skips null ones when validating and
 * matching. The methods that return results through pointers overwrite what the caller had there.
 */
#include "openapi3/server.h"

#include <algorithm>

#include "base/gofmt.h"
#include "openapi3/object_codec.h"
#include "openapi3/uri.h"

namespace norq::openapi3 {

NORQ_RECORD(ServerVariableBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"), (Enum, R"(json:"enum,omitempty")"),
            (Default, R"(json:"default,omitempty")"),
            (Description, R"(json:"description,omitempty")"));
NORQ_RECORD(ServerBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"), (URL, R"(json:"url" oas:"always")"),
            (Description, R"(json:"description,omitempty")"),
            (Variables, R"(json:"variables,omitempty")"));

NORQ_OPENAPI3_OBJECT_CODEC(ServerVariable, true)
NORQ_OPENAPI3_OBJECT_CODEC(Server, true)

}  // namespace norq::openapi3

namespace norq::openapi3 {

base::Error ServerVariable::Validate(const base::Context& c,
                                     const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  // The variable's own JSON goes into the message, because the variable does not know the name it
  // is stored under. If encoding fails, that error is returned instead.
  if (Default.empty()) {
    std::string text;
    if (auto err = MarshalJSON(&text)) return err;
    return base::Errorf("field default is required in %s", text);
  }
  return validateExtensions(ctx, Extensions);
}

base::Error Server::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  if (URL.empty()) return base::New("value of url must be a non-empty string");
  auto opening = std::count(URL.begin(), URL.end(), '{');
  if (opening != std::count(URL.begin(), URL.end(), '}')) {
    return base::New("server URL has mismatched { and }");
  }
  // Equal counts plus the search below tie the two sides together: map keys are distinct, so when
  // each is found in the URL, no placeholder is left without a declaration. "/{a}/{b}" with only a
  // declared fails here, 2 against 1.
  if (size_t(opening) != Variables.size()) return base::New("server has undeclared variables");
  for (const auto& [name, v] : Variables) {
    if (URL.find("{" + name + "}") == std::string::npos) {
      return base::New("server has undeclared variables");
    }
    if (!v) continue;
    if (auto err = v->Validate(ctx)) return err;
  }
  return validateExtensions(ctx, Extensions);
}

base::Error Servers::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  for (const auto& s : *this) {
    if (!s) continue;
    if (auto err = s->Validate(ctx)) return err;
  }
  return {};
}

base::Error Server::ParameterNames(std::vector<std::string>* out) const {
  // Names are trimmed of blanks, so "/{ a }/{b}" gives "a" and "b". On a missing '}' the names
  // found before it stay in the output.
  out->clear();
  std::string_view rest = URL;
  auto trim = [](std::string_view s) {
    auto blank = [](char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
  };
  while (true) {
    size_t open = rest.find('{');
    if (open == std::string_view::npos) return {};
    rest = rest.substr(open + 1);
    size_t close = rest.find('}');
    if (close == std::string_view::npos) return base::New("missing '}'");
    out->emplace_back(trim(rest.substr(0, close)));
    rest = rest.substr(close + 1);
  }
}

// Walks template and input side by side. With "/{ver}/api" and "/v2/api/pets", the slash matches,
// {ver} takes "v2", "/api" matches, and "/pets" remains. On false, params may already hold some
// values and remaining is untouched.
bool Server::MatchRawURL(std::string_view input, std::vector<std::string>* params,
                         std::string* remaining) const {
  params->clear();
  std::string_view tmpl = URL;
  // A final "/" of the template is left unmatched, so that the slash stays in the input and begins
  // the remaining path.
  while (!tmpl.empty() && tmpl != "/") {
    if (tmpl[0] == '{') {
      size_t close = tmpl.find('}');
      if (close == std::string_view::npos) return false;
      tmpl = tmpl.substr(close + 1);
      size_t end = input.size();
      // A value ends at the character that follows the placeholder in the template, at a slash, or
      // at the end of input, whichever comes first. A failed find gives the largest size_t, which
      // min discards.
      if (!tmpl.empty()) end = std::min(end, input.find(tmpl[0]));
      end = std::min(end, input.find('/'));
      params->emplace_back(input.substr(0, end));
      input = input.substr(end);
      continue;
    }
    if (input.empty() || input[0] != tmpl[0]) return false;
    input.remove_prefix(1);
    tmpl.remove_prefix(1);
  }
  std::string rest = input.empty() ? "/" : std::string(input);
  // Stops a match in the middle of a segment: "/v1" against "/v10" leaves "0" and is refused.
  if (rest[0] != '/') return false;
  *remaining = std::move(rest);
  return true;
}

Server* Servers::MatchURL(const std::string& url, std::vector<std::string>* params,
                          std::string* remaining) const {
  std::string_view text = url;
  text = text.substr(0, text.find('?'));
  for (const auto& s : *this) {
    if (s && s->MatchRawURL(text, params, remaining)) return s.get();
  }
  // A failed attempt can leave values behind, so both outputs are emptied before null is returned.
  // On a match the pointer belongs to the list.
  params->clear();
  remaining->clear();
  return nullptr;
}

base::Error Server::BasePath(std::string* out) const {
  std::string url = URL;
  for (const auto& [name, v] : Variables) {
    const std::string pattern = "{" + name + "}";
    const std::string value = v ? v->Default : "";
    // One pass: a default that holds its own {name} stays as written
    // instead of being expanded again.
    for (size_t p = url.find(pattern); p != std::string::npos;
         p = url.find(pattern, p + value.size())) {
      url.replace(p, pattern.size(), value);
    }
  }
  URI u;
  base::Error err = ParseURI(url, &u);
  // ParseURI also accepts relative references, but a base path needs a scheme or a leading slash.
  // "api/v1" is refused here.
  if (!err && u.Scheme.empty() && !url.starts_with("/")) {
    err = base::Errorf("parse %q: invalid URI for request", url);
  }
  if (err) {
    out->clear();
    return err;
  }
  *out = u.Path.empty() ? "/" : u.Path;
  return {};
}

base::Error Servers::BasePath(std::string* out) const {
  // A null first element counts as no server, even if others follow.
  if (empty() || !(*this)[0]) {
    *out = "/";
    return {};
  }
  return (*this)[0]->BasePath(out);
}

}  // namespace norq::openapi3
