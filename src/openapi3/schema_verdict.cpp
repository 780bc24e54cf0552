// The checks below mirror those of schema_visit.cpp one for one, in the
// same order of reading the schema; only the failure reports are left
// out. Every error of the full visitor is a failure of the schema that
// returned it, so a nested failure here has the same effect on not, oneOf,
// anyOf and allOf as there.

#include "openapi3/schema_verdict.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "encoding/json/stack_guard.h"
#include "openapi3/schema_formats.h"
#include "openapi3/schema_value_checks.h"

namespace norq::openapi3::internal {

namespace {

using reflect::Dynamic;
using List = Dynamic::List;
using Object = Dynamic::Object;

// Nested visits, in all and along one value (through not, oneOf, anyOf and
// allOf), before the walk hands over to the full visitor with its own
// guards. Small enough that the walk fits the stack margin that
// json::StackLow keeps.
constexpr int kMaxFrames = 64;
constexpr int kMaxSameValue = 16;

Verdict And(Verdict a, Verdict b) {
  if (a == Verdict::kFail || b == Verdict::kFail) return Verdict::kFail;
  if (a == Verdict::kUnknown || b == Verdict::kUnknown) return Verdict::kUnknown;
  return Verdict::kPass;
}

// The generic value kinds, fetched once.
struct Kinds {
  const reflect::TypeInfo* boolean = &reflect::TypeOf<bool>();
  const reflect::TypeInfo* float64 = &reflect::TypeOf<double>();
  const reflect::TypeInfo* int64 = &reflect::TypeOf<int64_t>();
  const reflect::TypeInfo* int32 = &reflect::TypeOf<int32_t>();
  const reflect::TypeInfo* goInt = &reflect::TypeOf<reflect::GoInt>();
  const reflect::TypeInfo* number = &reflect::TypeOf<reflect::Number>();
  const reflect::TypeInfo* text = &reflect::TypeOf<std::string>();
  const reflect::TypeInfo* list = &reflect::TypeOf<List>();
  const reflect::TypeInfo* object = &reflect::TypeOf<Object>();
};

const Kinds& kinds() {
  static const Kinds k;
  return k;
}

// What value holds, its type already compared with one of kinds().
template <class T>
const T& Held(const Dynamic& value) {
  return *static_cast<const T*>(value.Value());
}

// The type names as bits, so that one list is read once per visit.
constexpr unsigned kNull = 1;
constexpr unsigned kBoolean = 2;
constexpr unsigned kInteger = 4;
constexpr unsigned kNumber = 8;
constexpr unsigned kString = 16;
constexpr unsigned kArray = 32;
constexpr unsigned kObject = 64;

unsigned TypeBit(const std::string& n) {
  const char* d = n.data();
  switch (n.size()) {
    case 4:
      return std::memcmp(d, "null", 4) == 0 ? kNull : 0;
    case 5:
      return std::memcmp(d, "array", 5) == 0 ? kArray : 0;
    case 6:
      if (std::memcmp(d, "string", 6) == 0) return kString;
      if (std::memcmp(d, "number", 6) == 0) return kNumber;
      return std::memcmp(d, "object", 6) == 0 ? kObject : 0;
    case 7:
      if (std::memcmp(d, "integer", 7) == 0) return kInteger;
      return std::memcmp(d, "boolean", 7) == 0 ? kBoolean : 0;
    default:
      return 0;
  }
}

// Every bit for an absent list, which permits every type.
unsigned TypeMask(const Schema& s) {
  if (!s.Type) return ~0u;
  unsigned m = 0;
  for (const std::string& n : *s.Type) m |= TypeBit(n);
  return m;
}

const Schema* Resolved(const reflect::Ptr<SchemaRef>& r) { return r ? r->Value.get() : nullptr; }

// Keys ordered as std::string orders them (bytes unsigned), eight bytes
// at a time: most comparisons are of a key with itself, matching a
// property.
int CompareKeys(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) {
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    }
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A look-up key for the objects' maps, compared by CompareKeys.
struct Key {
  std::string_view text;
};
bool operator<(const std::string& a, Key b) { return CompareKeys(a, b.text) < 0; }
bool operator<(Key a, const std::string& b) { return CompareKeys(a.text, b) < 0; }

// Schema::IsEmpty with the current path on the stack instead of in a set;
// unknown when the path outgrows it.
class EmptyTest {
 public:
  Verdict Run(const Schema& s) {
    for (int i = 0; i < n_; ++i) {
      if (path_[i] == &s) return Verdict::kPass;
    }
    if (n_ == int(path_.size())) return Verdict::kUnknown;
    path_[n_++] = &s;
    Verdict v = Body(s);
    --n_;
    return v;
  }

