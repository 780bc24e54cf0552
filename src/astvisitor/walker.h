// Walker: a depth-first walk through a GraphQL document that calls the
// visitors registered for each node kind on entering and leaving a node,
// keeping the context visitors need (ancestors, response path, the schema
// type in scope, the selections around the current one, depth). Visitors
// steer it with SkipNode, RevisitNode and Stop, and report errors into the
// walker's Report. Selections nested deeper than the walking task's stack
// can follow stop the walk with the internal error "selection sets nested
// too deeply to walk".
//
// A walker needs no set-up: a fresh one is ready for registration and
// Walk. It refers to the documents, the report, the visitors and the
// filter and owns none of them; they must outlive the walk.
//
// Thread-safety: none inside. A walker and the documents it walks are used
// by one thread at a time; visitors, the filter and deferred functions run
// on that thread inside Walk.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "ast/document.h"
#include "ast/report.h"
#include "astvisitor/visitors.h"
#include "base/error.h"

namespace norq::astvisitor {

// Reported when Walk is given no document, and when an executable document
// is walked without a definition.
extern const base::Error ErrDocumentMustNotBeNil;
extern const base::Error ErrDefinitionMustNotBeNil;

class Walker {
 public:
  std::vector<ast::Node> Ancestors;
  ast::Path Path;
  ast::Node EnclosingTypeDefinition = ast::InvalidNode;
  // Where the walk's errors go: the report given to Walk, or one of the
  // walker's own.
  ast::Report* Report = nullptr;
  int64_t CurrentRef = 0;
  ast::NodeKind CurrentKind = static_cast<ast::NodeKind>(0);
  int64_t Depth = 0;

  Walker() = default;
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  // The selections before and after the current one in its selection set,
  // read from the set at the moment of the call.
  std::span<const int64_t> SelectionsBefore() const;
  std::span<const int64_t> SelectionsAfter() const;

