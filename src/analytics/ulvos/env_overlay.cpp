#include "analytics/ulvos/env_overlay.h"

#include <cstdlib>
#include <string>

#include "base/duration.h"
#include "base/gofmt.h"
#include "base/strconv.h"
#include "base/strings.h"
#include "reflect/kind.h"

namespace norq::analytics::ulvos {
namespace {

using reflect::Kind;
using reflect::TypeInfo;

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return out;
}

bool IsDuration(const TypeInfo& t) { return t.Name() == "Duration" && t.PkgName() == "time"; }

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

std::vector<std::string_view> SplitComma(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

base::Error ParseInto(const TypeInfo& t, void* v, std::string_view text) {
  if (t.methods().unmarshal_text != nullptr) return t.methods().unmarshal_text(v, text);
  if (t.kind() == Kind::kPointer) {
    void* target = t.ops().pointee(v);
    if (target == nullptr) target = t.ops().allocate(v);
    return ParseInto(t.Elem(), target, text);
  }
  if (IsDuration(t)) {
    base::Duration d;
    if (base::Error err = base::ParseDuration(text, &d)) return err;
    t.SetInt(v, d.Nanoseconds());
    return {};
  }
  switch (t.kind()) {
    case Kind::kBool: {
      bool b = false;
      if (base::Error err = base::ParseBool(text, &b)) return err;
      t.SetBool(v, b);
      return {};
    }
    case Kind::kInt:
    case Kind::kInt8:
    case Kind::kInt16:
    case Kind::kInt32:
    case Kind::kInt64: {
      int64_t i = 0;
      if (base::Error err = base::ParseInt(text, 0, BitSize(t.kind()), &i)) return err;
      t.SetInt(v, i);
      return {};
    }
    case Kind::kUint:
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64:
    case Kind::kUintptr: {
      uint64_t u = 0;
      if (base::Error err = base::ParseUint(text, 0, BitSize(t.kind()), &u)) return err;
      t.SetUint(v, u);
      return {};
    }
    case Kind::kFloat32:
    case Kind::kFloat64: {
      double f = 0;
      if (base::Error err = base::ParseFloat(text, BitSize(t.kind()), &f)) return err;
      t.SetFloat(v, f);
      return {};
    }
    case Kind::kString:
      t.Str(v) = std::string(text);
      return {};
    case Kind::kBytes:
      t.BytesOf(v).Assign(text);
      return {};
    case Kind::kSlice: {
      t.ops().make_empty(v);
      if (base::TrimSpace(text).empty()) return {};
      std::vector<std::string_view> items = SplitComma(text);
      t.ops().resize(v, items.size());
      for (size_t i = 0; i < items.size(); ++i) {
        if (base::Error err = ParseInto(t.Elem(), t.ops().index(v, i), items[i])) return err;
      }
      return {};
    }
    case Kind::kMap: {
      t.ops().make_empty(v);
      if (text.empty()) return {};
      for (std::string_view pair : SplitComma(text)) {
        size_t colon = pair.find(':');
        if (colon == std::string_view::npos ||
            pair.find(':', colon + 1) != std::string_view::npos) {
          return base::Errorf("invalid map item: %q", std::string(pair));
        }
        std::shared_ptr<void> key = t.Key().New();
        if (base::Error err = ParseInto(t.Key(), key.get(), pair.substr(0, colon))) return err;
        std::shared_ptr<void> value = t.Elem().New();
        if (base::Error err = ParseInto(t.Elem(), value.get(), pair.substr(colon + 1))) return err;
        t.Elem().Copy(t.ops().map_insert(v, key.get()), value.get());
      }
      return {};
    }
    default:
      return base::Errorf("unsupported type %s", t.String());
  }
}

bool IsNestedRecord(const TypeInfo& t) {
  return t.kind() == Kind::kStruct && t.methods().unmarshal_text == nullptr;
}

base::Error Walk(std::string_view prefix, const TypeInfo& type, void* record) {
  for (const reflect::Field& f : type.Fields()) {
    if (!f.Exported() || f.tag.Get("ignored") == "true") continue;
    void* v = f.Address(record);
    const TypeInfo* ft = &f.Type();
    if (ft->kind() == Kind::kPointer && IsNestedRecord(ft->Elem())) {
      // A nil record pointer gets a fresh record whether or not a
      // variable is set, as the walk needs somewhere to write.
      void* target = ft->ops().pointee(v);
      if (target == nullptr) target = ft->ops().allocate(v);
      v = target;
      ft = &ft->Elem();
    }
    const std::string alt = f.tag.Get("envconfig");
    const std::string key = Upper(std::string(prefix) + "_" + (alt.empty() ? f.name : alt));
    if (IsNestedRecord(*ft)) {
      if (base::Error err = Walk(f.embedded ? prefix : std::string_view(key), *ft, v)) return err;
      continue;
    }
    const char* raw = std::getenv(key.c_str());
    std::string used = key;
    if (raw == nullptr && !alt.empty()) {
      used = Upper(alt);
      raw = std::getenv(used.c_str());
    }
    std::string value;
    if (raw != nullptr) {
      value = raw;
    } else if (std::optional<std::string> def = f.tag.Lookup("default")) {
      value = *def;
    } else if (f.tag.Get("required") == "true") {
      return base::Errorf("required key %s missing value", key);
    } else {
      continue;
    }
    // A field of interface type has no syntax of its own and is not read
    // (the Kafka writer reads its time-out's variable itself); it must
    // not stop the fields after it either.
    if (ft->kind() == Kind::kInterface) continue;
    if (base::Error err = ParseInto(*ft, v, value)) {
      return base::Errorf("assigning %s to %s: converting '%s' to type %s. details: %w", used,
                          f.name, value, ft->String(), err);
    }
  }
  return {};
}

}  // namespace

base::Error OverlayEnvironment(std::string_view prefix, const TypeInfo& type, void* record) {
  return Walk(prefix, type, record);
}

}  // namespace norq::analytics::ulvos