 private:
  Verdict Sub(const reflect::Ptr<SchemaRef>& r) {
    const Schema* s = Resolved(r);
    return s ? Run(*s) : Verdict::kPass;
  }

  // kPass for empty, kFail for constrained.
  Verdict Body(const Schema& s) {
    constexpr Verdict kNo = Verdict::kFail;
    if (s.Type || !s.Format.empty() || !s.Enum.empty() || s.UniqueItems) return kNo;
    if ((s.ExclusiveMinBool && *s.ExclusiveMinBool) ||
        (s.ExclusiveMaxBool && *s.ExclusiveMaxBool) || s.ExclusiveMin || s.ExclusiveMax) {
      return kNo;
    }
    if (s.Nullable || s.ReadOnly || s.WriteOnly || s.AllowEmptyValue) return kNo;
    if (s.Min || s.Max || s.MultipleOf || s.MinLength != 0 || s.MaxLength || !s.Pattern.empty() ||
        s.MinItems != 0 || s.MaxItems || !s.Required.empty() || s.MinProps != 0 || s.MaxProps) {
      return kNo;
    }
    Verdict all = Verdict::kPass;
    // Empty when every part is: a constrained part settles it, an unknown
    // one leaves it open.
    auto part = [&](const reflect::Ptr<SchemaRef>& r) {
      Verdict v = Sub(r);
      all = v == Verdict::kFail ? v : (all == Verdict::kPass ? v : all);
      return v == Verdict::kFail;
    };
    if (s.Not && part(s.Not)) return kNo;
    if (s.AdditionalProperties.Schema && part(s.AdditionalProperties.Schema)) return kNo;
    if (s.AdditionalProperties.Has && !*s.AdditionalProperties.Has) return kNo;
    if (s.Items && part(s.Items)) return kNo;
    for (const auto& [name, p] : s.Properties) {
      if (part(p)) return kNo;
    }
    for (const SchemaRefs* list : {&s.OneOf, &s.AnyOf, &s.AllOf}) {
      for (const auto& sub : *list) {
        if (part(sub)) return kNo;
      }
    }
    return all;
  }

  std::array<const Schema*, 16> path_{};
  int n_ = 0;
};

// The matchers of recently met patterns, per thread, so that a hit takes
// no lock: sets of four entries picked by the schema's address, the
// oldest entry of a set replaced on a miss.
class PatternSlots {
 public:
  // The matcher of s.Pattern from the built-in compiler, or null when it
  // does not compile. A hit costs one comparison of the pattern text,
  // which also notices a schema whose pattern changed or a schema freed
  // and another made at its address.
  const RegexMatcher* Of(const Schema& s) {
    // Fibonacci hashing spreads schemas that lie a fixed stride apart.
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(&s)) * 0x9E3779B97F4A7C15u;
    Set& set = sets_[h >> (64 - kSetBits)];
    for (Entry& e : set.entries) {
      if (e.owner == &s && CompareKeys(e.text, s.Pattern) == 0) return e.matcher.get();
    }
    std::shared_ptr<const RegexMatcher> m = CachedPattern(s.Pattern);
    if (!m && compilePattern(s, {}, &m)) return nullptr;
    Entry& e = set.entries[set.next];
    set.next = (set.next + 1) % set.entries.size();
    e.owner = &s;
    e.text = s.Pattern;
    e.matcher = std::move(m);
    return e.matcher.get();
  }

 private:
  static constexpr int kSetBits = 5;
  struct Entry {
    const Schema* owner = nullptr;
    std::string text;
    std::shared_ptr<const RegexMatcher> matcher;
  };
  struct Set {
    std::array<Entry, 4> entries;
    size_t next = 0;
  };
  std::array<Set, 1u << kSetBits> sets_;
};

PatternSlots& patternSlots() {
  thread_local PatternSlots slots;
  return slots;
}

class Walk {
 public:
  explicit Walk(const schemaValidationSettings& st)
      : st_(st), k_(kinds()), patterns_(patternSlots()) {}

  Verdict Visit(const Schema& s, const Dynamic& value) {
    if (uint32_t(depth_) == kMaxFrames || (depth_ >> 32) == kMaxSameValue) {
      return Verdict::kUnknown;
    }
    depth_ += kFrame + kSameValue;
    Verdict v = VisitSchema(s, value);
    depth_ -= kFrame + kSameValue;
    return v;
  }