  void RegisterEnterOperationVisitor(EnterOperationDefinitionVisitor* visitor);
  void RegisterLeaveOperationVisitor(LeaveOperationDefinitionVisitor* visitor);
  void RegisterOperationDefinitionVisitor(OperationDefinitionVisitor* visitor);
  void RegisterEnterSelectionSetVisitor(EnterSelectionSetVisitor* visitor);
  void RegisterLeaveSelectionSetVisitor(LeaveSelectionSetVisitor* visitor);
  void RegisterSelectionSetVisitor(SelectionSetVisitor* visitor);
  void RegisterEnterFieldVisitor(EnterFieldVisitor* visitor);
  void RegisterLeaveFieldVisitor(LeaveFieldVisitor* visitor);
  void RegisterFieldVisitor(FieldVisitor* visitor);
  void RegisterEnterArgumentVisitor(EnterArgumentVisitor* visitor);
  void RegisterLeaveArgumentVisitor(LeaveArgumentVisitor* visitor);
  void RegisterArgumentVisitor(ArgumentVisitor* visitor);
  void RegisterEnterFragmentSpreadVisitor(EnterFragmentSpreadVisitor* visitor);
  void RegisterLeaveFragmentSpreadVisitor(LeaveFragmentSpreadVisitor* visitor);
  void RegisterFragmentSpreadVisitor(FragmentSpreadVisitor* visitor);
  void RegisterEnterInlineFragmentVisitor(EnterInlineFragmentVisitor* visitor);
  void RegisterLeaveInlineFragmentVisitor(LeaveInlineFragmentVisitor* visitor);
  void RegisterInlineFragmentVisitor(InlineFragmentVisitor* visitor);
  void RegisterEnterFragmentDefinitionVisitor(EnterFragmentDefinitionVisitor* visitor);
  void RegisterLeaveFragmentDefinitionVisitor(LeaveFragmentDefinitionVisitor* visitor);
  void RegisterFragmentDefinitionVisitor(FragmentDefinitionVisitor* visitor);
  void RegisterEnterDocumentVisitor(EnterDocumentVisitor* visitor);
  void RegisterLeaveDocumentVisitor(LeaveDocumentVisitor* visitor);
  void RegisterDocumentVisitor(DocumentVisitor* visitor);
  void RegisterEnterVariableDefinitionVisitor(EnterVariableDefinitionVisitor* visitor);
  void RegisterLeaveVariableDefinitionVisitor(LeaveVariableDefinitionVisitor* visitor);
  void RegisterVariableDefinitionVisitor(VariableDefinitionVisitor* visitor);
  void RegisterEnterDirectiveVisitor(EnterDirectiveVisitor* visitor);
  void RegisterLeaveDirectiveVisitor(LeaveDirectiveVisitor* visitor);
  void RegisterDirectiveVisitor(DirectiveVisitor* visitor);
  void RegisterEnterObjectTypeDefinitionVisitor(EnterObjectTypeDefinitionVisitor* visitor);
  void RegisterLeaveObjectTypeDefinitionVisitor(LeaveObjectTypeDefinitionVisitor* visitor);
  void RegisterObjectTypeDefinitionVisitor(ObjectTypeDefinitionVisitor* visitor);
  void RegisterEnterFieldDefinitionVisitor(EnterFieldDefinitionVisitor* visitor);
  void RegisterLeaveFieldDefinitionVisitor(LeaveFieldDefinitionVisitor* visitor);
  void RegisterFieldDefinitionVisitor(FieldDefinitionVisitor* visitor);
  void RegisterEnterInputValueDefinitionVisitor(EnterInputValueDefinitionVisitor* visitor);
  void RegisterLeaveInputValueDefinitionVisitor(LeaveInputValueDefinitionVisitor* visitor);
  void RegisterInputValueDefinitionVisitor(InputValueDefinitionVisitor* visitor);
  void RegisterEnterInterfaceTypeDefinitionVisitor(EnterInterfaceTypeDefinitionVisitor* visitor);
  void RegisterLeaveInterfaceTypeDefinitionVisitor(LeaveInterfaceTypeDefinitionVisitor* visitor);
  void RegisterInterfaceTypeDefinitionVisitor(InterfaceTypeDefinitionVisitor* visitor);
  void RegisterEnterInterfaceTypeExtensionVisitor(EnterInterfaceTypeExtensionVisitor* visitor);
  void RegisterLeaveInterfaceTypeExtensionVisitor(LeaveInterfaceTypeExtensionVisitor* visitor);
  void RegisterInterfaceTypeExtensionVisitor(InterfaceTypeExtensionVisitor* visitor);
  void RegisterEnterObjectTypeExtensionVisitor(EnterObjectTypeExtensionVisitor* visitor);
  void RegisterLeaveObjectTypeExtensionVisitor(LeaveObjectTypeExtensionVisitor* visitor);
  void RegisterObjectTypeExtensionVisitor(ObjectTypeExtensionVisitor* visitor);
  void RegisterEnterScalarTypeDefinitionVisitor(EnterScalarTypeDefinitionVisitor* visitor);
  void RegisterLeaveScalarTypeDefinitionVisitor(LeaveScalarTypeDefinitionVisitor* visitor);
  void RegisterScalarTypeDefinitionVisitor(ScalarTypeDefinitionVisitor* visitor);
  void RegisterEnterScalarTypeExtensionVisitor(EnterScalarTypeExtensionVisitor* visitor);
  void RegisterLeaveScalarTypeExtensionVisitor(LeaveScalarTypeExtensionVisitor* visitor);
  void RegisterScalarTypeExtensionVisitor(ScalarTypeExtensionVisitor* visitor);
  void RegisterEnterUnionTypeDefinitionVisitor(EnterUnionTypeDefinitionVisitor* visitor);
  void RegisterLeaveUnionTypeDefinitionVisitor(LeaveUnionTypeDefinitionVisitor* visitor);
  void RegisterUnionTypeDefinitionVisitor(UnionTypeDefinitionVisitor* visitor);
  void RegisterEnterUnionTypeExtensionVisitor(EnterUnionTypeExtensionVisitor* visitor);
  void RegisterLeaveUnionTypeExtensionVisitor(LeaveUnionTypeExtensionVisitor* visitor);
  void RegisterUnionTypeExtensionVisitor(UnionTypeExtensionVisitor* visitor);
  void RegisterEnterUnionMemberTypeVisitor(EnterUnionMemberTypeVisitor* visitor);
  void RegisterLeaveUnionMemberTypeVisitor(LeaveUnionMemberTypeVisitor* visitor);
  void RegisterUnionMemberTypeVisitor(UnionMemberTypeVisitor* visitor);
  void RegisterEnterEnumTypeDefinitionVisitor(EnterEnumTypeDefinitionVisitor* visitor);
  void RegisterLeaveEnumTypeDefinitionVisitor(LeaveEnumTypeDefinitionVisitor* visitor);
  void RegisterEnumTypeDefinitionVisitor(EnumTypeDefinitionVisitor* visitor);
  void RegisterEnterEnumTypeExtensionVisitor(EnterEnumTypeExtensionVisitor* visitor);
  void RegisterLeaveEnumTypeExtensionVisitor(LeaveEnumTypeExtensionVisitor* visitor);
  void RegisterEnumTypeExtensionVisitor(EnumTypeExtensionVisitor* visitor);
  void RegisterEnterEnumValueDefinitionVisitor(EnterEnumValueDefinitionVisitor* visitor);
  void RegisterLeaveEnumValueDefinitionVisitor(LeaveEnumValueDefinitionVisitor* visitor);
  void RegisterEnumValueDefinitionVisitor(EnumValueDefinitionVisitor* visitor);
  void RegisterEnterInputObjectTypeDefinitionVisitor(
      EnterInputObjectTypeDefinitionVisitor* visitor);
  void RegisterLeaveInputObjectTypeDefinitionVisitor(
      LeaveInputObjectTypeDefinitionVisitor* visitor);
  void RegisterInputObjectTypeDefinitionVisitor(InputObjectTypeDefinitionVisitor* visitor);
  void RegisterEnterInputObjectTypeExtensionVisitor(EnterInputObjectTypeExtensionVisitor* visitor);
  void RegisterLeaveInputObjectTypeExtensionVisitor(LeaveInputObjectTypeExtensionVisitor* visitor);
  void RegisterInputObjectTypeExtensionVisitor(InputObjectTypeExtensionVisitor* visitor);
  void RegisterEnterDirectiveDefinitionVisitor(EnterDirectiveDefinitionVisitor* visitor);
  void RegisterLeaveDirectiveDefinitionVisitor(LeaveDirectiveDefinitionVisitor* visitor);
  void RegisterDirectiveDefinitionVisitor(DirectiveDefinitionVisitor* visitor);
  void RegisterEnterDirectiveLocationVisitor(EnterDirectiveLocationVisitor* visitor);
  void RegisterLeaveDirectiveLocationVisitor(LeaveDirectiveLocationVisitor* visitor);
  void RegisterDirectiveLocationVisitor(DirectiveLocationVisitor* visitor);
  void RegisterEnterSchemaDefinitionVisitor(EnterSchemaDefinitionVisitor* visitor);
  void RegisterLeaveSchemaDefinitionVisitor(LeaveSchemaDefinitionVisitor* visitor);
  void RegisterSchemaDefinitionVisitor(SchemaDefinitionVisitor* visitor);
  void RegisterEnterSchemaExtensionVisitor(EnterSchemaExtensionVisitor* visitor);
  void RegisterLeaveSchemaExtensionVisitor(LeaveSchemaExtensionVisitor* visitor);
  void RegisterSchemaExtensionVisitor(SchemaExtensionVisitor* visitor);
  void RegisterEnterRootOperationTypeDefinitionVisitor(
      EnterRootOperationTypeDefinitionVisitor* visitor);
  void RegisterLeaveRootOperationTypeDefinitionVisitor(
      LeaveRootOperationTypeDefinitionVisitor* visitor);
  void RegisterRootOperationTypeDefinitionVisitor(RootOperationTypeDefinitionVisitor* visitor);
  void RegisterExecutableVisitor(ExecutableVisitor* visitor);
  void RegisterTypeSystemVisitor(TypeSystemVisitor* visitor);
  void RegisterAllNodesVisitor(AllNodesVisitor* visitor);
  // Empties all 62 lists and the deferred functions; the filter stays.
  void ResetVisitors();

