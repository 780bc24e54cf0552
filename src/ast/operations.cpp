// Operations, variable definitions, selection sets and selections.
#include <algorithm>

#include "ast/append.h"
#include "ast/document.h"
#include "encoding/json/stack_guard.h"

namespace norq::ast {

using internal::AppendRecord;

// Appending stores the record and yields its ref. The root node is what makes the operation
// visible to OperationNameExists and NumOfOperationDefinitions, which walk RootNodes and not
// OperationDefinitions.
Node Document::AddOperationDefinitionToRootNodes(OperationDefinition definition) {
  int64_t ref = AppendRecord(OperationDefinitions, std::move(definition));
  Node node{NodeKindOperationDefinition, ref};
  RootNodes.push_back(node);
  return node;
}

ByteSlice Document::OperationDefinitionNameBytes(int64_t ref) const {
  return Bytes(OperationDefinitions.at(ref).Name);
}

bool Document::OperationNameExists(std::string_view operationName) const {
  return std::any_of(RootNodes.begin(), RootNodes.end(), [&](const Node& n) {
    return n.Kind == NodeKindOperationDefinition &&
           OperationDefinitionNameBytes(n.Ref) == operationName;
  });
}

// Counts root nodes, so a record pushed straight into OperationDefinitions is left out.
int64_t Document::NumOfOperationDefinitions() const {
  return std::count_if(RootNodes.begin(), RootNodes.end(),
                       [](const Node& n) { return n.Kind == NodeKindOperationDefinition; });
}

// Compares names, not refs: each ref in the operation's list is resolved through
// VariableDefinitionNameBytes. An operation ref out of range throws.
bool Document::OperationDefinitionHasVariableDefinition(int64_t ref,
                                                        std::string_view variableName) const {
  const RefList& refs = OperationDefinitions.at(ref).VariableDefinitions.Refs;
  return std::any_of(refs.begin(), refs.end(),
                     [&](int64_t v) { return VariableDefinitionNameBytes(v) == variableName; });
}

void Document::AddVariableDefinitionToOperationDefinition(int64_t operationDefinitionRef,
                                                          int64_t variableValueRef,
                                                          int64_t typeRef) {
  // Called only for its range check: a bad operation ref throws here, before a definition that no
  // operation lists has been appended.
  OperationDefinitions.at(operationDefinitionRef);
  VariableDefinition def;
  // The definition holds its variable as a value of the variable kind. VariableDefinitionNameBytes
  // later follows this Ref to find the name.
  def.VariableValue = ast::Value{ValueKindVariable, variableValueRef, {}};
  def.Type = typeRef;
  int64_t ref = AppendRecord(VariableDefinitions, std::move(def));
  AddImportedVariableDefinitionToOperationDefinition(operationDefinitionRef, ref);
}

void Document::AddImportedVariableDefinitionToOperationDefinition(int64_t operationDefinition,
                                                                  int64_t variableDefinition) {
  OperationDefinition& op = OperationDefinitions.at(operationDefinition);
  // While the flag is off, the refs in the list do not count, so a new list replaces them. With
  // leftover refs {0, 1} and the flag off, adding 5 gives {5}; with the flag on it would give {0,
  // 1, 5}.
  if (!op.HasVariableDefinitions) {
    op.HasVariableDefinitions = true;
    op.VariableDefinitions.Refs = NewEmptyRefs();
  }
  op.VariableDefinitions.Refs.push_back(variableDefinition);
}

// Tries each letter alone, then each letter doubled, tripled and so on. If a and b are taken the
// result is "c"; if a to z are all taken it is "aa", and after that "bb", never "ab".
std::string Document::GenerateUnusedVariableDefinitionName(int64_t operationDefinition) const {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
  const OperationDefinition& op = OperationDefinitions.at(operationDefinition);
  // Needs no end condition: an operation lists finitely many definitions, so some candidate is
  // free.
  for (size_t n = 1;; n++) {
    for (char c : kLetters) {
      std::string candidate(n, c);
      if (!op.HasVariableDefinitions) return candidate;
      bool used =
          std::any_of(op.VariableDefinitions.Refs.begin(), op.VariableDefinitions.Refs.end(),
                      [&](int64_t v) { return VariableDefinitionNameBytes(v) == candidate; });
      if (!used) return candidate;
    }
  }
}

// A definition stores no name of its own; the name belongs to the variable value it refers to.
ByteSlice Document::VariableDefinitionNameBytes(int64_t ref) const {
  return VariableValueNameBytes(VariableDefinitions.at(ref).VariableValue.Ref);
}

bool Document::VariableDefinitionHasDefaultValue(int64_t ref) const {
  return VariableDefinitions.at(ref).DefaultValue.IsDefined;
}

// Returns the stored value whether or not a default was defined. VariableDefinitionHasDefaultValue
// tells the two cases apart.
ast::Value Document::VariableDefinitionDefaultValue(int64_t ref) const {
  return VariableDefinitions.at(ref).DefaultValue.Value;
}

// Returns the ref into VariableDefinitions, not the position in the operation's list. The first
// match wins when a name occurs twice, and {-1, false} means none was found.
std::pair<int64_t, bool> Document::VariableDefinitionByNameAndOperation(int64_t operationDefinition,
                                                                        ByteSlice name) const {
  const OperationDefinition& op = OperationDefinitions.at(operationDefinition);
  if (!op.HasVariableDefinitions) return {-1, false};
  for (int64_t v : op.VariableDefinitions.Refs) {
    if (VariableDefinitionNameBytes(v) == name) return {v, true};
  }
  return {-1, false};
}

namespace {

// Finds the list of the first operation that holds this definition, or null. The pointer reaches
// into the document, so use it before the document changes. A list returned here has at least one
// entry, which is what lets the callers use front() and back().
const RefList* ListHolding(const Document& doc, int64_t variableDefinition) {
  for (const OperationDefinition& op : doc.OperationDefinitions) {
    const RefList& refs = op.VariableDefinitions.Refs;
    if (std::find(refs.begin(), refs.end(), variableDefinition) != refs.end()) return &refs;
  }
  return nullptr;
}

}  // namespace

// False both for the first definition in its list and for one that no operation lists. In {4, 7},
// 7 gives true and 4 gives false.
bool Document::VariableDefinitionsBefore(int64_t variableDefinition) const {
  const RefList* refs = ListHolding(*this, variableDefinition);
  return refs != nullptr && refs->front() != variableDefinition;
}

bool Document::VariableDefinitionsAfter(int64_t variableDefinition) const {
  const RefList* refs = ListHolding(*this, variableDefinition);
  return refs != nullptr && refs->back() != variableDefinition;
}

// The new set belongs to no field or fragment until a caller stores its ref there.
Node Document::AddSelectionSet() {
  SelectionSet set;
  set.SelectionRefs = NewEmptyRefs();
  return Node{NodeKindSelectionSet, AppendRecord(SelectionSets, std::move(set))};
}

int64_t Document::AddSelectionSetToDocument(SelectionSet set) {
  return AppendRecord(SelectionSets, std::move(set));
}

// Stores the selection without listing it in a set; AddSelection does both.
int64_t Document::AddSelectionToDocument(Selection selection) {
  return AppendRecord(Selections, selection);
}

void Document::AddSelection(int64_t set, Selection selection) {
  // Checks the set before anything is appended, so that a bad ref throws without leaving a stray
  // selection behind.
  SelectionSets.at(set);
  int64_t ref = AppendRecord(Selections, selection);
  SelectionSets[set].SelectionRefs.push_back(ref);
}

// Drops the refs only; the records in Selections stay, and other sets may still list them.
void Document::EmptySelectionSet(int64_t ref) { SelectionSets.at(ref).SelectionRefs.clear(); }

void Document::AppendSelectionSet(int64_t ref, int64_t appendRef) {
  // Taken by value so that a set can be appended to itself: inserting a vector's own range into it
  // is undefined. {4, 5} appended to itself becomes {4, 5, 4, 5}. The two sets then share
  // selection records, as only refs are copied.
  RefList add = SelectionSets.at(appendRef).SelectionRefs;
  RefList& refs = SelectionSets.at(ref).SelectionRefs;
  refs.insert(refs.end(), add.begin(), add.end());
}

// The replace argument is a position in the list, not a selection ref. Replacing position 1 of {7,
// 8, 9} with the set {3, 4} gives {7, 3, 4, 9}; an empty set just removes the entry.
void Document::ReplaceSelectionOnSelectionSet(int64_t ref, int64_t replace, int64_t with) {
  // Copied before the erase, since ref and with may name the same set.
  RefList add = SelectionSets.at(with).SelectionRefs;
  RefList& refs = SelectionSets.at(ref).SelectionRefs;
  // Erasing outside the list is undefined, so the position is checked before the list is touched.
  if (replace < 0 || replace >= static_cast<int64_t>(refs.size())) {
    throw std::out_of_range("selection position " + std::to_string(replace) + " out of range");
  }
  refs.erase(refs.begin() + replace);
  refs.insert(refs.begin() + replace, add.begin(), add.end());
}

// Later entries move down by one, so a caller that removes several positions should go from the
// highest to the lowest.
void Document::RemoveFromSelectionSet(int64_t ref, int64_t index) {
  RefList& refs = SelectionSets.at(ref).SelectionRefs;
  if (index < 0 || index >= static_cast<int64_t>(refs.size())) {
    throw std::out_of_range("selection position " + std::to_string(index) + " out of range");
  }
  refs.erase(refs.begin() + index);
}

// A field with an alias matches by either text: name "a" with alias "x" is found by both. Only
// direct fields count; fragments in the set are not searched.
bool Document::SelectionSetHasFieldSelectionWithNameOrAliasBytes(int64_t set,
                                                                 ByteSlice nameOrAlias) const {
  for (int64_t s : SelectionSets.at(set).SelectionRefs) {
    const Selection& sel = Selections.at(s);
    if (sel.Kind != SelectionKindField) continue;
    if (FieldNameBytes(sel.Ref) == nameOrAlias) return true;
    if (FieldAliasIsDefined(sel.Ref) && FieldAliasBytes(sel.Ref) == nameOrAlias) return true;
  }
  return false;
}

namespace {

// The position of the first selection of that kind and ref, or -1.
int64_t PositionOf(const Document& doc, SelectionKind kind, int64_t ref, const RefList& refs) {
  for (size_t i = 0; i < refs.size(); i++) {
    const Selection& sel = doc.Selections.at(refs[i]);
    if (sel.Kind == kind && sel.Ref == ref) return static_cast<int64_t>(i);
  }
  return -1;
}

}  // namespace

// PositionOf gives 0 for the first entry and -1 for an absent field, so a test for more than 0
// rules out both.
bool Document::SelectionsBeforeField(int64_t field, Node selectionSet) const {
  if (selectionSet.Kind != NodeKindSelectionSet) return false;
  const RefList& refs = SelectionSets.at(selectionSet.Ref).SelectionRefs;
  if (refs.size() == 1) return false;
  return PositionOf(*this, SelectionKindField, field, refs) > 0;
}

bool Document::SelectionsAfter(SelectionKind selectionKind, int64_t selectionRef,
                               Node selectionSet) const {
  if (selectionSet.Kind != NodeKindSelectionSet) return false;
  const RefList& refs = SelectionSets.at(selectionSet.Ref).SelectionRefs;
  if (refs.size() == 1) return false;
  int64_t pos = PositionOf(*this, selectionKind, selectionRef, refs);
  // Absence needs its own test, because -1 also differs from the last position and would otherwise
  // count as having a successor. The cast keeps the comparison signed.
  return pos != -1 && pos != static_cast<int64_t>(refs.size()) - 1;
}

// Copies depth first: the selections and all they nest are appended before the set itself, so the
// ref returned is that of the last record added. The order of selections is kept.
int64_t Document::CopySelectionSet(int64_t ref) {
  // Fields and inline fragments nest through selection sets, so the check
  // here bounds the copy by the task's stack.
  if (encoding::json::StackLow()) throw NestingError("selection set nested too deeply to copy");
  // Held by value because copying nested sets appends to SelectionSets, which may move the records
  // a reference would point to.
  RefList source = SelectionSets.at(ref).SelectionRefs;
  RefList refs = NewEmptyRefs();
  for (int64_t s : source) refs.push_back(CopySelection(s));
  SelectionSet set;
  set.SelectionRefs = std::move(refs);
  return AppendRecord(SelectionSets, std::move(set));
}

// Copies the node behind the selection, then wraps the new ref in a selection of the same kind. A
// kind with no case here keeps its kind but gets ref -1: {Unknown, 4} becomes {Unknown, -1}.
int64_t Document::CopySelection(int64_t ref) {
  Selection sel = Selections.at(ref);
  int64_t copied = -1;
  switch (sel.Kind) {
    case SelectionKindField:
      copied = CopyField(sel.Ref);
      break;
    case SelectionKindFragmentSpread:
      copied = CopyFragmentSpread(sel.Ref);
      break;
    case SelectionKindInlineFragment:
      copied = CopyInlineFragment(sel.Ref);
      break;
    default:
      break;
  }
  return AppendRecord(Selections, Selection{sel.Kind, copied});
}

int64_t Document::CopyField(int64_t ref) {
  // By value for the same reason as in CopySelectionSet: nested fields are appended to Fields
  // before this one is finished.
  const Field source = Fields.at(ref);
  Field f;
  // Each flag decides whether its list is copied, so refs left in a list whose flag is off do not
  // reach the copy.
  if (source.HasArguments) f.Arguments = CopyArgumentList(source.Arguments);
  if (source.HasDirectives) f.Directives = CopyDirectiveList(source.Directives);
  // The 0 is only a filler and could also be the ref of a real set, so check HasSelections before
  // using SelectionSet.
  f.SelectionSet = source.HasSelections ? CopySelectionSet(source.SelectionSet) : 0;
  f.Name = CopyRange(source.Name);
  f.Alias = CopyAlias(source.Alias);
  f.HasArguments = source.HasArguments;
  f.HasDirectives = source.HasDirectives;
  f.HasSelections = source.HasSelections;
  return AppendRecord(Fields, std::move(f));
}

// Takes refs into Selections but prints the Ref inside each one, which is the ref of the field or
// fragment. Field selections of fields 1 and 2 print as [{Kind:SelectionKindField
// Ref:1},{Kind:SelectionKindField Ref:2}].
std::string Document::PrintSelections(std::span<const int64_t> selections) const {
  std::string out = "[";
  for (size_t i = 0; i < selections.size(); i++) {
    if (i > 0) out += ',';
    const Selection& s = Selections.at(selections[i]);
    out += "{Kind:" + String(s.Kind) + " Ref:" + std::to_string(s.Ref) + "}";
  }
  out += "]";
  return out;
}

}  // namespace norq::ast
