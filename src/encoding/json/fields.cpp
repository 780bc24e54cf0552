/*
 * Turns a record type's reflected members into the plan the JSON codec works from. PlanFor looks
 * in the type's plan slot and, on a miss, runs Build under a lock. Build gathers fields level by
 * level through embedded records, settles name clashes by sorting, then lays out ready-made key
 * texts. Lookup serves keys read from input, trying the exact name before EqualFoldKey. A finished
 * plan holds pointers and string views into itself, so its fields and key store must not change
 * afterwards.
 */
#include "encoding/json/fields.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "base/ascii.h"
#include "base/utf8.h"
#include "reflect/struct_tag.h"

namespace norq::encoding::json {

namespace {

using reflect::Kind;
using reflect::TypeInfo;

// Double quotes, backslashes and control characters are refused, so Build can put an accepted name
// between quotes without escaping those.
bool IsValidTag(std::string_view s) {
  if (s.empty()) return false;
  static constexpr std::string_view kPunct = "!#$%&()*+-./:;<=>?@[]^_{|}~ ";
  for (unsigned char c : s) {
    if (c >= 0x80) continue;  // non-ASCII letters and digits
    if (kPunct.find(char(c)) != std::string_view::npos) continue;
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

bool QuotableKind(Kind k) {
  switch (k) {
    case Kind::kBool:
    case Kind::kString:
    case Kind::kFloat32:
    case Kind::kFloat64:
      return true;
    default:
      return reflect::IsSignedInt(k) || reflect::IsUnsignedInt(k);
  }
}

std::string HTMLEscapeName(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  for (size_t i = 0; i < name.size();) {
    unsigned char c = p[i];
    if (c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
      ++i;
      continue;
    }
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9, so clearing the last bit matches both. The
    // length test keeps a name that ends inside such a sequence from being read past its end.
    if (c == 0xE2 && i + 2 < name.size() && p[i + 1] == 0x80 && (p[i + 2] & 0xFE) == 0xA8) {
      out += p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
      i += 3;
      continue;
    }
    out.push_back(char(c));
    ++i;
  }
  return out;
}

struct Candidate {
  FieldPlan plan;
};

// One record reached through embedding, and how it was reached.
struct Reached {
  const TypeInfo* type;
  // Member positions from the root down; its length is the embedding depth that decides name
  // clashes.
  std::vector<int> index;
  std::vector<reflect::FieldHop> hops;
  size_t base = 0;  // offset of the record from the last hop's target
};

// Walks breadth first: current holds the records of one depth and next collects those one level
// deeper.
std::unique_ptr<StructPlan> Build(const TypeInfo& root) {
  std::vector<FieldPlan> fields;
  std::vector<Reached> current;
  std::vector<Reached> next{Reached{&root, {}, {}, 0}};
  std::map<const TypeInfo*, int> count;
  std::map<const TypeInfo*, int> next_count;
  std::map<const TypeInfo*, bool> visited;

  while (!next.empty()) {
    current.swap(next);
    next.clear();
    count.swap(next_count);
    next_count.clear();
    for (const Reached& f : current) {
      // A type already walked at a shallower level could only add fields that lose, and skipping
      // it also ends the walk for a record that embeds a pointer to itself.
      if (visited[f.type]) continue;
      visited[f.type] = true;
      const auto& members = f.type->Fields();
      for (size_t i = 0; i < members.size(); ++i) {
        const reflect::Field& sf = members[i];
        const TypeInfo& st = sf.Type();
        if (sf.embedded) {
          const TypeInfo* t = &st;
          if (t->kind() == Kind::kPointer) t = &t->Elem();
          // An unexported embedded record is still entered, since it may have exported members to
          // promote.
          if (!sf.Exported() && t->kind() != Kind::kStruct) continue;
        } else if (!sf.Exported()) {
          continue;
        }
        std::optional<std::string> tag_opt = sf.tag.Lookup("json");
        std::string tag = tag_opt.value_or("");
        // Just the bare "-" drops the member; "-," goes on and yields a field whose key is "-".
        if (tag == "-") continue;
        reflect::TagValue tv(tag);
        std::string name = tv.Name();
        if (!IsValidTag(name)) name.clear();
        std::vector<int> index = f.index;
        index.push_back(int(i));
        const TypeInfo* ft = &st;
        bool via_ptr = false;
        if (ft->Name().empty() && ft->kind() == Kind::kPointer) {
          ft = &ft->Elem();
          via_ptr = true;
        }
        bool quoted = tv.HasOption("string") && QuotableKind(ft->kind());

        // An embedded record without a tag name is no field itself; it falls through and is queued
        // so that its members are promoted.
        if (!name.empty() || !sf.embedded || ft->kind() != Kind::kStruct) {
          FieldPlan p;
          p.tagged = !name.empty();
          p.name = name.empty() ? sf.name : name;
          p.omit_empty = tv.HasOption("omitempty");
          p.omit_zero = tv.HasOption("omitzero");
          p.quoted = quoted;
          p.type = &st;
          p.hops = f.hops;
          p.offset = f.base + sf.offset;
          p.index = index;
          fields.push_back(p);
          // A type embedded twice at one depth is walked once, so its fields are entered twice
          // here. The two equal entries then tie below and hide the name, as two separate walks
          // would.
          if (count[f.type] > 1) fields.push_back(fields.back());
          continue;
        }
        if (++next_count[ft] == 1) {
          Reached r{ft, index, f.hops, f.base + sf.offset};
          if (via_ptr) {
            // Past a pointer, offsets count from the record it points to, so the base restarts at
            // zero.
            r.hops.push_back(reflect::FieldHop{f.base + sf.offset, &st});
            r.base = 0;
          }
          next.push_back(std::move(r));
        }
      }
    }
  }

  // Puts the strongest candidate of each name first: the shallowest, then the tagged one.
  std::sort(fields.begin(), fields.end(), [](const FieldPlan& a, const FieldPlan& b) {
    if (a.name != b.name) return a.name < b.name;
    if (a.index.size() != b.index.size()) return a.index.size() < b.index.size();
    if (a.tagged != b.tagged) return a.tagged;
    return a.index < b.index;
  });
  auto plan = std::make_unique<StructPlan>();
  for (size_t i = 0; i < fields.size();) {
    size_t advance = 1;
    while (i + advance < fields.size() && fields[i + advance].name == fields[i].name) ++advance;
    // Comparing the first two is enough after the sort. With "y" tagged at index {0,1} and {1,1},
    // depth and tagging are equal, so neither is kept.
    if (advance == 1 || fields[i].index.size() != fields[i + 1].index.size() ||
        fields[i].tagged != fields[i + 1].tagged) {
      plan->fields.push_back(fields[i]);
    }
    i += advance;
  }
  std::sort(plan->fields.begin(), plan->fields.end(),
            [](const FieldPlan& a, const FieldPlan& b) { return a.index < b.index; });
  size_t store = kKeyPad;
  for (FieldPlan& p : plan->fields) {
    p.key_plain = "\"" + p.name + "\":";
    p.key_html = "\"" + HTMLEscapeName(p.name) + "\":";
    p.direct = DirectOf(*p.type);
    p.plain_path = p.hops.empty();
    // The 2 counts the comma before each of the two keys.
    store += p.key_plain.size() + p.key_html.size() + 2;
  }
  // Sized once, so the addresses taken below stay valid.
  plan->key_store.reserve(store);
  // Positions are kept as offsets until the store is complete. For a first field "a", the store
  // begins with ,"a":,"a": and the offsets are 1 and 6.
  std::vector<std::pair<size_t, size_t>> at;
  for (const FieldPlan& p : plan->fields) {
    size_t html = plan->key_store.size() + 1;
    at.emplace_back(html, html + p.key_html.size() + 1);
    plan->key_store += ',' + p.key_html + ',' + p.key_plain;
  }
  plan->key_store.append(kKeyPad, '\0');
  for (size_t i = 0; i < plan->fields.size(); ++i) {
    plan->fields[i].key_html_at = plan->key_store.data() + at[i].first;
    plan->fields[i].key_plain_at = plan->key_store.data() + at[i].second;
  }
  // The map's keys are views of the names inside plan->fields, so this must follow the final sort.
  for (size_t i = 0; i < plan->fields.size(); ++i) {
    plan->by_name.emplace(plan->fields[i].name, i);
  }
  return plan;
}

}  // namespace

bool EqualFoldKey(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(a.data());
  const auto* q = reinterpret_cast<const unsigned char*>(b.data());
  while (i < a.size() && j < b.size()) {
    if (p[i] < 0x80 && q[j] < 0x80) {
      if (base::ToLowerASCII(a[i]) != base::ToLowerASCII(b[j])) return false;
      ++i;
      ++j;
      continue;
    }
    // The two positions advance separately because matching runes can differ in length: the Kelvin
    // sign takes three bytes and k takes one.
    size_t n1 = 0, n2 = 0;
    char32_t r1 = base::utf8::DecodeRune(a.substr(i), &n1);
    char32_t r2 = base::utf8::DecodeRune(b.substr(j), &n2);
    auto fold = [](char32_t r) -> char32_t {
      if (r == 0x212A) return 'k';  // Kelvin sign
      if (r == 0x017F) return 's';  // long s
      if (r < 0x80) return static_cast<char32_t>(base::ToLowerASCII(static_cast<char>(r)));
      return r;
    };
    if (fold(r1) != fold(r2)) return false;
    i += n1;
    j += n2;
  }
  return i == a.size() && j == b.size();
}

const FieldPlan* StructPlan::Lookup(std::string_view key) const {
  auto it = by_name.find(key);
  if (it != by_name.end()) return &fields[it->second];
  for (const FieldPlan& f : fields) {
    if (EqualFoldKey(f.name, key)) return &f;
  }
  return nullptr;
}

Direct DirectOf(const TypeInfo& t) {
  const reflect::Methods& m = t.methods();
  if (!t.PlainScalar() || m.marshal_json || m.unmarshal_json || m.marshal_text ||
      m.unmarshal_text) {
    return Direct::kNone;
  }
  switch (t.kind()) {
    case Kind::kBool:
      return Direct::kBool;
    case Kind::kString:
      return Direct::kString;
    case Kind::kFloat32:
    case Kind::kFloat64:
    case Kind::kUintptr:
      return Direct::kNone;
    default:
      break;
  }
  bool sign = reflect::IsSignedInt(t.kind());
  if (!sign && !reflect::IsUnsignedInt(t.kind())) return Direct::kNone;
  // Width decides here, not kind, so differently named integer kinds of 8 bytes share one case.
  switch (t.Size()) {
    case 1:
      return sign ? Direct::kInt8 : Direct::kUint8;
    case 2:
      return sign ? Direct::kInt16 : Direct::kUint16;
    case 4:
      return sign ? Direct::kInt32 : Direct::kUint32;
    case 8:
      return sign ? Direct::kInt64 : Direct::kUint64;
    default:
      return Direct::kNone;
  }
}

const StructPlan& PlanFor(const TypeInfo& record) {
  if (const void* p = record.CachedPlan(reflect::PlanSlot::kJSON)) {
    return *static_cast<const StructPlan*>(p);
  }
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  // Another thread may have built the plan while this one waited for the lock.
  if (const void* p = record.CachedPlan(reflect::PlanSlot::kJSON)) {
    return *static_cast<const StructPlan*>(p);
  }
  // Lives as long as its type, which is the whole process.
  const StructPlan* plan = Build(record).release();
  record.SetCachedPlan(reflect::PlanSlot::kJSON, plan);
  return *plan;
}

}  // namespace norq::encoding::json
