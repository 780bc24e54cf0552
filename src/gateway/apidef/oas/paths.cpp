/*
 * Turns classic paths into document path templates and finds or creates the operation behind a
 * path and method. splitPath classifies the segments, templatedItem builds the template and its
 * parameters when one of them is a pattern, and documentOperation then settles the operation and
 * its identifier. That identifier is the key that ties a document operation to its gateway
 * settings, so getVorlOperation resolves it first and only then creates the extension, middleware
 * and settings on the way.
 */
#include "gateway/apidef/oas/paths.h"

#include <array>
#include <set>

#include "base/gofmt.h"
#include "gateway/apidef/oas/oas_frame.h"
#include "gateway/regexp/regexp.h"
#include "openapi3/parameter.h"
#include "openapi3/response.h"
#include "openapi3/schema.h"

namespace norq::gateway::apidef::oas {

namespace {

// Anchored at both ends so that the whole segment must match, and "+" makes an empty segment fail:
// the middle of "/a//b" therefore becomes a generated parameter.
constexpr std::string_view kPlainSegment = "^[a-zA-Z0-9._-]+$";

// Compared byte for byte, so lower-case "get" is not supported.
constexpr std::array<std::string_view, 9> kMethods = {
    "GET", "PUT", "HEAD", "POST", "PATCH", "TRACE", "DELETE", "CONNECT", "OPTIONS"};

bool supportedMethod(std::string_view method) {
  for (std::string_view m : kMethods) {
    if (m == method) return true;
  }
  return false;
}

bool plain(std::string_view segment) {
  bool matched = false;
  (void)regexp::MatchString(kPlainSegment, segment, &matched);
  return matched;
}

// The counter is shared by all segments of one path and raised before use, so the first generated
// name is customRegex1.
std::string customName(int* count) {
  ++*count;
  return base::Sprintf("customRegex%d", *count);
}

// A brace template ({id} or {id:[0-9]+}); the pattern after ":" is not
// kept, the document's template has no place for it.
pathPart parseMuxTemplate(std::string_view segment, int* count) {
  // Strips every brace at either end. For "{}" nothing is left, both searches give npos, and the
  // empty inner text falls through to a generated name.
  const size_t first = segment.find_first_not_of("{}");
  const size_t last = segment.find_last_not_of("{}");
  const std::string_view inner = first == std::string_view::npos
                                     ? std::string_view()
                                     : segment.substr(first, last - first + 1);
  pathPart part;
  part.isRegex = true;
  // "{id:[0-9]+}" is cut at the first colon and gives the name "id"; "{$x}" has no colon and is
  // not plain, so it gets a generated name.
  if (const size_t colon = inner.find(':'); colon != std::string_view::npos) {
    part.name = std::string(inner.substr(0, colon));
  } else if (plain(inner)) {
    part.name = std::string(inner);
  } else {
    part.name = customName(count);
  }
  return part;
}

pathPart parsePathSegment(std::string_view segment, int* count, bool* has_regex) {
  if (segment.starts_with('{') && segment.ends_with('}')) {
    *has_regex = true;
    return parseMuxTemplate(segment, count);
  }
  pathPart part;
  if (plain(segment)) {
    part.name = std::string(segment);
    part.value = std::string(segment);
    return part;
  }
  part.name = customName(count);
  // The pattern is kept here because pathParameter writes it into the parameter's schema.
  part.value = std::string(segment);
  part.isRegex = true;
  *has_regex = true;
  return part;
}

reflect::Ptr<openapi3::ParameterRef> pathParameter(const pathPart& part) {
  auto schema = reflect::Ptr<openapi3::Schema>::Make();
  schema->Type = reflect::Ptr<openapi3::Types>::Make(openapi3::Types{"string"});
  schema->Pattern = part.value;
  auto param = reflect::Ptr<openapi3::Parameter>::Make();
  param->Name = part.name;
  param->In = "path";
  param->Required = true;
  param->Schema = openapi3::Schema::NewRef(schema);
  auto ref = reflect::Ptr<openapi3::ParameterRef>::Make();
  ref->Value = param;
  return ref;
}

// The path item of a classic path with parameter segments: under the
// templated path, with a path parameter for every name it lacks.
reflect::Ptr<openapi3::PathItem> templatedItem(openapi3::Paths& paths, std::string_view path,
                                               const std::vector<pathPart>& parts) {
  // Rebuilt from the parts, so the result starts with a slash even if path did not. splitPath
  // dropped the trailing slash, which is put back below: "/x/[0-9]+/" becomes
  // "/x/{customRegex1}/".
  std::string templ;
  for (const pathPart& p : parts) {
    templ += '/';
    templ += p.isRegex ? "{" + p.name + "}" : p.value;
  }
  if (path.ends_with('/')) templ += '/';
  // Different classic paths can yield the same template, as "/u/[0-9]+" and "/u/[a-z]+" do; they
  // share one item, and the parameter added first keeps its pattern.
  auto item = paths.Value(templ);
  if (!item) {
    item = reflect::Ptr<openapi3::PathItem>::Make();
    paths.Set(templ, item);
  }
  if (item->Parameters.IsNil()) item->Parameters.MakeEmpty();
  std::set<std::string, std::less<>> held;
  for (const auto& ref : item->Parameters) {
    if (ref && ref->Value) held.insert(ref->Value->Name);
  }
  // The names held before this path was read: a name used twice in one
  // path is appended twice, as the gateways' converter does.
  for (const pathPart& p : parts) {
    if (p.isRegex && !held.contains(p.name)) item->Parameters.push_back(pathParameter(p));
  }
  return item;
}

}  // namespace

std::pair<std::vector<pathPart>, bool> splitPath(std::string_view path) {
  const size_t first = path.find_first_not_of('/');
  // A path that is empty or only slashes has no segments and no parameter, so documentOperation
  // uses it unchanged as the document path.
  if (first == std::string_view::npos) return {{}, false};
  const size_t last = path.find_last_not_of('/');
  std::string_view rest = path.substr(first, last - first + 1);
  std::vector<pathPart> parts;
  int count = 0;
  bool has_regex = false;
  for (;;) {
    const size_t slash = rest.find('/');
    // When no slash is left, substr(0, npos) takes the whole remainder as the last segment.
    parts.push_back(parsePathSegment(rest.substr(0, slash), &count, &has_regex));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return {std::move(parts), has_regex};
}

reflect::Ptr<openapi3::Operation> documentOperation(OAS& doc, std::string_view path,
                                                    std::string_view method) {
  // Checked before anything is created, so a rejected method leaves the document as it was.
  if (!supportedMethod(method)) {
    log()
        .WithField("path", std::string(path))
        .WithField("method", std::string(method))
        .Error("endpoint with an unsupported HTTP method skipped");
    return nullptr;
  }
  if (!doc.Paths) doc.Paths = openapi3::NewPaths();
  // Built from the classic path, not the template, with one leading slash removed: "/users/[0-9]+"
  // and GET give "users/[0-9]+GET".
  std::string id(path.starts_with('/') ? path.substr(1) : path);
  id += method;

  auto [parts, has_regex] = splitPath(path);
  reflect::Ptr<openapi3::PathItem> item;
  if (has_regex) {
    item = templatedItem(*doc.Paths, path, parts);
  } else {
    item = doc.Paths->Value(path);
    if (!item) {
      item = reflect::Ptr<openapi3::PathItem>::Make();
      doc.Paths->Set(std::string(path), item);
    }
  }
  auto op = item->GetOperation(method);
  if (!op) {
    op = reflect::Ptr<openapi3::Operation>::Make();
    op->Responses = openapi3::NewResponses();
    item->SetOperation(method, op);
  }
  // An identifier already in the document wins, since stored gateway settings are keyed by it.
  if (op->OperationID.empty()) op->OperationID = std::move(id);
  return op;
}

// Not a pure lookup: a missing path item or operation is added to the document.
std::string OAS::getOperationID(std::string_view path, std::string_view method) {
  auto op = documentOperation(*this, path, method);
  return op ? op->OperationID : std::string();
}

reflect::Ptr<Operation> OAS::getVorlOperation(std::string_view method, std::string_view path) {
  // The identifier is empty only for an unsupported method, because a generated one ends in the
  // method name.
  const std::string id = getOperationID(path, method);
  if (id.empty()) return nullptr;
  auto ext = GetVorlExtension();
  if (!ext) {
    ext = reflect::Ptr<XVorlAPIGateway>::Make();
    SetVorlExtension(ext);
  }
  if (!ext->Middleware) ext->Middleware.Allocate();
  Operations& ops = ext->Middleware->Operations;
  if (ops.IsNil()) ops.MakeEmpty();
  auto& op = ops[id];
  if (!op) op.Allocate();
  return op;
}

// Walks the record's described fields, so a field added to the description is covered without a
// change here.
void OAS::deleteVorlOperationIfEmpty(const Operation& operation, std::string_view method,
                                     std::string_view path) {
  // Exactly empty: an empty post-plugin list counts as set.
  for (const reflect::Field& f : reflect::TypeOf<Operation>().Fields()) {
    if (!f.Type().IsZero(f.Address(&operation))) return;
  }
  auto ext = GetVorlExtension();
  if (!ext || !ext->Middleware) return;
  const std::string id = getOperationID(path, method);
  ext->Middleware->Operations.erase(id);
}

void OAS::removeObsoleteOperations(const std::vector<std::string>& ids) {
  auto ext = GetVorlExtension();
  if (!ext || !ext->Middleware) return;
  // An empty ids list removes every operation's settings.
  const std::set<std::string, std::less<>> keep(ids.begin(), ids.end());
  auto& ops = ext->Middleware->Operations.Items();
  for (auto it = ops.begin(); it != ops.end();) {
    // erase returns the following iterator; advancing the erased one would be invalid.
    it = keep.contains(it->first) ? std::next(it) : ops.erase(it);
  }
}

}  // namespace norq::gateway::apidef::oas
