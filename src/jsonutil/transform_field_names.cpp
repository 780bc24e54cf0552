/*
 * Rebuilds a decoded JSON tree by recursion: objects and lists are copied with their contents
 * transformed, while any other value ends the descent.
 */
#include "jsonutil/transform_field_names.h"

namespace norq::jsonutil {

using reflect::Dynamic;

Dynamic TransformFieldNames(const Dynamic& value, const KeyFunc& key_fn) {
  if (const auto* obj = value.As<Dynamic::Object>()) {
    Dynamic::Object out = Dynamic::Object::Empty();
    for (const auto& [key, member] : *obj) {
      out[key_fn(key)] = TransformFieldNames(member, key_fn);
    }
    return Dynamic::Of(std::move(out));
  }
  if (const auto* list = value.As<Dynamic::List>()) {
    // A nil list goes back as it is; the code below would replace it with a newly made empty one.
    if (list->IsNil()) return value;
    Dynamic::List out = Dynamic::List::Empty();
    out.reserve(list->size());
    for (const Dynamic& element : *list) out.push_back(TransformFieldNames(element, key_fn));
    return Dynamic::Of(std::move(out));
  }
  return value;
}

}  // namespace norq::jsonutil
