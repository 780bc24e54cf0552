#include "kv/resolver/json_pointer.h"

#include "base/gofmt.h"
#include "base/strconv.h"
#include "kv/json_value.h"
#include "kv/resolver/errors.h"

namespace norq::kv::resolver {

namespace {

void ReplaceAll(std::string* s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s->find(from, pos)) != std::string::npos) {
    s->replace(pos, from.size(), to);
    pos += to.size();
  }
}

const JsonValue* PointerChild(const JsonValue& v, const std::string& piece) {
  if (v.kind == JsonValue::Kind::kObject) {
    auto it = v.members.find(piece);
    return it == v.members.end() ? nullptr : &it->second;
  }
  if (v.kind == JsonValue::Kind::kArray) {
    int64_t index;
    if (base::Atoi(piece, &index)) return nullptr;
    if (index < 0 || static_cast<uint64_t>(index) >= v.items.size()) return nullptr;
    return &v.items[static_cast<size_t>(index)];
  }
  return nullptr;
}

std::string StringifyLeaf(const JsonValue& v) {
  switch (v.kind) {
    case JsonValue::Kind::kNull:
      return "null";
    case JsonValue::Kind::kBool:
      return v.boolean ? "true" : "false";
    case JsonValue::Kind::kNumber:
    case JsonValue::Kind::kString:
      return v.text;
    case JsonValue::Kind::kArray:
    case JsonValue::Kind::kObject:
      return EncodeJson(v, true);
  }
  return "";
}

}  // namespace

base::Error ExtractJSONPointer(std::string_view raw, std::string_view pointer, std::string* out) {
  JsonValue root;
  // The stored text is a secret: the decoder's message must not quote any
  // of its characters.
  if (auto err = DecodeFirst(raw, &root, /*quote_chars=*/false)) {
    return base::Errorf("%w: %w", ErrInvalidJSON, err);
  }
  std::string ptr(pointer);
  if (ptr.empty() || ptr.front() != '/') ptr.insert(ptr.begin(), '/');
  const JsonValue* cur = &root;
  size_t pos = 1;
  while (true) {
    size_t slash = ptr.find('/', pos);
    std::string piece = ptr.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    ReplaceAll(&piece, "~1", "/");
    ReplaceAll(&piece, "~0", "~");
    cur = PointerChild(*cur, piece);
    if (cur == nullptr) return base::Errorf("%w: %q", ErrFieldNotFound, piece);
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  *out = StringifyLeaf(*cur);
  return base::Error();
}

}  // namespace norq::kv::resolver