 private:
  Verdict Member(const Schema& s, const Dynamic& value) {
    const uint64_t saved = depth_;
    depth_ &= kFrame * UINT32_MAX;
    Verdict v = Visit(s, value);
    depth_ = saved;
    return v;
  }

  Verdict VisitSchema(const Schema& s, const Dynamic& value) {
    const reflect::TypeInfo* t = value.Type();
    if (!t && s.PermitsNull()) return Verdict::kPass;
    if (t == k_.float64 && !std::isfinite(Held<double>(value))) return Verdict::kFail;
    if (!s.Type) {
      Verdict empty = Empty(s);
      if (empty == Verdict::kUnknown) return empty;
      // An empty schema accepts every value but null, which it does not
      // permit here.
      if (empty == Verdict::kPass) return t ? Verdict::kPass : Verdict::kFail;
    }
    Verdict v = Verdict::kPass;
    const bool lists = !s.OneOf.empty() || !s.AnyOf.empty() || !s.AllOf.empty();
    if (s.Not || lists) {
      v = Combinators(s, value);
      if (v == Verdict::kFail) return v;
      // A null value that passes the combinators is accepted, nullable or
      // not.
      if (!t && lists) return v;
    }
    if (!s.Enum.empty()) {
      v = And(v, Enum(s, value));
      if (v == Verdict::kFail) return v;
    }
    return And(v, Dispatch(s, TypeMask(s), value));
  }

  // The walk's rarer parts stay out of line, which keeps the frame of the
  // recursion small.
  [[gnu::noinline]] static Verdict Empty(const Schema& s) { return EmptyTest().Run(s); }

  [[gnu::noinline]] Verdict Combinators(const Schema& s, const Dynamic& value) {
    Verdict v = Verdict::kPass;
    if (s.Not) {
      const Schema* n = Resolved(s.Not);
      if (!n) return Verdict::kFail;
      Verdict inner = Visit(*n, value);
      if (inner == Verdict::kPass) return Verdict::kFail;
      if (inner == Verdict::kUnknown) v = inner;
    }
    v = And(v, OneOf(s, value));
    if (v == Verdict::kFail) return v;
    v = And(v, AnyOf(s, value));
    if (v == Verdict::kFail) return v;
    return And(v, AllOf(s, value));
  }

  Verdict OneOf(const Schema& s, const Dynamic& value) {
    if (s.OneOf.empty()) return Verdict::kPass;
    for (const auto& r : s.OneOf) {
      if (!Resolved(r)) return Verdict::kFail;
    }
    const std::string* selected = nullptr;
    if (s.Discriminator) {
      if (const Object* o = value.As<Object>()) {
        auto it = o->find(s.Discriminator->PropertyName);
        if (it == o->end()) return Verdict::kFail;
        const std::string* text = it->second.As<std::string>();
        if (!text) return Verdict::kFail;
        const StringMap& mapping = s.Discriminator->Mapping;
        if (!mapping.empty()) {
          auto m = mapping.find(*text);
          if (m == mapping.end()) return Verdict::kFail;
          if (!m->second.empty()) selected = &m->second;
        }
      }
    }
    int matches = 0;
    bool unknown = false;
    for (const auto& r : s.OneOf) {
      if (selected && *selected != r->Ref) continue;
      Verdict v = Visit(*r->Value, value);
      if (v == Verdict::kPass && ++matches > 1) return Verdict::kFail;
      if (v == Verdict::kUnknown) unknown = true;
    }
    if (unknown) return Verdict::kUnknown;
    return matches == 1 ? Verdict::kPass : Verdict::kFail;
  }

  Verdict AnyOf(const Schema& s, const Dynamic& value) {
    if (s.AnyOf.empty()) return Verdict::kPass;
    bool unknown = false;
    for (const auto& r : s.AnyOf) {
      // The full visitor stops at the first match, before any later
      // unresolved entry.
      const Schema* sub = Resolved(r);
      if (!sub) return unknown ? Verdict::kUnknown : Verdict::kFail;
      Verdict v = Visit(*sub, value);
      if (v == Verdict::kPass) return v;
      if (v == Verdict::kUnknown) unknown = true;
    }
    return unknown ? Verdict::kUnknown : Verdict::kFail;
  }

