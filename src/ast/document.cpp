/*
 * Manages the life of a document: it sizes the lists at creation, empties them for another use,
 * hands out scratch rows, takes nodes off the root list and keeps used documents in a shared pool.
 * A document leaves through NewDocument and comes back through Recycle, which resets it before
 * storing it, so one taken from the pool starts out empty. The pool is guarded by a mutex, while
 * the state of a document has no lock.
 */
#include "ast/document.h"

#include <mutex>

namespace norq::ast {

Document::Document() {
  RootNodes.reserve(48);
  SchemaDefinitions.reserve(2);
  SchemaExtensions.reserve(2);
  RootOperationTypeDefinitions.reserve(3);
  Directives.reserve(16);
  Arguments.reserve(48);
  ObjectTypeDefinitions.reserve(48);
  ObjectTypeExtensions.reserve(4);
  FieldDefinitions.reserve(128);
  Types.reserve(48);
  InputValueDefinitions.reserve(128);
  InputObjectTypeDefinitions.reserve(16);
  InputObjectTypeExtensions.reserve(4);
  ScalarTypeDefinitions.reserve(16);
  ScalarTypeExtensions.reserve(4);
  InterfaceTypeDefinitions.reserve(16);
  InterfaceTypeExtensions.reserve(4);
  UnionTypeDefinitions.reserve(8);
  UnionTypeExtensions.reserve(4);
  EnumTypeDefinitions.reserve(8);
  EnumTypeExtensions.reserve(4);
  EnumValueDefinitions.reserve(48);
  DirectiveDefinitions.reserve(8);
  Values.reserve(64);
  ListValues.reserve(4);
  VariableValues.reserve(8);
  StringValues.reserve(24);
  IntValues.reserve(128);
  FloatValues.reserve(128);
  EnumValues.reserve(24);
  ObjectFields.reserve(64);
  ObjectValues.reserve(16);
  Selections.reserve(128);
  SelectionSets.reserve(48);
  Fields.reserve(128);
  InlineFragments.reserve(16);
  FragmentSpreads.reserve(16);
  OperationDefinitions.reserve(8);
  VariableDefinitions.reserve(8);
  FragmentDefinitions.reserve(8);
}

// Members are destroyed in reverse order of declaration, so Refs would go before the record lists.
// Clearing the lists here destroys the records, and the ref lists in them, while the rows still
// exist.
Document::~Document() { ClearLists(); }

void Document::Reset() {
  ClearLists();
  // Only lists moved out of the records still write into rows now.
  Refs.Release();
  RefIndex = -1;
  Index.Reset();
  Input.Reset();
}

// A new record list has to be added here too, or its old records would show up in a recycled
// document. BooleanValues is left out because its two entries are constants.
void Document::ClearLists() {
  RootNodes.clear();
  SchemaDefinitions.clear();
  SchemaExtensions.clear();
  RootOperationTypeDefinitions.clear();
  Directives.clear();
  Arguments.clear();
  ObjectTypeDefinitions.clear();
  ObjectTypeExtensions.clear();
  FieldDefinitions.clear();
  Types.clear();
  InputValueDefinitions.clear();
  InputObjectTypeDefinitions.clear();
  InputObjectTypeExtensions.clear();
  ScalarTypeDefinitions.clear();
  ScalarTypeExtensions.clear();
  InterfaceTypeDefinitions.clear();
  InterfaceTypeExtensions.clear();
  UnionTypeDefinitions.clear();
  UnionTypeExtensions.clear();
  EnumTypeDefinitions.clear();
  EnumTypeExtensions.clear();
  EnumValueDefinitions.clear();
  DirectiveDefinitions.clear();
  Values.clear();
  ListValues.clear();
  VariableValues.clear();
  StringValues.clear();
  IntValues.clear();
  FloatValues.clear();
  EnumValues.clear();
  ObjectFields.clear();
  ObjectValues.clear();
  Selections.clear();
  SelectionSets.clear();
  Fields.clear();
  InlineFragments.clear();
  FragmentSpreads.clear();
  OperationDefinitions.clear();
  VariableDefinitions.clear();
  FragmentDefinitions.clear();
}

int64_t Document::NextRefIndex() {
  RefIndex++;
  // The index grows by one per call, so comparing for equality is enough. With no rows yet, -1
  // becomes 0, equals the size 0, and row 0 is appended.
  if (RefIndex == static_cast<int64_t>(Refs.size())) Refs.Append();
  return RefIndex;
}

RefList Document::NewEmptyRefs() { return Refs.Take(static_cast<size_t>(NextRefIndex())); }

void Document::DeleteRootNode(Node node) {
  for (auto it = RootNodes.begin(); it != RootNodes.end(); ++it) {
    if (*it == node) {
      // Erasing invalidates the iterator, so the loop has to end here. A second equal entry would
      // stay.
      RootNodes.erase(it);
      return;
    }
  }
}

// The argument must not be RootNodes itself, since the loop would then walk a vector that is being
// erased from.
void Document::DeleteRootNodes(const std::vector<Node>& nodes) {
  for (const Node& n : nodes) DeleteRootNode(n);
}

void Document::RemoveMergedTypeExtensions() { DeleteRootNodes(Index.MergedTypeExtensions); }

namespace {

constexpr size_t kPoolLimit = 64;

struct Pool {
  std::mutex mu;
  std::vector<std::unique_ptr<Document>> free;
};

Pool& DocumentPool() {
  // The pool is allocated once and not destroyed at exit, so a document recycled late in shutdown
  // still finds a valid mutex.
  static Pool* pool = new Pool();
  return *pool;
}

}  // namespace

std::unique_ptr<Document> NewDocument() {
  Pool& pool = DocumentPool();
  {
    // The inner block ends the lock before a new document is built, so its many allocations do not
    // hold up other threads.
    std::lock_guard<std::mutex> lock(pool.mu);
    if (!pool.free.empty()) {
      std::unique_ptr<Document> d = std::move(pool.free.back());
      pool.free.pop_back();
      return d;
    }
  }
  return std::make_unique<Document>();
}

void Recycle(std::unique_ptr<Document> document) {
  if (!document) return;
  // Resetting before the lock is taken keeps the slow part out of the critical section, and no
  // other thread can see a document that is half cleared.
  document->Reset();
  Pool& pool = DocumentPool();
  std::lock_guard<std::mutex> lock(pool.mu);
  // Beyond the limit the document is simply freed.
  if (pool.free.size() < kPoolLimit) pool.free.push_back(std::move(document));
}

}  // namespace norq::ast
