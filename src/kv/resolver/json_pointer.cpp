/*
 * Decodes a stored text, walks the tree one pointer piece at a time and turns the value it lands
 * on into text. Each piece is cut at the next slash, unescaped, then looked up in the current
 * node. The walk holds plain pointers into the decoded tree, so the tree must stay alive and
 * unchanged until the leaf is written out.
 */
#include "kv/resolver/json_pointer.h"

#include "base/gofmt.h"
#include "base/strconv.h"
#include "kv/json_tree.h"
#include "kv/resolver/errors.h"

namespace norq::kv::resolver {

namespace {

void ReplaceAll(std::string* s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s->find(from, pos)) != std::string::npos) {
    s->replace(pos, from.size(), to);
    // Skipping the inserted text keeps it from being matched again: "~00" becomes "~0", not "~".
    pos += to.size();
  }
}

const Document* PointerChild(const Document& v, const std::string& piece) {
  if (v.type() == Document::Type::kObject) return v.Find(piece);
  if (v.type() == Document::Type::kArray) {
    int64_t index;
    if (base::Atoi(piece, &index)) return nullptr;
    if (index < 0 || static_cast<uint64_t>(index) >= v.Items().size()) return nullptr;
    return &v.Items()[static_cast<size_t>(index)];
  }
  return nullptr;
}

base::Error StringifyLeaf(const Document& v, std::string* out) {
  switch (v.type()) {
    case Document::Type::kNull:
      *out = "null";
      return base::Error();
    case Document::Type::kBool:
      *out = v.BoolValue() ? "true" : "false";
      return base::Error();
    case Document::Type::kNumber:
    case Document::Type::kString:
      *out = v.Text();
      return base::Error();
    case Document::Type::kArray:
    case Document::Type::kObject:
      return EncodeSorted(v, true, out);
  }
  return base::Error();
}

}  // namespace

base::Error ExtractJSONPointer(std::string_view raw, std::string_view pointer, std::string* out) {
  Document root;
  // The stored text is a secret: the decoder's message must not quote any
  // of its characters.
  if (auto err = DecodeFirst(raw, &root, /*mask=*/true)) {
    return base::Errorf("%w: %w", ErrInvalidJSON, err);
  }
  std::string ptr(pointer);
  // An empty pointer becomes "/", which names the member "" and not the whole document.
  if (ptr.empty() || ptr.front() != '/') ptr.insert(ptr.begin(), '/');
  const Document* cur = &root;
  size_t pos = 1;
  while (true) {
    size_t slash = ptr.find('/', pos);
    std::string piece =
        ptr.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    // "~1" must be replaced before "~0": "~01" then ends as "~1", while the opposite order would
    // turn it into "/".
    ReplaceAll(&piece, "~1", "/");
    ReplaceAll(&piece, "~0", "~");
    cur = PointerChild(*cur, piece);
    if (cur == nullptr) return base::Errorf("%w: %q", ErrFieldNotFound, piece);
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return StringifyLeaf(*cur, out);
}

}  // namespace norq::kv::resolver
