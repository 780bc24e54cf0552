// Schema definitions, schema extensions and root operation type
// definitions.
#include "ast/document.h"

namespace norq::ast {
namespace {

constexpr std::string_view kDefaultQueryTypeName = "Query";
constexpr std::string_view kDefaultMutationTypeName = "Mutation";
constexpr std::string_view kDefaultSubscriptionTypeName = "Subscription";

Type NamedType(ByteSliceReference name) {
  Type t;
  t.TypeKind = TypeKindNamed;
  t.Name = name;
  t.OfType = -1;
  return t;
}

// Compares by ref, not by operation or name. The empty check comes first because front() and
// back() on an empty list are undefined. With refs {0, 1}, ref 0 is first and ref 1 is last; in a
// list of one, the same ref is both.
template <class R>
bool IsFirstOrLastRoot(const R& record, int64_t ref, bool first) {
  const RefList& refs = record.RootOperationTypeDefinitions.Refs;
  if (refs.empty()) return false;
  return (first ? refs.front() : refs.back()) == ref;
}

}  // namespace

bool Document::HasSchemaDefinition() const { return SchemaDefinitionRef() != -1; }

// Finds the schema through RootNodes, so a record stored by AddSchemaDefinition alone is not seen
// until a root node points to it. The first match in root order wins. Absence is -1 because 0 is a
// valid ref.
int64_t Document::SchemaDefinitionRef() const {
  for (const Node& n : RootNodes) {
    if (n.Kind == NodeKindSchemaDefinition) return n.Ref;
  }
  return -1;
}

int64_t Document::AddSchemaDefinition(SchemaDefinition record) {
  SchemaDefinitions.push_back(std::move(record));
  return static_cast<int64_t>(SchemaDefinitions.size()) - 1;
}

// The node goes to the front, ahead of the types already there. This moves every existing root
// node up by one, so a position in RootNodes taken before the call is out of date after it; refs
// into the record lists stay as they were.
void Document::AddSchemaDefinitionRootNode(SchemaDefinition record) {
  int64_t ref = AddSchemaDefinition(std::move(record));
  RootNodes.insert(RootNodes.begin(), Node{NodeKindSchemaDefinition, ref});
}

void Document::ImportSchemaDefinition(std::string_view queryTypeName,
                                      std::string_view mutationTypeName,
                                      std::string_view subscriptionTypeName) {
  SchemaDefinition def;
  def.RootOperationTypeDefinitions.Refs =
      ImportRootOperationTypeDefinitions(queryTypeName, mutationTypeName, subscriptionTypeName);
  AddSchemaDefinitionRootNode(std::move(def));
}

// Record numbering restarts at 0 because the whole list is cleared first: "Q2", "M2" and an empty
// subscription name give refs {0, 1}. An operation whose name is empty gets no new record, and its
// name in Index keeps its former value.
void Document::ReplaceRootOperationTypesOfSchemaDefinition(int64_t schemaDefinitionRef,
                                                           std::string_view queryTypeName,
                                                           std::string_view mutationTypeName,
                                                           std::string_view subscriptionTypeName) {
  // Called only for its range check: a bad ref throws here, before the records are cleared.
  SchemaDefinitions.at(schemaDefinitionRef);
  RootOperationTypeDefinitions.clear();
  RefList refs =
      ImportRootOperationTypeDefinitions(queryTypeName, mutationTypeName, subscriptionTypeName);
  SchemaDefinitions.at(schemaDefinitionRef).RootOperationTypeDefinitions.Refs = std::move(refs);
}

int64_t Document::AddRootOperationTypeDefinition(RootOperationTypeDefinition record) {
  RootOperationTypeDefinitions.push_back(std::move(record));
  return static_cast<int64_t>(RootOperationTypeDefinitions.size()) - 1;
}

// Adds one record and stores the name in Index, replacing the former name of that operation.
// Returns the new record's ref, or -1 for an operation outside the three cases.
int64_t Document::ImportRootOperationTypeDefinition(std::string_view name,
                                                    OperationType operationType) {
  // The name may be a view into text that this function changes, such as Input or a name held by
  // Index, so it works from its own copy.
  std::string copy(name);
  switch (operationType) {
    case OperationTypeQuery:
      Index.QueryTypeName = copy;
      break;
    case OperationTypeMutation:
      Index.MutationTypeName = copy;
      break;
    case OperationTypeSubscription:
      Index.SubscriptionTypeName = copy;
      break;
    default:
      // Leaving before the append keeps Input, Index and the records unchanged for an unknown
      // operation.
      return -1;
  }
  RootOperationTypeDefinition def;
  def.OperationType = operationType;
  def.NamedType = NamedType(Input.AppendInputBytes(copy));
  return AddRootOperationTypeDefinition(std::move(def));
}

// Refs come out in the fixed order query, mutation, subscription, and an empty name is skipped
// without leaving a gap. Starting with no records, "Query", "" and "Subscription" give {0, 1},
// with the subscription at 1.
RefList Document::ImportRootOperationTypeDefinitions(std::string_view queryTypeName,
                                                     std::string_view mutationTypeName,
                                                     std::string_view subscriptionTypeName) {
  RefList refs;
  if (!queryTypeName.empty()) {
    refs.push_back(ImportRootOperationTypeDefinition(queryTypeName, OperationTypeQuery));
  }
  if (!mutationTypeName.empty()) {
    refs.push_back(ImportRootOperationTypeDefinition(mutationTypeName, OperationTypeMutation));
  }
  if (!subscriptionTypeName.empty()) {
    refs.push_back(
        ImportRootOperationTypeDefinition(subscriptionTypeName, OperationTypeSubscription));
  }
  return refs;
}

// rootNodeRef is a position in RootNodes, not an object ref; the node found there supplies the
// ref. Its kind is not checked, so the caller must pass the position of an object type. The record
// reuses the object's name slice, while Index receives the default name: for an object
// "MyMutations", Index.MutationTypeName becomes "Mutation".
int64_t Document::CreateRootOperationTypeDefinition(OperationType operationType,
                                                    int64_t rootNodeRef) {
  const Node& root = RootNodes.at(rootNodeRef);
  ByteSliceReference name = ObjectTypeDefinitions.at(root.Ref).Name;
  switch (operationType) {
    case OperationTypeQuery:
      Index.QueryTypeName = kDefaultQueryTypeName;
      break;
    case OperationTypeMutation:
      Index.MutationTypeName = kDefaultMutationTypeName;
      break;
    case OperationTypeSubscription:
      Index.SubscriptionTypeName = kDefaultSubscriptionTypeName;
      break;
    default:
      return 0;
  }
  RootOperationTypeDefinition def;
  def.OperationType = operationType;
  def.NamedType = NamedType(name);
  return AddRootOperationTypeDefinition(std::move(def));
}

// Replaces the first record of the given operation, and only if the name belongs to an object type
// and such a record exists. Otherwise it returns {-1, false} with nothing changed.
std::pair<int64_t, bool> Document::ReplaceRootOperationTypeDefinition(std::string_view name,
                                                                      OperationType operationType) {
  auto [node, ok] = Index.FirstNodeByNameStr(name);
  if (!ok || node.Kind != NodeKindObjectTypeDefinition) return {-1, false};
  for (auto it = RootOperationTypeDefinitions.begin(); it != RootOperationTypeDefinitions.end();
       ++it) {
    if (it->OperationType == operationType) {
      std::string copy(name);
      RootOperationTypeDefinitions.erase(it);
      // Returning at once matters because erase has invalidated the iterator. The new record is
      // appended at the end, so its ref is the list's size after the erase.
      return {ImportRootOperationTypeDefinition(copy, operationType), true};
    }
  }
  return {-1, false};
}

// Gives the text of the operation type, such as "OperationTypeQuery", not the name of the type it
// points to.
std::string Document::RootOperationTypeDefinitionNameString(int64_t ref) const {
  return String(RootOperationTypeDefinitions.at(ref).OperationType);
}

// The ancestor's kind selects the list in which its Ref is looked up; any other kind of ancestor
// yields false, not an error.
bool Document::RootOperationTypeDefinitionIsFirstInSchemaDefinition(int64_t ref,
                                                                    Node ancestor) const {
  switch (ancestor.Kind) {
    case NodeKindSchemaDefinition:
      return IsFirstOrLastRoot(SchemaDefinitions.at(ancestor.Ref), ref, true);
    case NodeKindSchemaExtension:
      return IsFirstOrLastRoot(SchemaExtensions.at(ancestor.Ref), ref, true);
    default:
      return false;
  }
}

bool Document::RootOperationTypeDefinitionIsLastInSchemaDefinition(int64_t ref,
                                                                   Node ancestor) const {
  switch (ancestor.Kind) {
    case NodeKindSchemaDefinition:
      return IsFirstOrLastRoot(SchemaDefinitions.at(ancestor.Ref), ref, false);
    case NodeKindSchemaExtension:
      return IsFirstOrLastRoot(SchemaExtensions.at(ancestor.Ref), ref, false);
    default:
      return false;
  }
}

}  // namespace norq::ast
