// The operations visitors call from inside a walk: errors that stop it and
// look-ups about the node in hand.
#include "astvisitor/walker.h"

namespace norq::astvisitor {

// Gives visitors their means to stop a walk and to look up the schema side of the node in hand.
// Every stop sets stop_ and records its error in the report, which is created and owned here when
// the caller supplied none. The look-ups read the ancestor and type stacks, so their answers
// depend on how far the current node has been entered.
ast::Report& Walker::report() {
  if (Report == nullptr) {
    ownReport_ = std::make_unique<ast::Report>();
    Report = ownReport_.get();
  }
  return *Report;
}

void Walker::StopWithInternalErr(base::Error err) {
  stop_ = true;
  // A nil error is not recorded: the report's text would otherwise carry
  // an empty "internal: <nil>" line.
  if (err) report().AddInternalError(std::move(err));
}

bool Walker::HandleInternalErr(base::Error err) {
  if (!err) return false;
  StopWithInternalErr(std::move(err));
  return true;
}

void Walker::StopWithExternalErr(ast::ExternalError err) {
  stop_ = true;
  // The path is copied now, replacing whatever the error carried, because Path keeps changing as
  // nodes are left.
  err.Path = Path;
  report().AddExternalError(std::move(err));
}

void Walker::StopWithErr(base::Error internal, ast::ExternalError external) {
  StopWithInternalErr(std::move(internal));
  StopWithExternalErr(std::move(external));
}

// Looks in the type in scope, which is the declaring type only until the field is appended; after
// that the scope is the field's own type. Test the flag, not the number.
std::pair<int64_t, bool> Walker::FieldDefinition(int64_t field) const {
  if (document_ == nullptr || definition_ == nullptr) return {-1, false};
  return definition_->NodeFieldDefinitionByName(EnclosingTypeDefinition,
                                                document_->FieldNameBytes(field));
}

std::pair<int64_t, bool> Walker::ArgumentInputValueDefinition(int64_t argument) const {
  if (document_ == nullptr || definition_ == nullptr || Ancestors.empty()) return {0, false};
  ast::ByteSlice argumentName = document_->ArgumentNameBytes(argument);
  ast::Node ancestor = Ancestors.back();
  switch (ancestor.Kind) {
    case ast::NodeKindField: {
      if (typeDefinitions_.size() < 2) return {0, false};
      // The top entry is the field's own type, the one below declares it: for an argument of user
      // with Query, User stacked, this picks Query.
      ast::Node declaring = typeDefinitions_[typeDefinitions_.size() - 2];
      int64_t r = definition_->NodeFieldDefinitionArgumentDefinitionByName(
          declaring, document_->FieldNameBytes(ancestor.Ref), argumentName);
      return {r, r != -1};
    }
    case ast::NodeKindDirective: {
      int64_t r = definition_->DirectiveArgumentInputValueDefinition(
          document_->DirectiveNameBytes(ancestor.Ref), argumentName);
      return {r, r != -1};
    }
    default:
      return {0, false};
  }
}

ast::Node Walker::Ancestor() const {
  if (Ancestors.empty()) return ast::InvalidNode;
  return Ancestors.back();
}

ast::ByteSlice Walker::AncestorNameBytes() const {
  if (Ancestors.empty() || document_ == nullptr) return {};
  return document_->NodeNameBytes(Ancestors.back());
}

std::pair<ast::Value, bool> Walker::FieldDefinitionDirectiveArgumentValueByName(
    int64_t field, ast::ByteSlice directiveName, ast::ByteSlice argumentName) const {
  auto [def, exists] = FieldDefinition(field);
  // FieldDefinition also answers false without a schema, so definition_ is non-null past this
  // test.
  if (!exists) return {ast::Value{}, false};
  auto [directive, found] = definition_->FieldDefinitionDirectiveByName(def, directiveName);
  if (!found) return {ast::Value{}, false};
  return definition_->DirectiveArgumentValueByName(directive, argumentName);
}

}  // namespace norq::astvisitor
