/*
 * Works out which members of a record become map keys and keeps the result per type. Collect lists
 * candidate fields through embedded records, Build settles name clashes and prepares the encoded
 * keys, and PlanFor caches the plan, first per thread and then for the process. Plans live on the
 * heap and are not erased, so the references handed out and the raw pointers in the memos stay
 * valid.
 */
#include "encoding/msgpack/fields.h"

#include <algorithm>
#include <map>
#include <memory>
#include <shared_mutex>
#include <utility>

#include "encoding/msgpack/wire.h"

namespace norq::encoding::msgpack {

namespace {

using reflect::Kind;
using reflect::TypeInfo;

struct Candidate {
  FieldPlan plan;
  std::vector<size_t> index;  // member positions from the root, for declaration order
};

// Collects the fields of t and, inlined, of its embedded records. `path`
// holds the records being expanded, so a record embedding itself through a
// pointer stops there.
void Collect(const TypeInfo& t, const std::vector<size_t>& index,
             const std::vector<reflect::FieldHop>& hops, size_t base, size_t depth,
             std::vector<const TypeInfo*>& path, std::vector<Candidate>& out) {
  path.push_back(&t);
  const auto& members = t.Fields();
  for (size_t i = 0; i < members.size(); ++i) {
    const reflect::Field& f = members[i];
    const TypeInfo& ft = f.Type();
    std::vector<size_t> at = index;
    at.push_back(i);
    if (f.embedded) {
      bool via_ptr = ft.kind() == Kind::kPointer && ft.Elem().kind() == Kind::kStruct;
      const TypeInfo* inner = via_ptr ? &ft.Elem() : &ft;
      if (inner->kind() == Kind::kStruct) {
        if (via_ptr && !f.Exported()) continue;
        // The path holds just the current chain, so a record reached through two sibling members
        // is still collected twice and its names tie.
        if (std::find(path.begin(), path.end(), inner) != path.end()) continue;
        if (via_ptr) {
          std::vector<reflect::FieldHop> next = hops;
          // Past a pointer, offsets count from the pointee, so the base restarts at 0. Embedding
          // by value adds up instead: a member at 8 inside a record at 16 lies at 24.
          next.push_back(reflect::FieldHop{base + f.offset, &ft});
          Collect(*inner, at, next, 0, depth + 1, path, out);
        } else {
          Collect(*inner, at, hops, base + f.offset, depth + 1, path, out);
        }
        continue;
      }
    }
    // An embedded member that is no record also arrives here and counts as an ordinary field under
    // its own name.
    if (!f.Exported()) continue;
    Candidate c;
    c.plan.name = f.name;
    c.plan.type = &ft;
    c.plan.hops = hops;
    c.plan.offset = base + f.offset;
    c.plan.depth = depth;
    c.index = std::move(at);
    out.push_back(std::move(c));
  }
  path.pop_back();
}

std::unique_ptr<StructPlan> Build(const TypeInfo& root) {
  std::vector<Candidate> all;
  std::vector<const TypeInfo*> path;
  Collect(root, {}, {}, 0, 0, path, all);

  // The keys are views into the names in all, so all must stay unchanged while best is in use;
  // kept therefore receives copies.
  std::map<std::string_view, std::pair<size_t, int>> best;  // name -> depth, fields at it
  for (const Candidate& c : all) {
    auto [it, fresh] = best.try_emplace(c.plan.name, c.plan.depth, 1);
    if (fresh) continue;
    if (c.plan.depth < it->second.first) {
      it->second = {c.plan.depth, 1};
    } else if (c.plan.depth == it->second.first) {
      ++it->second.second;
    }
  }
  std::vector<Candidate> kept;
  for (const Candidate& c : all) {
    const auto& b = best.at(c.plan.name);
    // With ID at depths 1 and 0, the one at 0 stays. With Shared twice at depth 1, the count is 2
    // and both go.
    if (b.first == c.plan.depth && b.second == 1) kept.push_back(c);
  }
  // Paths compare element by element, so a promoted field at {1, 1} comes before an outer one at
  // {2}.
  std::sort(kept.begin(), kept.end(),
            [](const Candidate& a, const Candidate& b) { return a.index < b.index; });

  auto plan = std::make_unique<StructPlan>();
  for (Candidate& c : kept) {
    wire::AppendStrHeader(c.plan.key, c.plan.name.size());
    c.plan.key += c.plan.name;
    if (!c.plan.hops.empty()) plan->has_hops = true;
    plan->fields.push_back(std::move(c.plan));
  }
  wire::AppendMapHeader(plan->header, plan->fields.size());
  // Filled after fields is complete, because by_name views its strings and a growing vector would
  // move them.
  for (size_t i = 0; i < plan->fields.size(); ++i) {
    plan->by_name.emplace(plan->fields[i].name, i);
  }
  return plan;
}

}  // namespace

const FieldPlan* StructPlan::Lookup(std::string_view key) const {
  auto it = by_name.find(key);
  return it == by_name.end() ? nullptr : &fields[it->second];
}

const StructPlan& PlanFor(const TypeInfo& record) {
  // Every record of an analytics batch asks for a dozen plans; a per-thread
  // memo keeps those look-ups off the shared lock.
  thread_local std::unordered_map<const TypeInfo*, const StructPlan*> memo;
  if (auto hit = memo.find(&record); hit != memo.end()) return *hit->second;

  static std::shared_mutex mu;
  static auto* plans = new std::unordered_map<const TypeInfo*, std::unique_ptr<StructPlan>>();
  const StructPlan* found = nullptr;
  {
    std::shared_lock<std::shared_mutex> lock(mu);
    auto it = plans->find(&record);
    if (it != plans->end()) found = it->second.get();
  }
  if (found == nullptr) {
    std::unique_ptr<StructPlan> built = Build(record);
    std::unique_lock<std::shared_mutex> lock(mu);
    // Build runs without the lock, so two threads may build the same plan; emplace keeps the first
    // and both use that one.
    found = plans->emplace(&record, std::move(built)).first->second.get();
  }
  memo.emplace(&record, found);
  return *found;
}

}  // namespace norq::encoding::msgpack
