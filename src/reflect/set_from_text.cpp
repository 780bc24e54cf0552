/*
 * Turns one text into a value of whatever type a TypeInfo describes, trying in turn the type's own
 * decoder, a pointer's target, a duration, the number kinds and then the rest. Lists and maps
 * split their text and call SetFromText again for the parts with the same options, so elements
 * follow the same rules as a top-level value. Numbers and booleans are parsed into a local and
 * stored only on success, while containers are emptied before their items are read. The first
 * error ends the work and is returned as it is.
 */
#include "reflect/set_from_text.h"

#include <memory>
#include <string>
#include <vector>

#include "base/duration.h"
#include "base/gofmt.h"
#include "base/strconv.h"
#include "base/strings.h"
#include "reflect/kind.h"

namespace norq::reflect {
namespace {

constexpr const char kInvalidMapItemFormat[] = "invalid map item: %q";
constexpr const char kUnsupportedTypeFormat[] = "unsupported type %s";

// The plain int and uint kinds share the default with the 64-bit ones, so their texts are
// range-checked as 64 bits wide.
int BitSize(Kind k) {
  switch (k) {
    case Kind::kInt8:
    case Kind::kUint8:
      return 8;
    case Kind::kInt16:
    case Kind::kUint16:
      return 16;
    case Kind::kInt32:
    case Kind::kUint32:
    case Kind::kFloat32:
      return 32;
    default:
      return 64;
  }
}

bool IsDuration(const TypeInfo& t) { return t.Name() == "Duration" && t.PkgName() == "time"; }

// strings.Split: n separators give n + 1 parts.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(sep, start);
    // With no separator left, at is npos and substr clamps the count to the tail. "1,,2" gives
    // "1", "" and "2"; an empty text gives one empty part.
    parts.push_back(s.substr(start, at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool IsBlank(std::string_view s) { return base::TrimSpace(s).empty(); }

}  // namespace

base::Error SetFromText(const TypeInfo& t, void* v, std::string_view text, TextOptions options) {
  // Comes before any look at the kind, so a record with a decoder can be set although plain
  // structs end in the unsupported case.
  if (t.methods().unmarshal_text != nullptr) return t.methods().unmarshal_text(v, text);
  if (t.kind() == Kind::kPointer) {
    void* target = t.Pointee(v);
    // Allocated before the text is parsed, so a nil pointer is no longer nil even when the parse
    // then fails.
    if (target == nullptr) target = t.Allocate(v);
    return SetFromText(t.Elem(), target, text, options);
  }
  // Must precede the integer branch: a duration is stored through SetInt too, but "5" has to fail
  // for want of a unit.
  if (IsDuration(t)) {
    base::Duration d;
    if (base::Error err = base::ParseDuration(text, &d)) return err;
    t.SetInt(v, d.Nanoseconds());
    return {};
  }
  const Kind k = t.kind();
  if (IsSignedInt(k)) {
    int64_t i = 0;
    if (base::Error err = base::ParseInt(text, 0, BitSize(k), &i)) return err;
    t.SetInt(v, i);
    return {};
  }
  if (IsUnsignedInt(k)) {
    uint64_t u = 0;
    if (base::Error err = base::ParseUint(text, 0, BitSize(k), &u)) return err;
    t.SetUint(v, u);
    return {};
  }
  if (IsFloat(k)) {
    double f = 0;
    if (base::Error err = base::ParseFloat(text, BitSize(k), &f)) return err;
    t.SetFloat(v, f);
    return {};
  }
  switch (k) {
    case Kind::kBool: {
      bool b = false;
      if (base::Error err = base::ParseBool(text, &b)) return err;
      t.SetBool(v, b);
      return {};
    }
    case Kind::kString:
      t.Str(v) = std::string(text);
      return {};
    case Kind::kBytes:
      t.BytesOf(v).Assign(text);
      return {};
    case Kind::kSlice: {
      t.MakeEmpty(v);
      // Split would give a blank text one item, on which a list of integers would fail.
      if (IsBlank(text)) return {};
      const std::vector<std::string_view> items = Split(text, ',');
      // Sized once up front, so after a failure the list has its full length, with the items after
      // the bad one still zero.
      t.Resize(v, items.size());
      for (size_t i = 0; i < items.size(); ++i) {
        if (base::Error err = SetFromText(t.Elem(), t.Index(v, i), items[i], options)) return err;
      }
      return {};
    }
    case Kind::kMap: {
      t.MakeEmpty(v);
      // A text of length zero is an empty map under either option. White space under kItem goes on
      // to Split and fails below, having no ":".
      if (text.empty() || (options.blank_map == BlankMap::kEmpty && IsBlank(text))) return {};
      for (std::string_view item : Split(text, ',')) {
        const std::vector<std::string_view> pair = Split(item, ':');
        if (pair.size() != 2) return base::Errorf(kInvalidMapItemFormat, std::string(item));
        std::shared_ptr<void> key = t.Key().New();
        if (base::Error err = SetFromText(t.Key(), key.get(), pair[0], options)) return err;
        // Key and value are both parsed before MapInsert, so a bad value leaves no half-made
        // entry. For a repeated key MapInsert finds the old slot and Copy overwrites it.
        std::shared_ptr<void> value = t.Elem().New();
        if (base::Error err = SetFromText(t.Elem(), value.get(), pair[1], options)) return err;
        t.Elem().Copy(t.MapInsert(v, key.get()), value.get());
      }
      return {};
    }
    default:
      return base::Errorf(kUnsupportedTypeFormat, t.String());
  }
}

}  // namespace norq::reflect
