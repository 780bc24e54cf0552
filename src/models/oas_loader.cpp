/*
 * Parses the text of an OpenAPI document into a generic object and checks its references before
 * handing it out. LoadFromData tries JSON first; if that fails, the text is loaded as YAML, turned
 * into a Dynamic tree by FromYAML, written as JSON and read back through ParseJSON, so both routes
 * end in the same kind of object. ResolveRefs then walks it and looks up local references with
 * PointerExists. References are only checked, not replaced by their targets.
 */
#include "models/oas_loader.h"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"

namespace norq::models {

namespace {

using reflect::Dynamic;
using reflect::Number;

// YAML nests no deeper than this; deeper documents are refused rather than
// allowed to exhaust a request thread's small stack.
constexpr int kMaxYAMLDepth = 256;

// Matches the whole text against the JSON number grammar, since an accepted scalar is later
// written out as a JSON number: -7 and 1.50 pass, while 007, .5, 1. and +1 do not.
bool IsJSONNumber(const std::string& s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size()) return false;
  if (s[i] == '0') {
    ++i;
  } else if (s[i] >= '1' && s[i] <= '9') {
    while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) ++i;
  } else {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t start = i;
    while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == start) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t start = i;
    while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == start) return false;
  }
  return i == s.size();
}

// A plain YAML scalar as the core schema reads it: null, a boolean, a
// number (kept as JSON number text) or a string.
Dynamic PlainScalar(const std::string& s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Dynamic();
  if (s == "true" || s == "True" || s == "TRUE") return Dynamic::Of(true);
  if (s == "false" || s == "False" || s == "FALSE") return Dynamic::Of(false);
  if (IsJSONNumber(s)) return Dynamic::Of(Number(s));
  std::string body = s;
  if (!body.empty() && body[0] == '+') body.erase(0, 1);
  // JSON has no hexadecimal or octal, so these become decimal text: 0x1F gives 31 and 0o17 gives
  // 15.
  if (body.rfind("0x", 0) == 0 || body.rfind("0o", 0) == 0) {
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(body.c_str() + 2, &end, body[1] == 'x' ? 16 : 8);
    // Overflow sets errno, trailing characters stop end early, and a bare 0x has no digits; each
    // of these falls through and stays text.
    if (errno == 0 && end != nullptr && *end == '\0' && body.size() > 2) {
      return Dynamic::Of(Number(std::to_string(v)));
    }
  }
  // A leading plus is the only difference from the test above: +7 passes here as 7. On failure the
  // original text is kept, sign included.
  if (IsJSONNumber(body)) return Dynamic::Of(Number(body));
  return Dynamic::Of(s);
}

base::Error FromYAML(const YAML::Node& node, int depth, Dynamic* out) {
  // The root is depth 0, so a node at depth 256 is still read and one at 257 is refused.
  if (depth > kMaxYAMLDepth) return base::New("yaml: exceeded max depth");
  switch (node.Type()) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null:
      *out = Dynamic();
      return {};
    case YAML::NodeType::Scalar:
      // A quoted scalar ("!" tag) is always text.
      *out = node.Tag() == "!" ? Dynamic::Of(node.Scalar()) : PlainScalar(node.Scalar());
      return {};
    case YAML::NodeType::Sequence: {
      Dynamic::List list = Dynamic::List::Empty();
      for (const YAML::Node& item : node) {
        Dynamic v;
        if (auto err = FromYAML(item, depth + 1, &v)) return err;
        list.push_back(std::move(v));
      }
      *out = Dynamic::Of(std::move(list));
      return {};
    }
    case YAML::NodeType::Map: {
      OASObject object = OASObject::Empty();
      for (const auto& member : node) {
        if (!member.first.IsScalar()) return base::New("yaml: mapping key is not a scalar");
        Dynamic v;
        if (auto err = FromYAML(member.second, depth + 1, &v)) return err;
        // Keys skip PlainScalar, so the key 200 stays the text 200; a repeated key overwrites the
        // earlier value.
        object[member.first.Scalar()] = std::move(v);
      }
      *out = Dynamic::Of(std::move(object));
      return {};
    }
  }
  return base::New("yaml: unknown node");
}

base::Error ParseJSON(std::string_view data, OASObject* doc) {
  encoding::json::DecodeOptions opts;
  // Keeps numbers as their text instead of converting them to double, so 1.50 is not rewritten as
  // 1.5.
  opts.use_number = true;
  return encoding::json::Unmarshal(data, doc, opts);
}

