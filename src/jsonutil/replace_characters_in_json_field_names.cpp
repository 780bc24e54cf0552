/*
 * Rewrites object keys by decoding the whole document, passing each key through ReplaceAll and
 * encoding the result again. The output is therefore a fresh encoding, and the input's spacing and
 * member order are not kept.
 */
#include "jsonutil/replace_characters_in_json_field_names.h"

#include "base/utf8.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "jsonutil/transform_field_names.h"

namespace norq::jsonutil {

namespace {

// strings.ReplaceAll, including Go's rule for an empty old text: new is
// inserted before every rune and at the end.
std::string ReplaceAll(std::string_view s, std::string_view old_text, std::string_view new_text) {
  std::string out;
  if (old_text.empty()) {
    size_t i = 0;
    while (i < s.size()) {
      out.append(new_text);
      size_t n = 0;
      // Copying whole runes keeps the inserted text from splitting a multi-byte character. The
      // loop relies on n being at least 1 to advance.
      base::utf8::DecodeRune(s.substr(i), &n);
      out.append(s.substr(i, n));
      i += n;
    }
    out.append(new_text);
    return out;
  }
  size_t start = 0;
  while (true) {
    size_t hit = s.find(old_text, start);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(start, hit - start));
    out.append(new_text);
    // The search resumes after the match, so inserted text is never searched again: "aaa" with
    // "aa" replaced by "b" gives "ba".
    start = hit + old_text.size();
  }
  out.append(s.substr(start));
  return out;
}

}  // namespace

base::Error ReplaceCharactersInJsonFieldNames(std::string_view body, std::string_view old_text,
                                              std::string_view new_text, std::string* out) {
  reflect::Dynamic doc;
  if (base::Error err = encoding::json::Unmarshal(body, &doc)) return err;
  reflect::Dynamic changed = TransformFieldNames(
      doc, [&](const std::string& key) { return ReplaceAll(key, old_text, new_text); });
  return encoding::json::Marshal(changed, out);
}

}  // namespace norq::jsonutil
