// Fragment definitions, fragment spreads and inline fragments.
#include <algorithm>

#include "ast/append.h"
#include "ast/document.h"

namespace norq::ast {

using internal::AppendRecord;

// Scans in table order, so of two definitions with the same name only the earlier is reported.
// Without a match the index is -1 and the flag false.
std::pair<int64_t, bool> Document::FragmentDefinitionRef(ByteSlice byName) const {
  for (size_t i = 0; i < FragmentDefinitions.size(); i++) {
    if (Bytes(FragmentDefinitions[i].Name) == byName) return {static_cast<int64_t>(i), true};
  }
  return {-1, false};
}

ByteSlice Document::FragmentDefinitionNameBytes(int64_t ref) const {
  return Bytes(FragmentDefinitions.at(ref).Name);
}

// Resolves through wrappers to the named type, so a condition stored as a non-null list of User
// gives "User".
ByteSlice Document::FragmentDefinitionTypeName(int64_t ref) const {
  return ResolveTypeNameBytes(FragmentDefinitions.at(ref).TypeCondition.Type);
}

// A definition that was never added to RootNodes gives false, as does one with another root node
// behind it.
bool Document::FragmentDefinitionIsLastRootNode(int64_t ref) const {
  for (size_t i = 0; i < RootNodes.size(); i++) {
    if (RootNodes[i].Kind == NodeKindFragmentDefinition && RootNodes[i].Ref == ref) {
      return i + 1 == RootNodes.size();
    }
  }
  return false;
}

// Looks only at spreads recorded by the two replace methods below, so a spread still sitting in a
// selection set does not count. Index.Reset() empties that record and the answer turns false
// again.
bool Document::FragmentDefinitionIsUsed(ByteSlice name) const {
  return std::any_of(Index.ReplacedFragmentSpreads.begin(), Index.ReplacedFragmentSpreads.end(),
                     [&](int64_t s) { return FragmentSpreadNameBytes(s) == name; });
}

int64_t Document::AddFragmentSpread(FragmentSpread spread) {
  return AppendRecord(FragmentSpreads, std::move(spread));
}

ByteSlice Document::FragmentSpreadNameBytes(int64_t ref) const {
  return Bytes(FragmentSpreads.at(ref).FragmentName);
}

int64_t Document::CopyFragmentSpread(int64_t ref) {
  const FragmentSpread source = FragmentSpreads.at(ref);
  FragmentSpread s;
  if (source.HasDirectives) s.Directives = CopyDirectiveList(source.Directives);
  s.FragmentName = CopyRange(source.FragmentName);
  s.HasDirectives = source.HasDirectives;
  return AppendRecord(FragmentSpreads, std::move(s));
}

namespace {

// Returns a position within refs, not a selection ref, and stops at the first occurrence. The kind
// must match as well as the number, because field 0 and spread 0 are different records that share
// Ref 0.
int64_t SpreadPosition(const Document& doc, const RefList& refs, int64_t spreadRef) {
  for (size_t i = 0; i < refs.size(); i++) {
    const Selection& sel = doc.Selections.at(refs[i]);
    if (sel.Kind == SelectionKindFragmentSpread && sel.Ref == spreadRef) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

}  // namespace

// Splices the other set's selection refs in where the spread stood; the selections themselves are
// shared, not copied. With refs [spread, x, spread] and an empty replacement the result is [x,
// spread], so one call replaces one occurrence.
void Document::ReplaceFragmentSpread(int64_t selectionSet, int64_t spreadRef,
                                     int64_t replaceWithSelectionSet) {
  // Taken by value: if both arguments name the same set, the erase and insert below would
  // otherwise change the list being read.
  RefList with = SelectionSets.at(replaceWithSelectionSet).SelectionRefs;
  RefList& refs = SelectionSets.at(selectionSet).SelectionRefs;
  int64_t pos = SpreadPosition(*this, refs, spreadRef);
  if (pos == -1) return;
  refs.erase(refs.begin() + pos);
  refs.insert(refs.begin() + pos, with.begin(), with.end());
  Index.ReplacedFragmentSpreads.push_back(spreadRef);
}

void Document::ReplaceFragmentSpreadWithInlineFragment(int64_t selectionSet, int64_t spreadRef,
                                                       int64_t replaceWithSelectionSet,
                                                       ast::TypeCondition typeCondition) {
  InlineFragment f;
  f.TypeCondition = typeCondition;
  f.SelectionSet = replaceWithSelectionSet;
  f.HasSelections = !SelectionSets.at(replaceWithSelectionSet).SelectionRefs.empty();
  // Both records are appended before the search, so when the spread is not in the set they remain
  // in their tables with no selection set pointing at them.
  int64_t fragment = AppendRecord(InlineFragments, std::move(f));
  int64_t selection = AppendRecord(Selections, Selection{SelectionKindInlineFragment, fragment});
  RefList& refs = SelectionSets.at(selectionSet).SelectionRefs;
  int64_t pos = SpreadPosition(*this, refs, spreadRef);
  if (pos == -1) return;
  refs[pos] = selection;
  Index.ReplacedFragmentSpreads.push_back(spreadRef);
}

int64_t Document::AddInlineFragment(InlineFragment fragment) {
  return AppendRecord(InlineFragments, std::move(fragment));
}

bool Document::InlineFragmentHasTypeCondition(int64_t ref) const {
  return InlineFragments.at(ref).TypeCondition.Type != -1;
}

ByteSlice Document::InlineFragmentTypeConditionName(int64_t ref) const {
  int64_t type = InlineFragments.at(ref).TypeCondition.Type;
  if (type == -1) return {};
  return TypeNameBytes(type);
}

bool Document::InlineFragmentHasDirectives(int64_t ref) const {
  return !InlineFragments.at(ref).Directives.Refs.empty();
}

// The span views the set's own list, so it must not be used after that list changes.
std::span<const int64_t> Document::InlineFragmentSelections(int64_t ref) const {
  const InlineFragment& f = InlineFragments.at(ref);
  if (!f.HasSelections) return {};
  return SelectionSets.at(f.SelectionSet).SelectionRefs;
}

int64_t Document::CopyInlineFragment(int64_t ref) {
  // A value rather than a reference, so it stays readable if copying nested selections adds to
  // InlineFragments.
  const InlineFragment source = InlineFragments.at(ref);
  InlineFragment f;
  if (source.HasDirectives) f.Directives = CopyDirectiveList(source.Directives);
  // Without selections the ref is 0, which is also a valid index, so HasSelections has to be
  // checked before SelectionSet is followed.
  f.SelectionSet = source.HasSelections ? CopySelectionSet(source.SelectionSet) : 0;
  f.TypeCondition = source.TypeCondition;
  f.HasDirectives = source.HasDirectives;
  f.HasSelections = source.HasSelections;
  return AppendRecord(InlineFragments, std::move(f));
}

}  // namespace norq::ast
