// The walker's context: ancestors, response path and the schema type in
// scope, kept by appendAncestor and removeLastAncestor.
#include "ast/literals.h"
#include "astvisitor/walker.h"

namespace norq::astvisitor {

using ast::Node;

// Tracks where the walk stands: Ancestors holds the open nodes, Path the response path to them,
// typeDefinitions_ the schema types entered, and EnclosingTypeDefinition the type in scope.
// appendAncestor pushes a node and what its kind adds, resolving type names through the schema
// index; removeLastAncestor has to take back the same things for that kind, so the two switches
// change together. A name the schema lacks stops the walk. The two selection look-ups give the
// siblings before and after the current selection as views, not copies, and are empty when there
// is no current set.
std::span<const int64_t> Walker::SelectionsBefore() const {
  if (document_ == nullptr || selection_.set < 0 ||
      selection_.set >= static_cast<int64_t>(document_->SelectionSets.size())) {
    return {};
  }
  std::span<const int64_t> refs = document_->SelectionSets[selection_.set].SelectionRefs;
  size_t pos = std::min(static_cast<size_t>(selection_.position), refs.size());
  return refs.first(pos);
}

std::span<const int64_t> Walker::SelectionsAfter() const {
  if (document_ == nullptr || selection_.set < 0 ||
      selection_.set >= static_cast<int64_t>(document_->SelectionSets.size())) {
    return {};
  }
  std::span<const int64_t> refs = document_->SelectionSets[selection_.set].SelectionRefs;
  // The current selection is in neither half: with four refs and position 1, SelectionsBefore
  // gives index 0 and this gives indexes 2 and 3.
  size_t pos = static_cast<size_t>(selection_.position) + 1;
  if (pos >= refs.size()) return {};
  return refs.subspan(pos);
}

namespace {

ast::ByteSlice OperationWord(ast::OperationType type) {
  switch (type) {
    case ast::OperationTypeQuery:
      return ast::literal::QUERY;
    case ast::OperationTypeMutation:
      return ast::literal::MUTATION;
    case ast::OperationTypeSubscription:
      return ast::literal::SUBSCRIPTION;
    // Not reached from appendAncestor, which stops on an unknown type before it asks for the word.
    default:
      return {};
  }
}

ast::PathItem FieldItem(ast::ByteSlice name) {
  return ast::PathItem{ast::PathKind::FieldName, 0, std::string(name)};
}

}  // namespace

// On success the scope and the top of typeDefinitions_ are the same node. On failure nothing is
// pushed, though Ancestors already holds the node being entered.
void Walker::resolveTypeName(ast::ByteSlice typeName) {
  auto [node, ok] = definition_->Index.FirstNonExtensionNodeByNameBytes(typeName);
  EnclosingTypeDefinition = ok ? node : ast::InvalidNode;
  if (ok) {
    typeDefinitions_.push_back(node);
  } else {
    StopWithExternalErr(ast::ErrTypeUndefined(typeName));
  }
}

void Walker::appendAncestor(int64_t ref, ast::NodeKind kind) {
  Ancestors.push_back(Node{kind, ref});
  ast::Document& d = *document_;
  switch (kind) {
    case ast::NodeKindObjectTypeDefinition:
    case ast::NodeKindInterfaceTypeDefinition:
    case ast::NodeKindUnionTypeDefinition:
      // Type definitions set the scope alone; Path and typeDefinitions_ stay as they are, so
      // leaving one pops neither.
      EnclosingTypeDefinition = Node{kind, ref};
      return;
    case ast::NodeKindOperationDefinition: {
      ast::OperationType type = d.OperationDefinitions.at(ref).OperationType;
      const ast::Index& index = definition_->Index;
      std::string typeName;
      switch (type) {
        case ast::OperationTypeQuery:
          typeName = index.QueryTypeName;
          break;
        case ast::OperationTypeMutation:
          typeName = index.MutationTypeName;
          break;
        case ast::OperationTypeSubscription:
          typeName = index.SubscriptionTypeName;
          break;
        default:
          // Without a root type its fields have no type to resolve against,
          // and leaving it would pop entries it never pushed.
          StopWithInternalErr(base::New("operation definition " + std::to_string(ref) +
                                        " has unknown operation type " + ast::String(type)));
          return;
      }
      Path.push_back(FieldItem(OperationWord(type)));
      resolveTypeName(typeName);
      return;
    }
    case ast::NodeKindField: {
      ast::ByteSlice fieldName = d.FieldNameBytes(ref);
      // The path uses the response key while the schema look-up uses the field name: for "me:
      // user" the item is "me" and the definition sought is "user".
      Path.push_back(FieldItem(d.FieldAliasOrNameBytes(ref)));
      std::string typeName;
      bool hasType = false;
      // This field has a type even if the parent declares no such field; a definition found below
      // replaces the preset type.
      if (fieldName == ast::literal::TYPENAME) {
        typeName = ast::literal::STRING;
        hasType = true;
      }
      Node parent = typeDefinitions_.empty() ? ast::InvalidNode : typeDefinitions_.back();
      auto [def, ok] = definition_->NodeFieldDefinitionByName(parent, fieldName);
      if (ok) {
        typeName = definition_->ResolveTypeNameBytes(definition_->FieldDefinitionType(def));
        hasType = true;
      }
      if (!hasType) {
        // Path already ends with this field, so the path copied into the error points at the field
        // and not at its parent.
        StopWithExternalErr(
            ast::ErrFieldUndefinedOnType(fieldName, definition_->NodeNameBytes(parent)));
        return;
      }
      resolveTypeName(typeName);
      return;
    }
    case ast::NodeKindInlineFragment: {
      // Without a type condition the outer type stays in scope and nothing is pushed;
      // removeLastAncestor repeats this test to stay balanced.
      if (!d.InlineFragmentHasTypeCondition(ref)) return;
      std::string typeName(d.InlineFragmentTypeConditionName(ref));
      resolveTypeName(typeName);
      return;
    }
    case ast::NodeKindFragmentDefinition: {
      std::string typeName(d.FragmentDefinitionTypeName(ref));
      // The path of a fragment definition starts with the type it is declared on, not with the
      // fragment's name.
      Path.push_back(FieldItem(typeName));
      resolveTypeName(typeName);
      return;
    }
    default:
      return;
  }
}

void Walker::removeLastAncestor() {
  if (Ancestors.empty()) return;
  Node node = Ancestors.back();
  Ancestors.pop_back();
  auto popPathAndType = [&] {
    if (!Path.empty()) Path.pop_back();
    if (!typeDefinitions_.empty()) typeDefinitions_.pop_back();
  };
  switch (node.Kind) {
    case ast::NodeKindObjectTypeDefinition:
    case ast::NodeKindInterfaceTypeDefinition:
    case ast::NodeKindUnionTypeDefinition:
      EnclosingTypeDefinition = ast::InvalidNode;
      return;
    case ast::NodeKindOperationDefinition:
    case ast::NodeKindFragmentDefinition:
      popPathAndType();
      EnclosingTypeDefinition = ast::InvalidNode;
      return;
    case ast::NodeKindField:
      popPathAndType();
      // The scope falls back to the parent's type: with Query, User, String stacked for "query {
      // user { name } }", leaving name makes User current again.
      EnclosingTypeDefinition =
          typeDefinitions_.empty() ? ast::InvalidNode : typeDefinitions_.back();
      return;
    case ast::NodeKindInlineFragment:
      if (document_->InlineFragmentHasTypeCondition(node.Ref)) {
        // Only the type is popped, since an inline fragment adds no item to Path.
        if (!typeDefinitions_.empty()) typeDefinitions_.pop_back();
        EnclosingTypeDefinition =
            typeDefinitions_.empty() ? ast::InvalidNode : typeDefinitions_.back();
      }
      return;
    default:
      return;
  }
}

}  // namespace norq::astvisitor
