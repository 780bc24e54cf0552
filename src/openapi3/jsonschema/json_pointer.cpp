/*
 * Escapes single JSON Pointer tokens, splits whole pointers into unescaped ones, and walks a value
 * by them. SplitPointer undoes the escaping, so Lookup compares plain names; the empty pointer
 * gives no tokens and therefore names the root itself.
 */
#include "openapi3/jsonschema/json_pointer.h"

namespace norq::openapi3::jsonschema {

using reflect::Dynamic;

std::string EscapePointerToken(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

bool SplitPointer(std::string_view pointer, std::vector<std::string>* tokens) {
  tokens->clear();
  if (pointer.empty()) return true;
  if (pointer[0] != '/') return false;
  std::string current;
  for (size_t i = 1; i <= pointer.size(); ++i) {
    // The end counts as a closing '/', so the last token is stored too: "/a/" gives "a" and "".
    if (i == pointer.size() || pointer[i] == '/') {
      tokens->push_back(std::move(current));
      current.clear();
      continue;
    }
    char c = pointer[i];
    // Decoding in one pass keeps "~01" as "~1" rather than turning it into "/".
    if (c == '~') {
      if (i + 1 >= pointer.size()) return false;
      char n = pointer[++i];
      if (n == '0') {
        current += '~';
      } else if (n == '1') {
        current += '/';
      } else {
        return false;
      }
    } else {
      current += c;
    }
  }
  return true;
}

const Dynamic* Lookup(const Dynamic& root, const std::vector<std::string>& tokens) {
  const Dynamic* at = &root;
  for (const std::string& token : tokens) {
    if (auto* obj = at->As<Dynamic::Object>()) {
      auto it = obj->find(token);
      if (it == obj->end()) return nullptr;
      at = &it->second;
    } else if (auto* list = at->As<Dynamic::List>()) {
      // At most eighteen digits keep the index below 10^18, within a 64-bit size_t; "0" is
      // accepted, "01" is not.
      if (token.empty() || (token.size() > 1 && token[0] == '0') || token.size() > 18) {
        return nullptr;
      }
      size_t index = 0;
      for (char c : token) {
        if (c < '0' || c > '9') return nullptr;
        index = index * 10 + static_cast<size_t>(c - '0');
      }
      if (index >= list->size()) return nullptr;
      at = &(*list)[index];
    } else {
      return nullptr;
    }
  }
  return at;
}

}  // namespace norq::openapi3::jsonschema
