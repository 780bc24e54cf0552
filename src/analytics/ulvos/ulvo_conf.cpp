/*
 * Fills a settings record by encoding the untyped value as JSON and decoding that text against the
 * record's type.
 */
#include "analytics/ulvos/ulvo_conf.h"

#include <string>

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"

namespace norq::analytics::ulvos {

base::Error decodeUlvoConf(const reflect::Dynamic& conf, const reflect::TypeInfo& type, void* out) {
  // Descriptors are compared by address, so just the identical type is copied directly.
  if (conf.Type() == &type) {
    type.Copy(out, conf.Value());
    return {};
  }
  if (conf.As<reflect::Dynamic::Object>() == nullptr) {
    // A nil value is named here without dereferencing its type.
    return base::Errorf("'' expected a map, got '%s'",
                        conf.IsNil() ? std::string("invalid") : conf.Type()->String());
  }
  std::string text;
  if (base::Error err = encoding::json::AppendValue(&text, *conf.Type(), conf.Value())) return err;
  return encoding::json::UnmarshalValue(text, type, out, {.truncate_fractions = true});
}

}  // namespace norq::analytics::ulvos
