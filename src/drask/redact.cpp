/*
 * Blanks the marked fields of a record in place, going on into its unmarked records and its maps
 * of records, so the caller passes a copy that may be changed.
 */
#include <strings.h>

#include "drask/viewer.h"

namespace norq::drask {
namespace {

bool Marked(const reflect::Field& f) {
  const std::string mark = f.tag.Get(kTagKey);
  // The length is compared as well because strcasecmp stops at a NUL; case does not matter.
  return mark.size() == sizeof(kObfuscate) - 1 && strcasecmp(mark.c_str(), kObfuscate) == 0;
}

void Zero(const reflect::TypeInfo& t, void* v) {
  std::shared_ptr<void> zero = t.New();
  t.Copy(v, zero.get());
}

// Record items of a map are redacted one by one; other items are kept.
void RedactMapItems(const reflect::TypeInfo& t, void* v) {
  if (t.Elem().kind() != reflect::Kind::kStruct || t.IsNil(v)) return;
  // MapRange gives read-only items, so the keys are copied first and each item is then reached for
  // writing through MapInsert.
  std::vector<std::shared_ptr<void>> keys;
  t.MapRange(v, [&](const void* k, const void*) {
    std::shared_ptr<void> copy = t.Key().New();
    t.Key().Copy(copy.get(), k);
    keys.push_back(std::move(copy));
  });
  for (std::shared_ptr<void>& k : keys) Redact(t.Elem(), t.MapInsert(v, k.get()));
}

}  // namespace

void Redact(const reflect::TypeInfo& t, void* v) {
  for (const reflect::Field& f : t.Fields()) {
    if (!f.Exported()) continue;
    const reflect::TypeInfo& ft = f.Type();
    void* fv = f.Address(v);
    const bool marked = Marked(f);
    switch (ft.kind()) {
      case reflect::Kind::kStruct:
        if (marked) {
          Zero(ft, fv);
        } else {
          Redact(ft, fv);
        }
        break;
      case reflect::Kind::kMap:
        if (marked) {
          ft.SetNil(fv);
        } else {
          RedactMapItems(ft, fv);
        }
        break;
      case reflect::Kind::kString:
        // An empty text stays empty, so an unset value can still be told from a hidden one.
        if (marked && !ft.Str(fv).empty()) ft.Str(fv) = kRedacted;
        break;
      default:
        if (marked) Zero(ft, fv);
        break;
    }
  }
}

}  // namespace norq::drask