  // Walks document; definition (the schema) is needed for operations and
  // fragments. Errors are added to report, or to a report of the walker's
  // own when report is null.
  void Walk(ast::Document* document, ast::Document* definition, ast::Report* report);
  // Null switches filtering off.
  void SetVisitorFilter(VisitorFilter* filter) { filter_ = filter; }
  // Runs fn when the walker next enters a field, after its enter visitors.
  void Defer(std::function<void()> fn) { deferred_.push_back(std::move(fn)); }

  void SkipNode() { skip_ = true; }
  void Stop() { stop_ = true; }
  void RevisitNode() { revisit_ = true; }
  void StopWithInternalErr(base::Error err);
  bool HandleInternalErr(base::Error err);
  void StopWithExternalErr(ast::ExternalError err);
  void StopWithErr(base::Error internal, ast::ExternalError external);

  std::pair<int64_t, bool> FieldDefinition(int64_t field) const;
  std::pair<int64_t, bool> FieldDefinitionWithExists(int64_t field) const {
    return FieldDefinition(field);
  }
  std::pair<int64_t, bool> ArgumentInputValueDefinition(int64_t argument) const;
  ast::Node Ancestor() const;
  ast::ByteSlice AncestorNameBytes() const;
  std::pair<ast::Value, bool> FieldDefinitionDirectiveArgumentValueByName(
      int64_t field, ast::ByteSlice directiveName, ast::ByteSlice argumentName) const;

