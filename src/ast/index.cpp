/*
 * Maps names to document nodes through buckets keyed by a 64-bit hash of the name. Each entry also
 * keeps the full name, and lookups compare it, because two names may share a hash. Entries stay in
 * the order they were added, which is what decides the "first" node when a name has several. The
 * root operation type names live beside the buckets and are cleared when the node of that name is
 * removed.
 */
#include <xxhash.h>

#include "ast/document.h"

namespace norq::ast {

uint64_t NameHash(ByteSlice name) { return XXH64(name.data(), name.size(), 0); }

bool IsExtensionKind(Node node) {
  switch (node.Kind) {
    case NodeKindSchemaExtension:
    case NodeKindObjectTypeExtension:
    case NodeKindInterfaceTypeExtension:
    case NodeKindUnionTypeExtension:
    case NodeKindEnumTypeExtension:
    case NodeKindInputObjectTypeExtension:
    case NodeKindScalarTypeExtension:
      return true;
    default:
      return false;
  }
}

// Space reserved up front, not a limit on the number of names.
Index::Index() { nodes_.reserve(48); }

void Index::Reset() {
  QueryTypeName.clear();
  MutationTypeName.clear();
  SubscriptionTypeName.clear();
  ReplacedFragmentSpreads.clear();
  MergedTypeExtensions.clear();
  nodes_.clear();
}

void Index::AddNodeBytes(ByteSlice name, Node node) {
  nodes_[NameHash(name)].push_back(Entry{std::string(name), node});
}

std::pair<std::vector<Node>, bool> Index::NodesByNameBytes(ByteSlice name) const {
  std::vector<Node> out;
  auto it = nodes_.find(NameHash(name));
  if (it == nodes_.end()) return {out, false};
  for (const Entry& e : it->second) {
    if (e.Name == name) out.push_back(e.Node);
  }
  // Must be worked out before the return, which moves out away.
  bool found = !out.empty();
  return {std::move(out), found};
}

std::pair<Node, bool> Index::FirstNodeByNameBytes(ByteSlice name) const {
  auto it = nodes_.find(NameHash(name));
  if (it == nodes_.end()) return {InvalidNode, false};
  for (const Entry& e : it->second) {
    if (e.Name == name) return {e.Node, true};
  }
  return {InvalidNode, false};
}

// A name that has only extensions counts as not found here, although FirstNodeByNameBytes would
// return one of them.
std::pair<Node, bool> Index::FirstNonExtensionNodeByNameBytes(ByteSlice name) const {
  auto it = nodes_.find(NameHash(name));
  if (it == nodes_.end()) return {InvalidNode, false};
  for (const Entry& e : it->second) {
    if (e.Name == name && !IsExtensionKind(e.Node)) return {e.Node, true};
  }
  return {InvalidNode, false};
}

void Index::RemoveNodeByName(ByteSlice name) {
  uint64_t h = NameHash(name);
  auto it = nodes_.find(h);
  if (it != nodes_.end()) {
    // Only entries with this exact name go; another name that shares the hash keeps its place in
    // the bucket.
    std::erase_if(it->second, [&](const Entry& e) { return e.Name == name; });
    if (it->second.empty()) nodes_.erase(it);
  }
  if (QueryTypeName == name) QueryTypeName.clear();
  if (MutationTypeName == name) MutationTypeName.clear();
  if (SubscriptionTypeName == name) SubscriptionTypeName.clear();
}

void Index::ReplaceNode(ByteSlice name, Node oldNode, Node newNode) {
  auto it = nodes_.find(NameHash(name));
  if (it == nodes_.end()) return;
  for (Entry& e : it->second) {
    // Every equal entry is overwritten where it stands, so the order seen by the lookups does not
    // change.
    if (e.Name == name && e.Node == oldNode) e.Node = newNode;
  }
}

bool Index::IsRootOperationTypeNameBytes(ByteSlice name) const {
  // An unset root type name is an empty string, so an empty argument would otherwise match it.
  if (name.empty()) return false;
  return name == QueryTypeName || name == MutationTypeName || name == SubscriptionTypeName;
}

}  // namespace norq::ast
