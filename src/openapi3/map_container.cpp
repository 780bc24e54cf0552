#include "openapi3/map_container.h"

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "encoding/json/object_members.h"
#include "openapi3/object_codec.h"

namespace norq::openapi3::internal {

namespace json = encoding::json;

base::Error DecodeContainer(std::string_view data, Extensions* ext, reflect::Ptr<Origin>* origin,
                            void* ctx,
                            base::Error (*decode_entry)(void* ctx, const std::string& key,
                                                        std::string_view json)) {
  if (IsCanonicalObject(data)) {
    // Each entry's own text is what writing its generic value out gives.
    *ext = Extensions::Empty();
    json::ObjectMembers members(data);
    std::string_view key;
    std::string_view value;
    while (members.Next(&key, &value)) {  // ascending byte order
      if (key.starts_with("x-")) {
        reflect::Dynamic v;
        (void)json::Unmarshal(value, &v);
        (*ext)[std::string(key)] = std::move(v);
        continue;
      }
      if (key == kOriginKey) {
        if (auto err = json::Unmarshal(value, origin)) return err;
        continue;
      }
      if (auto err = decode_entry(ctx, std::string(key), value)) return err;
    }
    return {};
  }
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