base::Error ParseYAML(std::string_view data, OASObject* doc) {
  Dynamic tree;
  try {
    YAML::Node root = YAML::Load(std::string(data));
    if (auto err = FromYAML(root, 0, &tree)) return err;
  } catch (const YAML::Exception& e) {
    return base::New(std::string("yaml: ") + e.what());
  }
  // Through JSON, as YAML documents are read: the tree must decode as an
  // object like JSON input does.
  std::string text;
  if (auto err = encoding::json::Marshal(tree, &text)) return err;
  return ParseJSON(text, doc);
}

// JSON Pointer token unescaping: "~1" is "/", "~0" is "~".
std::string UnescapeToken(std::string_view token) {
  std::string out;
  // A single pass never rereads its own output: ~01 gives ~1, not a slash.
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
      out += token[i + 1] == '0' ? '~' : '/';
      ++i;
    } else {
      out += token[i];
    }
  }
  return out;
}

bool PointerExists(const OASObject& root, std::string_view fragment) {
  // fragment starts after "#"; "" and "/" name the root.
  if (fragment.empty()) return true;
  if (fragment[0] != '/') return false;
  const Dynamic* cur = nullptr;
  const OASObject* obj = &root;
  const Dynamic::List* list = nullptr;
  size_t pos = 1;
  for (;;) {
    size_t next = fragment.find('/', pos);
    // Splitting comes before unescaping, so an escaped slash stays inside its token:
    // /components/schemas/a~1b gives components, schemas and a/b. For the last token next is npos
    // and substr takes the rest.
    std::string token = UnescapeToken(fragment.substr(pos, next - pos));
    if (obj != nullptr) {
      auto it = obj->find(token);
      if (it == obj->end()) return false;
      cur = &it->second;
    } else if (list != nullptr) {
      char* end = nullptr;
      unsigned long idx = std::strtoul(token.c_str(), &end, 10);
      if (token.empty() || *end != '\0' || idx >= list->size()) return false;
      cur = &(*list)[idx];
    } else {
      return false;
    }
    // The last token only has to be found, so a null or scalar target counts as existing. If
    // tokens remain, a value that is neither object nor list leaves both pointers null and the
    // next round fails.
    if (next == std::string_view::npos) return true;
    obj = cur->As<OASObject>();
    list = cur->As<Dynamic::List>();
    pos = next + 1;
  }
}

bool IsLiteralKey(const std::string& key) {
  return key.rfind("x-", 0) == 0 || key == "example" || key == "examples" || key == "default" ||
         key == "enum" || key == "const";
}

// Checks every reference reachable from value; iterative, so that deep
// documents cannot exhaust the stack.
base::Error ResolveRefs(const OASObject& root) {
  // Holds pointers into root, which must not change during the walk. References are not followed,
  // so schemas that refer to themselves cannot make it loop.
  std::vector<const Dynamic*> pending;
  auto push_object = [&](const OASObject& object) -> base::Error {
    if (auto it = object.find(std::string("$ref")); it != object.end()) {
      // A $ref whose value is not text is no reference; it is walked like other members.
      if (const auto* ref = it->second.As<std::string>()) {
        if (ref->empty() || (*ref)[0] != '#') {
          return base::Errorf("encountered disallowed external reference: %q", *ref);
        }
        if (!PointerExists(root, std::string_view(*ref).substr(1))) {
          return base::Errorf("failed to resolve reference %q: no such value in the document",
                              *ref);
        }
      }
    }
    for (const auto& [key, member] : object) {
      if (!IsLiteralKey(key)) pending.push_back(&member);
    }
    return {};
  };
  if (auto err = push_object(root)) return err;
  while (!pending.empty()) {
    const Dynamic* v = pending.back();
    pending.pop_back();
    if (const auto* object = v->As<OASObject>()) {
      if (auto err = push_object(*object)) return err;
    } else if (const auto* list = v->As<Dynamic::List>()) {
      for (const Dynamic& item : *list) pending.push_back(&item);
    }
  }
  return {};
}

}  // namespace

base::Error Loader::LoadFromData(std::string_view data, std::shared_ptr<const OASObject>* doc) {
  auto parsed = std::make_shared<OASObject>();
  if (base::Error json_err = ParseJSON(data, parsed.get())) {
    *parsed = OASObject();
    if (base::Error yaml_err = ParseYAML(data, parsed.get())) {
      return base::Errorf("failed to unmarshal data: json error: %v, yaml error: %v",
                          json_err.Message(), yaml_err.Message());
    }
  }
  // Runs before doc is assigned, so a failed load leaves the caller's pointer as it was.
  if (auto err = ResolveRefs(*parsed)) return err;
  *doc = std::move(parsed);
  return {};
}

}  // namespace norq::models