 private:
  enum class LoopResult { Continue, Stop, Skip };
  struct SelectionContext {
    int64_t set = -1;
    int64_t position = -1;
  };

  template <class V, class Call>
  LoopResult RunLoop(std::vector<V*>& list, VisitorKind kind, int64_t ref, Call call);
  template <class E, class L, class EnterCall, class LeaveCall, class Children>
  void WalkNode(ast::NodeKind kind, int64_t ref, bool setCurrent, std::vector<E*>& enter,
                VisitorKind enterKind, EnterCall enterCall, std::vector<L*>& leave,
                VisitorKind leaveKind, LeaveCall leaveCall, Children children);
  template <class E, class L, class EnterCall, class LeaveCall>
  void WalkLeaf(ast::NodeKind kind, int64_t ref, bool setCurrent, int64_t filterRef,
                std::vector<E*>& enter, VisitorKind enterKind, EnterCall enterCall,
                std::vector<L*>& leave, VisitorKind leaveKind, LeaveCall leaveCall);
  template <class ListOf, class Each>
  bool WalkEach(ListOf list, Each each);

  void walk();
  void walkOperationDefinition(int64_t ref);
  void walkVariableDefinition(int64_t ref);
  void walkSelectionSet(int64_t ref);
  void walkField(int64_t ref);
  void walkDirective(int64_t ref);
  void walkArgument(int64_t ref);
  void walkFragmentSpread(int64_t ref);
  void walkInlineFragment(int64_t ref);
  void walkFragmentDefinition(int64_t ref);
  void walkObjectTypeDefinition(int64_t ref);
  void walkObjectTypeExtension(int64_t ref);
  void walkFieldDefinition(int64_t ref);
  void walkInputValueDefinition(int64_t ref);
  void walkInterfaceTypeDefinition(int64_t ref);
  void walkInterfaceTypeExtension(int64_t ref);
  void walkScalarTypeDefinition(int64_t ref);
  void walkScalarTypeExtension(int64_t ref);
  void walkUnionTypeDefinition(int64_t ref);
  void walkUnionTypeExtension(int64_t ref);
  void walkUnionMemberType(int64_t ref);
  void walkEnumTypeDefinition(int64_t ref);
  void walkEnumTypeExtension(int64_t ref);
  void walkEnumValueDefinition(int64_t ref);
  void walkInputObjectTypeDefinition(int64_t ref);
  void walkInputObjectTypeExtension(int64_t ref);
  void walkDirectiveDefinition(int64_t ref);
  void walkDirectiveLocation(ast::DirectiveLocation location);
  void walkSchemaDefinition(int64_t ref);
  void walkSchemaExtension(int64_t ref);
  void walkRootOperationTypeDefinition(int64_t ref);

  // Report, made the walker's own when errors are raised outside a walk.
  ast::Report& report();
  void appendAncestor(int64_t ref, ast::NodeKind kind);
  void removeLastAncestor();
  void resolveTypeName(ast::ByteSlice typeName);
  void runDeferred();
  void setCurrent(ast::NodeKind kind, int64_t ref) {
    CurrentKind = kind;
    CurrentRef = ref;
  }
  void increaseDepth() { Depth++; }
  void decreaseDepth() { Depth--; }

  ast::Document* document_ = nullptr;
  ast::Document* definition_ = nullptr;
  Visitors visitors_;
  std::vector<ast::Node> typeDefinitions_;
  bool stop_ = false;
  bool skip_ = false;
  bool revisit_ = false;
  VisitorFilter* filter_ = nullptr;
  std::vector<std::function<void()>> deferred_;
  SelectionContext selection_;
  // The selection refs of each selection set being walked, one row per
  // nesting level, kept from walk to walk.
  std::vector<ast::RefList> setRefs_;
  size_t setDepth_ = 0;
  std::unique_ptr<ast::Report> ownReport_;
};

}  // namespace norq::astvisitor
