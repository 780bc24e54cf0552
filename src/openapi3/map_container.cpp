/*
 * Sorts the members of one JSON object into extensions, the origin and entries, which go to a
 * callback as JSON text. The texts come from EntryTexts when it accepts the data, otherwise from a
 * generic map whose values are encoded again. An error can leave the outputs partly filled;
 * DecodeInto passes a fresh container and drops it then.
 */
#include "openapi3/map_container.h"

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "encoding/json/known_valid.h"
#include "openapi3/object_codec.h"

namespace norq::openapi3::internal {

namespace json = encoding::json;

base::Error DecodeContainer(std::string_view data, Extensions* ext, reflect::Ptr<Origin>* origin,
                            void* ctx,
                            base::Error (*decode_entry)(void* ctx, const std::string& key,
                                                        std::string_view json)) {
  std::vector<EntryText> entries;
  std::vector<std::string> held;
  if (EntryTexts(data, &entries, &held)) {
    *ext = Extensions::Empty();
    for (const auto& [key, text] : entries) {  // ascending byte order
      // EntryTexts yields canonical texts, hence true; the note must live until the decoding of
      // this entry is done.
      json::KnownValid known(text, true);
      if (key.starts_with("x-")) {
        reflect::Dynamic v;
        (void)json::Unmarshal(text, &v);
        (*ext)[key] = std::move(v);
        continue;
      }
      if (key == kOriginKey) {
        if (auto err = json::Unmarshal(text, origin)) return err;
        continue;
      }
      if (auto err = decode_entry(ctx, key, text)) return err;
    }
    return {};
  }
  // Also reached for invalid data, whose error then comes from this decoding.
  Extensions generic;
  if (auto err = json::Unmarshal(data, &generic)) return err;
  *ext = Extensions::Empty();
  for (const auto& [k, v] : generic) {  // ascending byte order
    if (k.starts_with("x-")) {
      (*ext)[k] = v;
      continue;
    }
    std::string text;
    if (auto err = json::Marshal(v, &text)) return err;
    if (k == kOriginKey) {
      if (auto err = json::Unmarshal(text, origin)) return err;
      continue;
    }
    if (auto err = decode_entry(ctx, k, text)) return err;
  }
  return {};
}

}  // namespace norq::openapi3::internal
