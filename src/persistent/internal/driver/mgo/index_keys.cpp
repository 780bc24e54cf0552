/*
 * Converts index keys between DBM documents and single key texts. Creating an index runs KeyTexts
 * and then KeyDocumentEntry on each text; reading one back runs StoredKeyText and then
 * ParseKeyText. The two directions use different rules, so a key need not return in the form it
 * was given.
 */
#include "persistent/internal/driver/mgo/index_keys.h"

#include "base/gofmt.h"
#include "reflect/go_format.h"
#include "reflect/kind.h"

namespace norq::persistent::internal::driver::mgo {
namespace {

using reflect::Dynamic;

// Leaves *out untouched when it returns false. Nil is ruled out first because the type is
// dereferenced next.
bool IntegerValue(const Dynamic& v, int64_t* out) {
  if (v.IsNil()) return false;
  const reflect::TypeInfo& t = *v.Type();
  switch (t.kind()) {
    case reflect::Kind::kInt:
    case reflect::Kind::kInt8:
    case reflect::Kind::kInt16:
    case reflect::Kind::kInt32:
    case reflect::Kind::kInt64:
      *out = t.GetInt(v.Value());
      return true;
    case reflect::Kind::kUint:
    case reflect::Kind::kUint8:
    case reflect::Kind::kUint16:
    case reflect::Kind::kUint32:
    case reflect::Kind::kUint64:
      *out = int64_t(t.GetUint(v.Value()));
      return true;
    default:
      return false;
  }
}

}  // namespace

std::vector<std::string> KeyTexts(const reflect::Slice<model::DBM>& keys) {
  std::vector<std::string> texts;
  for (const model::DBM& element : keys) {
    for (const auto& [field, value] : element) {
      int64_t n = 0;
      if (IntegerValue(value, &n)) {
        // Only -1 means descending here: 1, 0 and -2 all give the bare field name.
        texts.push_back(n == -1 ? "-" + field : field);
      } else {
        texts.push_back(field + "_" + base::Sprint(value));
      }
    }
  }
  return texts;
}

model::DBM KeyDocumentEntry(const std::string& text, std::string* field) {
  // The size test lets a lone "-" fall through to an ascending key of that name.
  if (text.size() > 1 && text[0] == '-') {
    *field = text.substr(1);
    return model::DBM{{*field, Dynamic::Of(int32_t(-1))}};
  }
  if (text.size() > 1 && text[0] == '$') {
    const size_t colon = text.find(':');
    // Both the kind and the field must be non-empty, so "$:f" and "$text:" stay whole as ascending
    // keys. In "$2dsphere:loc" the colon is at 9, which gives the 8 characters "2dsphere" as kind
    // and "loc" as field.
    if (colon != std::string::npos && colon > 1 && colon + 1 < text.size()) {
      *field = text.substr(colon + 1);
      return model::DBM{{*field, Dynamic::Of(text.substr(1, colon - 1))}};
    }
  }
  *field = text;
  return model::DBM{{text, Dynamic::Of(int32_t(1))}};
}

std::string StoredKeyText(const std::string& field, const Dynamic& value) {
  if (auto* kind = value.As<std::string>()) return "$" + *kind + ":" + field;
  int64_t n = 0;
  if (IntegerValue(value, &n)) return n < 0 ? "-" + field : field;
  // IntegerValue refuses doubles, so a direction stored as -1.0 is recognised here by its sign.
  if (auto* d = value.As<double>()) return *d < 0 ? "-" + field : field;
  return field;
}

model::DBM ParseKeyText(const std::string& text) {
  if (!text.empty() && text[0] == '-') {
    return model::DBM{{text.substr(1), Dynamic::Of(int32_t(-1))}};
  }
  // "_id" is exempt because splitting it would leave an empty field name. In "a_b_c" the
  // underscores are at 1 and 3, so the result is {a: "b"} and "c" is dropped. The minus test comes
  // earlier, so "-api_id" keeps its full name.
  if (text != "_id" && text.find('_') != std::string::npos) {
    const size_t first = text.find('_');
    const size_t second = text.find('_', first + 1);
    return model::DBM{
        {text.substr(0, first),
         Dynamic::Of(text.substr(
             first + 1, second == std::string::npos ? std::string::npos : second - first - 1))}};
  }
  return model::DBM{{text, Dynamic::Of(int32_t(1))}};
}

}  // namespace norq::persistent::internal::driver::mgo