  Verdict AllOf(const Schema& s, const Dynamic& value) {
    if (s.AllOf.empty()) return Verdict::kPass;
    for (const auto& r : s.AllOf) {
      if (!Resolved(r)) return Verdict::kFail;
    }
    Verdict all = Verdict::kPass;
    for (const auto& r : s.AllOf) {
      all = And(all, Visit(*r->Value, value));
      if (all == Verdict::kFail) return all;
    }
    return all;
  }

  [[gnu::noinline]] Verdict Enum(const Schema& s, const Dynamic& value) {
    const reflect::TypeInfo* t = value.Type();
    if (t == k_.text) {
      const std::string& v = *value.As<std::string>();
      for (const Dynamic& entry : s.Enum) {
        if (const std::string* e = entry.As<std::string>(); e && *e == v) return Verdict::kPass;
      }
      return Verdict::kFail;
    }
    double f = 0;
    bool numeric = t == k_.int64 || t == k_.number;
    if (t == k_.int64) f = double(*value.As<int64_t>());
    if (t == k_.number) {
      base::Error read;
      if (!ReadNumberText(*value.As<reflect::Number>(), &f, &read)) return Verdict::kFail;
    }
    for (const Dynamic& entry : s.Enum) {
      if (numeric) {
        if (const double* d = entry.As<double>(); d && *d == f) return Verdict::kPass;
      } else if (DeepEqual(value, entry)) {
        return Verdict::kPass;
      }
    }
    return Verdict::kFail;
  }

  // types: the schema's TypeMask.
  Verdict Dispatch(const Schema& s, unsigned types, const Dynamic& value) {
    const reflect::TypeInfo* t = value.Type();
    if (!t) return Verdict::kFail;
    if (t == k_.text) return String(s, types, Held<std::string>(value));
    if (t == k_.object) return ObjectValue(s, types, Held<Object>(value));
    if (t == k_.float64) return Number(s, types, Held<double>(value));
    if (t == k_.list) return Array(s, types, Held<List>(value));
    if (t == k_.boolean) return (types & kBoolean) ? Verdict::kPass : Verdict::kFail;
    if (t == k_.int64) return Number(s, types, double(Held<int64_t>(value)));
    if (t == k_.int32) return Number(s, types, double(Held<int32_t>(value)));
    if (t == k_.goInt) return Number(s, types, double(Held<reflect::GoInt>(value)));
    if (t == k_.number) return NumberText(s, types, Held<reflect::Number>(value));
    // Other lists and maps are converted to the generic kinds first.
    return Verdict::kUnknown;
  }

  // Apart, so that the walk's frame holds no error object.
  [[gnu::noinline]] Verdict NumberText(const Schema& s, unsigned types, const reflect::Number& n) {
    double d;
    base::Error read;
    if (!ReadNumberText(n, &d, &read)) return Verdict::kFail;
    return Number(s, types, d);
  }

  [[gnu::noinline]] Verdict Number(const Schema& s, unsigned types, double v) {
    constexpr Verdict kNo = Verdict::kFail;
    bool requireInteger = (types & kInteger) && !(types & kNumber);
    if (requireInteger) {
      if (v != std::trunc(v)) return kNo;
    } else if (!(types & (kInteger | kNumber))) {
      return kNo;
    }
    if (!s.Format.empty() && numberFormatError(s.Format, v, requireInteger)) return kNo;
    if (s.ExclusiveMinBool && *s.ExclusiveMinBool && s.Min && !(v > *s.Min)) return kNo;
    if (s.ExclusiveMaxBool && *s.ExclusiveMaxBool && s.Max && !(v < *s.Max)) return kNo;
    if (s.ExclusiveMin && !(v > *s.ExclusiveMin)) return kNo;
    if (s.ExclusiveMax && !(v < *s.ExclusiveMax)) return kNo;
    if (s.Min && v < *s.Min) return kNo;
    if (s.Max && v > *s.Max) return kNo;
    if (s.MultipleOf && !IsMultipleOf(v, *s.MultipleOf)) return kNo;
    return Verdict::kPass;
  }

