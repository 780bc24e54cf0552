#include "encoding/bson/fields.h"

#include <algorithm>
#include <memory>
#include <set>
#include <shared_mutex>

#include "base/ascii.h"
#include "base/gofmt.h"
#include "reflect/describe.h"
#include "reflect/struct_tag.h"

namespace norq::encoding::bson {

namespace {

using reflect::Kind;
using reflect::TypeInfo;

struct Tags {
  bool skip = false;
  std::string name;
  bool omit_empty = false;
  bool min_size = false;
  bool truncate = false;
  bool inline_ = false;
};

// The Go driver's default tag parser: the `bson` tag, or a whole tag
// without any key:"value" pair; every comma-separated element is also
// checked for the options, the first one included.
Tags ParseTags(const reflect::Field& f) {
  Tags t;
  std::string key = base::ToLowerASCII(f.name);
  std::optional<std::string> tag = f.tag.Lookup("bson");
  std::string text = tag.value_or("");
  const std::string& raw = f.tag.Raw();
  if (!tag && raw.find(':') == std::string::npos && !raw.empty()) text = raw;
  if (text == "-") {
    t.skip = true;
    return t;
  }
  size_t start = 0;
  for (size_t idx = 0;; ++idx) {
    size_t comma = text.find(',', start);
    std::string_view part = std::string_view(text).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    if (idx == 0 && !part.empty()) key = std::string(part);
    if (part == "omitempty") t.omit_empty = true;
    if (part == "minsize") t.min_size = true;
    if (part == "truncate") t.truncate = true;
    if (part == "inline") t.inline_ = true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  t.name = std::move(key);
  return t;
}

struct Entry {
  FieldPlan plan;
  std::vector<int> index;
};

class Builder {
 public:
  base::Error Describe(const TypeInfo& t, std::vector<Entry>* out, StructPlan* top) {
    if (!in_progress_.insert(&t).second) {
      return base::Errorf("(struct %s) inline fields form a cycle", t.String());
    }
    base::Error err = DescribeFields(t, out, top);
    in_progress_.erase(&t);
    return err;
  }

 private:
  base::Error DescribeFields(const TypeInfo& t, std::vector<Entry>* out, StructPlan* top) {
    std::vector<Entry> fields;
    const auto& members = t.Fields();
    for (size_t i = 0; i < members.size(); ++i) {
      const reflect::Field& sf = members[i];
      if (!sf.Exported() && !sf.embedded) continue;
      Tags tags = ParseTags(sf);
      if (tags.skip) continue;
      const TypeInfo& st = sf.Type();
      if (!tags.inline_) {
        Entry e;
        e.plan.name = tags.name;
        e.plan.omit_empty = tags.omit_empty;
        e.plan.min_size = tags.min_size;
        e.plan.truncate = tags.truncate;
        e.plan.type = &st;
        e.plan.offset = sf.offset;
        e.index = {int(i)};
        fields.push_back(std::move(e));
        continue;
      }
      const TypeInfo* inner = &st;
      bool via_ptr = false;
      switch (st.kind()) {
        case Kind::kMap:
          if (top == nullptr) continue;  // only the outer record's own map counts
          if (top->inline_map != nullptr) {
            return base::Errorf("(struct %s) multiple inline maps", t.String());
          }
          if (&st.Key() != &reflect::TypeOf<std::string>()) {
            return base::Errorf("(struct %s) inline map must have a string keys", t.String());
          }
          top->inline_map = &st;
          top->inline_map_offset = sf.offset;
          continue;
        case Kind::kPointer:
          inner = &st.Elem();
          via_ptr = true;
          if (inner->kind() != Kind::kStruct) {
            return base::Errorf(
                "(struct %s) inline fields must be a struct, a struct pointer, or a map",
                t.String());
          }
          break;
        case Kind::kStruct:
          break;
        default:
          return base::Errorf(
              "(struct %s) inline fields must be a struct, a struct pointer, or a map", t.String());
      }
      std::vector<Entry> nested;
      if (base::Error err = Describe(*inner, &nested, nullptr)) return err;
      for (Entry& e : nested) {
        if (via_ptr) {
          e.plan.hops.insert(e.plan.hops.begin(), reflect::FieldHop{sf.offset, &st});
        } else if (e.plan.hops.empty()) {
          e.plan.offset += sf.offset;
        } else {
          e.plan.hops.front().offset += sf.offset;
        }
        e.index.insert(e.index.begin(), int(i));
        fields.push_back(std::move(e));
      }
    }
    *out = std::move(fields);
    return {};
  }

  std::set<const TypeInfo*> in_progress_;
};

std::unique_ptr<StructPlan> Build(const TypeInfo& t) {
  auto plan = std::make_unique<StructPlan>();
  std::vector<Entry> fields;
  Builder b;
  if (base::Error err = b.Describe(t, &fields, plan.get())) {
    plan->error = err;
    return plan;
  }
  // The drivers refuse two fields with one key, whatever their depth.
  std::vector<const Entry*> by_name;
  for (const Entry& e : fields) by_name.push_back(&e);
  std::sort(by_name.begin(), by_name.end(),
            [](const Entry* a, const Entry* b) { return a->plan.name < b->plan.name; });
  for (size_t i = 1; i < by_name.size(); ++i) {
    if (by_name[i]->plan.name == by_name[i - 1]->plan.name) {
      plan->error =
          base::Errorf("struct %s has duplicated key %s", t.String(), by_name[i]->plan.name);
      return plan;
    }
  }
  for (Entry& e : fields) plan->fields.push_back(std::move(e.plan));
  for (size_t i = 0; i < plan->fields.size(); ++i) {
    plan->by_name.emplace(plan->fields[i].name, i);
  }
  return plan;
}

}  // namespace

const FieldPlan* StructPlan::Lookup(std::string_view key) const {
  auto it = by_name.find(key);
  if (it == by_name.end()) {
    std::string lower = base::ToLowerASCII(key);
    it = by_name.find(lower);
    if (it == by_name.end()) return nullptr;
  }
  return &fields[it->second];
}

const StructPlan& PlanFor(const TypeInfo& record) {
  static std::shared_mutex mu;
  static auto* plans = new std::unordered_map<const TypeInfo*, std::unique_ptr<StructPlan>>();
  {
    std::shared_lock<std::shared_mutex> lock(mu);
    auto it = plans->find(&record);
    if (it != plans->end()) return *it->second;
  }
  std::unique_lock<std::shared_mutex> lock(mu);
  auto& slot = (*plans)[&record];
  if (!slot) slot = Build(record);
  return *slot;
}

}  // namespace norq::encoding::bson