  [[gnu::noinline]] Verdict String(const Schema& s, unsigned types, const std::string& v) {
    constexpr Verdict kNo = Verdict::kFail;
    if (!(types & kString)) return kNo;
    // A text of b bytes holds between b/4 (rounded up) and b code points,
    // which settles most length checks without counting.
    const uint64_t bytes = v.size();
    if ((s.MinLength != 0 && (bytes + 3) / 4 < s.MinLength) ||
        (s.MaxLength && bytes > *s.MaxLength)) {
      uint64_t n = RuneCount(v);
      if (s.MinLength != 0 && n < s.MinLength) return kNo;
      if (s.MaxLength && n > *s.MaxLength) return kNo;
    }
    if (!st_.patternValidationDisabled && !s.Pattern.empty()) {
      if (st_.regexCompiler) return Verdict::kUnknown;
      const RegexMatcher* m = patterns_.Of(s);
      if (!m || !m->MatchString(v)) return kNo;
    }
    if (!s.Format.empty() && stringFormatError(s.Format, v)) return kNo;
    return Verdict::kPass;
  }

  [[gnu::noinline]] Verdict Array(const Schema& s, unsigned types, const List& a) {
    constexpr Verdict kNo = Verdict::kFail;
    if (!(types & kArray)) return kNo;
    if (s.MinItems != 0 && a.size() < s.MinItems) return kNo;
    if (s.MaxItems && a.size() > *s.MaxItems) return kNo;
    if (s.UniqueItems && !isSliceOfUniqueItems(a)) return kNo;
    if (!s.Items) return Verdict::kPass;
    const Schema* items = Resolved(s.Items);
    if (!items) return kNo;
    Verdict all = Verdict::kPass;
    for (const Dynamic& e : a) {
      all = And(all, Member(*items, e));
      if (all == kNo) return all;
    }
    return all;
  }

  [[gnu::noinline]] Verdict ObjectValue(const Schema& s, unsigned types, const Object& o) {
    constexpr Verdict kNo = Verdict::kFail;
    if (!(types & kObject)) return kNo;
    if (st_.asreq || st_.asrep) {
      for (const auto& [name, ref] : s.Properties) {
        const Schema* p = Resolved(ref);
        if (!p) continue;
        bool refused = (st_.asreq && p->ReadOnly && !st_.readOnlyValidationDisabled) ||
                       (st_.asrep && p->WriteOnly && !st_.writeOnlyValidationDisabled);
        if (!refused) continue;
        if (auto it = o.find(Key{name}); it != o.end() && !it->second.IsNil()) return kNo;
      }
    }
    if (s.MinProps != 0 && o.size() < s.MinProps) return kNo;
    if (s.MaxProps && o.size() > *s.MaxProps) return kNo;
    const AdditionalProperties& ap = s.AdditionalProperties;
    const bool closed = ap.Has && !*ap.Has;
    const Schema* extra = ap.Schema ? ap.Schema->Value.get() : nullptr;
    Verdict all = Verdict::kPass;
    auto p = s.Properties.begin();
    const auto pend = s.Properties.end();
    for (const auto& [key, v] : o) {
      const Schema* target = nullptr;
      int c = 1;
      while (p != pend && (c = CompareKeys(p->first, key)) < 0) ++p;
      if (p != pend && c == 0 && p->second) {
        target = p->second->Value.get();
        if (!target) return kNo;
      } else if (closed) {
        return kNo;
      } else {
        target = extra;
      }
      if (!target) continue;
      all = And(all, Member(*target, v));
      if (all == kNo) return all;
    }
    for (const std::string& name : s.Required) {
      if (o.contains(Key{name})) continue;
      auto prop = s.Properties.find(Key{name});
      const Schema* ps = prop != pend ? Resolved(prop->second) : nullptr;
      if (ps && ((st_.asreq && ps->ReadOnly) || (st_.asrep && ps->WriteOnly))) continue;
      return kNo;
    }
    return all;
  }

  const schemaValidationSettings& st_;
  const Kinds& k_;
  PatternSlots& patterns_;
  // The two nesting counts in one word, always read and written whole: a
  // wide read right after a narrow write stalls the processor, and the
  // walk does that on every member. Frames are the low half, visits
  // along one value the high one.
  static constexpr uint64_t kFrame = 1;
  static constexpr uint64_t kSameValue = uint64_t{1} << 32;
  uint64_t depth_ = 0;
};

}  // namespace

Verdict quickVerdict(const Schema& s, const schemaValidationSettings& st, const Dynamic& value) {
  // Defaults are stored into the value only by the request and response
  // passes; that write is the full visitor's.
  if (st.defaultsSet && (st.asreq || st.asrep)) return Verdict::kUnknown;
  if (encoding::json::StackLow()) return Verdict::kUnknown;
  return Walk(st).Visit(s, value);
}

}  // namespace norq::openapi3::internal
