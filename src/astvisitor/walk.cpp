// The walk: the document level, one walk operation per node kind, the
// visitor loop and the deferred functions.
#include "astvisitor/walker.h"
#include "encoding/json/stack_guard.h"

namespace norq::astvisitor {

using ast::Document;
using ast::Node;
using ast::NodeKind;
using ast::RefList;

const base::Error ErrDocumentMustNotBeNil = base::New("document must not be nil");
// Raised only when the walk reaches an operation or fragment definition. A document that holds
// nothing but type-system nodes is walked without a definition.
const base::Error ErrDefinitionMustNotBeNil =
    base::New("definition must not be nil when walking operations");

namespace {

const base::Error errSelectionsTooDeep = base::New("selection sets nested too deeply to walk");

}  // namespace

// Calls the visitors of one list in order for one node and turns the flags they set into a result.
// Skip ends the list early and is cleared here, so it affects this node alone; Stop stays set so
// that each caller up the chain returns too. An empty list gives Continue even when stop_ is
// already set, which is why callers also test stop_ themselves.
template <class V, class Call>
Walker::LoopResult Walker::RunLoop(std::vector<V*>& list, VisitorKind kind, int64_t ref,
                                   Call call) {
  for (size_t i = 0; i < list.size();) {
    V* visitor = list[i];
    // The cast to const void* yields the address of the most derived object, so a visitor
    // registered under several interfaces reaches the filter with one and the same address. A
    // refused visitor is not called, but the flags below are still checked.
    if (filter_ == nullptr ||
        filter_->AllowVisitor(kind, ref, dynamic_cast<const void*>(visitor))) {
      call(visitor);
    }
    // A revisit runs the same visitor again because i is not advanced, and the filter is asked
    // again as well. It is tested before stop_ and skip_, so a stop or skip set in the same call
    // takes effect only after the repeated call.
    if (revisit_) {
      revisit_ = false;
      continue;
    }
    if (stop_) return LoopResult::Stop;
    if (skip_) {
      skip_ = false;
      return LoopResult::Skip;
    }
    i++;
  }
  return LoopResult::Continue;
}

// Walks a list of child refs and returns false only when the walk was stopped, which callers pass
// on as their own false. The list argument is a callable, not a reference, so that each access
// looks the record up again.
template <class ListOf, class Each>
bool Walker::WalkEach(ListOf list, Each each) {
  // The list is read anew at every step: a visitor may append records and
  // so move the storage the list lives in.
  size_t n = list().size();
  // n is fixed at the start, so refs appended by visitors are not walked here, while the second
  // test guards against a list that shrinks. With three refs, of which one is removed during i =
  // 0, the loop ends after i = 1.
  for (size_t i = 0; i < n && i < list().size(); i++) {
    each(list()[i]);
    if (stop_) return false;
  }
  return true;
}

// Shared frame for nodes with children: enter visitors, children, leave visitors. A skip on enter
// passes over both the children and the leave visitors, so a visitor can't count on a leave call
// for each enter call. On a stop the function returns at once without undoing depth or ancestors;
// Walk resets both before the next walk.
template <class E, class L, class EnterCall, class LeaveCall, class Children>
void Walker::WalkNode(NodeKind kind, int64_t ref, bool current, std::vector<E*>& enter,
                      VisitorKind enterKind, EnterCall enterCall, std::vector<L*>& leave,
                      VisitorKind leaveKind, LeaveCall leaveCall, Children children) {
  increaseDepth();
  if (current) setCurrent(kind, ref);
  bool keepsSelection = kind == ast::NodeKindField || kind == ast::NodeKindInlineFragment;
  // Taken before the enter visitors run, while selection_ still holds this node's own place in its
  // parent set.
  SelectionContext saved = selection_;
  switch (RunLoop(enter, enterKind, ref, enterCall)) {
    case LoopResult::Stop:
      return;
    case LoopResult::Skip:
      decreaseDepth();
      return;
    case LoopResult::Continue:
      break;
  }
  // Functions queued up to this point run after all enter visitors of the field and before the
  // field joins the ancestors. A skipped field returns above, so its queued functions wait for the
  // next field that is entered.
  if (kind == ast::NodeKindField) runDeferred();
  appendAncestor(ref, kind);
  // No result comes back from runDeferred or appendAncestor, so a stop raised during either shows
  // only in stop_.
  if (stop_) return;
  // The children callbacks return false only on a stop, so it is right to leave the ancestor in
  // place here.
  if (!children()) return;
  removeLastAncestor();
  // Nested selection sets overwrite selection_. For a field at index 1 of set 4, a nested set 9
  // with three fields leaves {9, 2} behind; restoring gives the leave visitors {4, 1} again.
  if (keepsSelection) selection_ = saved;
  // The children have made themselves the current node in the meantime, so it is set back before
  // the leave visitors look at it.
  if (current) setCurrent(kind, ref);
  // Only Stop matters here. A skip from a leave visitor just drops the remaining leave visitors of
  // this node.
  if (RunLoop(leave, leaveKind, ref, leaveCall) == LoopResult::Stop) return;
  decreaseDepth();
}

// The same frame for nodes without children. It adds no ancestor and needs no second setCurrent,
// as no other node is walked between enter and leave. A skip on enter again suppresses the leave
// visitors. filterRef is the ref shown to the filter, and ref the one recorded as current.
template <class E, class L, class EnterCall, class LeaveCall>
void Walker::WalkLeaf(NodeKind kind, int64_t ref, bool current, int64_t filterRef,
                      std::vector<E*>& enter, VisitorKind enterKind, EnterCall enterCall,
                      std::vector<L*>& leave, VisitorKind leaveKind, LeaveCall leaveCall) {
  increaseDepth();
  if (current) setCurrent(kind, ref);
  switch (RunLoop(enter, enterKind, filterRef, enterCall)) {
    case LoopResult::Stop:
      return;
    case LoopResult::Skip:
      decreaseDepth();
      return;
    case LoopResult::Continue:
      break;
  }
  if (RunLoop(leave, leaveKind, filterRef, leaveCall) == LoopResult::Stop) return;
  decreaseDepth();
}

// Entry point that resets the state of a walk, so one Walker can be used for several walks in
// turn. With a null report the walker creates and owns one, which stays reachable through Report
// after the walk. A report passed in remains the caller's and must outlive its use through Report.
void Walker::Walk(Document* document, Document* definition, ast::Report* report) {
  if (report != nullptr) {
    Report = report;
  } else {
    ownReport_ = std::make_unique<ast::Report>();
    Report = ownReport_.get();
  }
  Ancestors.clear();
  Path.clear();
  typeDefinitions_.clear();
  document_ = document;
  definition_ = definition;
  Depth = 0;
  stop_ = false;
  // State left by an earlier walk (a skip set together with a stop, queued
  // deferred functions, the selection and type context) must not act on
  // this one.
  skip_ = false;
  revisit_ = false;
  deferred_.clear();
  EnclosingTypeDefinition = ast::InvalidNode;
  selection_ = SelectionContext{};
  // A stop inside a selection set returns before the counter is lowered, so it may be above zero
  // from the previous walk. The buffers in setRefs_ are kept for reuse.
  setDepth_ = 0;
  walk();
}

void Walker::walk() {
  if (document_ == nullptr) {
    Report->AddInternalError(ErrDocumentMustNotBeNil);
    return;
  }
  auto enterDoc = [&](EnterDocumentVisitor* v) { v->EnterDocument(document_, definition_); };
  // Both a stop and a skip here end the walk, without root nodes and without LeaveDocument.
  if (RunLoop(visitors_.enterDocument, VisitorKind::EnterDocument, 0, enterDoc) !=
      LoopResult::Continue) {
    return;
  }
  // Root nodes appended during the walk lie beyond n and are not visited. Each node is copied out
  // first, since a visitor that appends can move the storage.
  size_t n = document_->RootNodes.size();
  for (size_t i = 0; i < n && i < document_->RootNodes.size(); i++) {
    Node node = document_->RootNodes[i];
    switch (node.Kind) {
      case ast::NodeKindOperationDefinition:
      case ast::NodeKindFragmentDefinition:
        // Checked per node, so type-system nodes placed before the first operation or fragment
        // have already been walked when this error is reported. LeaveDocument is not called then.
        if (definition_ == nullptr) {
          Report->AddInternalError(ErrDefinitionMustNotBeNil);
          return;
        }
        if (node.Kind == ast::NodeKindOperationDefinition) {
          walkOperationDefinition(node.Ref);
        } else {
          walkFragmentDefinition(node.Ref);
        }
        break;
      case ast::NodeKindSchemaDefinition:
        walkSchemaDefinition(node.Ref);
        break;
      case ast::NodeKindSchemaExtension:
        walkSchemaExtension(node.Ref);
        break;
      case ast::NodeKindObjectTypeDefinition:
        walkObjectTypeDefinition(node.Ref);
        break;
      case ast::NodeKindObjectTypeExtension:
        walkObjectTypeExtension(node.Ref);
        break;
      case ast::NodeKindInterfaceTypeDefinition:
        walkInterfaceTypeDefinition(node.Ref);
        break;
      case ast::NodeKindInterfaceTypeExtension:
        walkInterfaceTypeExtension(node.Ref);
        break;
      case ast::NodeKindScalarTypeDefinition:
        walkScalarTypeDefinition(node.Ref);
        break;
      case ast::NodeKindScalarTypeExtension:
        walkScalarTypeExtension(node.Ref);
        break;
      case ast::NodeKindUnionTypeDefinition:
        walkUnionTypeDefinition(node.Ref);
        break;
      case ast::NodeKindUnionTypeExtension:
        walkUnionTypeExtension(node.Ref);
        break;
      case ast::NodeKindEnumTypeDefinition:
        walkEnumTypeDefinition(node.Ref);
        break;
      case ast::NodeKindEnumTypeExtension:
        walkEnumTypeExtension(node.Ref);
        break;
      case ast::NodeKindInputObjectTypeDefinition:
        walkInputObjectTypeDefinition(node.Ref);
        break;
      case ast::NodeKindInputObjectTypeExtension:
        walkInputObjectTypeExtension(node.Ref);
        break;
      case ast::NodeKindDirectiveDefinition:
        walkDirectiveDefinition(node.Ref);
        break;
      default:
        break;
    }
    if (stop_) return;
    // RunLoop clears the skips it acts on, so one still set here was raised outside it, for
    // example by a deferred function. It ends the document without LeaveDocument.
    if (skip_) {
      skip_ = false;
      return;
    }
  }
  auto leaveDoc = [&](LeaveDocumentVisitor* v) { v->LeaveDocument(document_, definition_); };
  RunLoop(visitors_.leaveDocument, VisitorKind::LeaveDocument, 0, leaveDoc);
}

// Runs the functions that were queued on entry, all of them even if one stops the walk. Functions
// queued while these run fall outside n and are dropped by the clear at the end.
void Walker::runDeferred() {
  if (deferred_.empty()) return;
  size_t n = deferred_.size();
  for (size_t i = 0; i < n; i++) {
    // The function is copied because it may queue another one, and a growing deferred_ would then
    // destroy the stored function while it is running.
    std::function<void()> fn = deferred_[i];
    fn();
  }
  deferred_.clear();
}

// These macros build the visitor type and method name from K and capture a variable that must be
// called ref at the place of use.
#define NORQ_ENTER(K) [&](Enter##K##Visitor* v) { v->Enter##K(ref); }
#define NORQ_LEAVE(K) [&](Leave##K##Visitor* v) { v->Leave##K(ref); }
// LIST is placed inside a lambda so that the expression is evaluated again on each access. It must
// name a stored list, not a temporary, because a reference to it is returned.
#define NORQ_WALK_LIST(LIST, FN) \
  WalkEach([&]() -> const RefList& { return LIST; }, [&](int64_t r) { FN(r); })

// Visits variable definitions, then directives, then the selection set. Passing false for current
// means the operation is never recorded as the current node, neither on entry nor before its leave
// visitors.
void Walker::walkOperationDefinition(int64_t ref) {
  Document& d = *document_;
  WalkNode(
      ast::NodeKindOperationDefinition, ref, false, visitors_.enterOperation,
      VisitorKind::EnterOperation, NORQ_ENTER(OperationDefinition), visitors_.leaveOperation,
      VisitorKind::LeaveOperation, NORQ_LEAVE(OperationDefinition), [&]() {
        if (d.OperationDefinitions.at(ref).HasVariableDefinitions &&
            !WalkEach(
                [&]() -> const RefList& {
                  return d.OperationDefinitions[ref].VariableDefinitions.Refs;
                },
                [&](int64_t r) { walkVariableDefinition(r); })) {
          return false;
        }
        if (d.OperationDefinitions.at(ref).HasDirectives &&
            !WalkEach(
                [&]() -> const RefList& { return d.OperationDefinitions[ref].Directives.Refs; },
                [&](int64_t r) { walkDirective(r); })) {
          return false;
        }
        if (d.OperationDefinitions.at(ref).HasSelections) {
          walkSelectionSet(d.OperationDefinitions[ref].SelectionSet);
        }
        // walkSelectionSet returns nothing, so a stop inside it has to be read from the flag.
        return !stop_;
      });
}

void Walker::walkVariableDefinition(int64_t ref) {
  Document& d = *document_;
  WalkNode(ast::NodeKindVariableDefinition, ref, false, visitors_.enterVariableDefinition,
           VisitorKind::EnterVariableDefinition, NORQ_ENTER(VariableDefinition),
           visitors_.leaveVariableDefinition, VisitorKind::LeaveVariableDefinition,
           NORQ_LEAVE(VariableDefinition), [&]() {
             if (!d.VariableDefinitions.at(ref).HasDirectives) return true;
             return WalkEach(
                 [&]() -> const RefList& { return d.VariableDefinitions[ref].Directives.Refs; },
                 [&](int64_t r) { walkDirective(r); });
           });
}

// Walks the selections of one set, starting over when a visitor changes the set. The enter
// visitors still see selection_ as the enclosing field or inline fragment left it, because it is
// first set in the loop below.
void Walker::walkSelectionSet(int64_t ref) {
  // Fields and inline fragments nest through selection sets, so the check
  // here bounds the walk by the task's stack.
  if (encoding::json::StackLow()) {
    StopWithInternalErr(errSelectionsTooDeep);
    return;
  }
  Document& d = *document_;
  increaseDepth();
  switch (RunLoop(visitors_.enterSelectionSet, VisitorKind::EnterSelectionSet, ref,
                  NORQ_ENTER(SelectionSet))) {
    case LoopResult::Stop:
      return;
    case LoopResult::Skip:
      decreaseDepth();
      return;
    case LoopResult::Continue:
      break;
  }
  appendAncestor(ref, ast::NodeKindSelectionSet);
  if (stop_) return;
  // There is one buffer per nesting level. With setDepth_ 2 and two buffers a third is added,
  // level becomes 2 and setDepth_ 3. The buffer is addressed by index throughout, since a deeper
  // set may grow setRefs_ and move its elements.
  if (setRefs_.size() <= setDepth_) setRefs_.emplace_back();
  size_t level = setDepth_++;
  // Suppose the set is [4, 7, 9] and a visitor turns it into [4, 8, 9] while 7 is walked: the loop
  // restarts and enters 4 a second time, then 8 and 9. Visitors must therefore cope with repeated
  // calls and must at some point stop changing the set, or the loop does not end.
  bool restart = true;
  while (restart) {
    restart = false;
    // The copy is what the live list is compared with after each child. A set emptied by a visitor
    // gives an empty copy, and the walk goes on to the leave visitors.
    setRefs_[level] = d.SelectionSets.at(ref).SelectionRefs;
    for (size_t i = 0; i < setRefs_[level].size(); i++) {
      selection_ = SelectionContext{ref, static_cast<int64_t>(i)};
      // Copied by value, as walking the child may append selections and move the storage.
      const ast::Selection sel = d.Selections.at(setRefs_[level][i]);
      switch (sel.Kind) {
        case ast::SelectionKindField:
          walkField(sel.Ref);
          break;
        case ast::SelectionKindFragmentSpread:
          walkFragmentSpread(sel.Ref);
          break;
        case ast::SelectionKindInlineFragment:
          walkInlineFragment(sel.Ref);
          break;
        default:
          break;
      }
      if (stop_) return;
      // The comparison is by content, so a change that leaves the same refs in the same order
      // causes no restart.
      if (d.SelectionSets.at(ref).SelectionRefs != setRefs_[level]) {
        // A visitor changed the set while its child was walked: walk the
        // changed list from its start.
        restart = true;
        break;
      }
    }
  }
  setDepth_--;
  removeLastAncestor();
  if (RunLoop(visitors_.leaveSelectionSet, VisitorKind::LeaveSelectionSet, ref,
              NORQ_LEAVE(SelectionSet)) == LoopResult::Stop) {
    return;
  }
  decreaseDepth();
}

// Visits arguments, then directives, then the selection set. The record is looked up after the
// enter visitors have run, so children that they add or remove on entry are taken into account.
// Arguments have no flag test; an empty list simply yields no calls.
void Walker::walkField(int64_t ref) {
  Document& d = *document_;
  WalkNode(ast::NodeKindField, ref, true, visitors_.enterField, VisitorKind::EnterField,
           NORQ_ENTER(Field), visitors_.leaveField, VisitorKind::LeaveField, NORQ_LEAVE(Field),
           [&]() {
             if (!WalkEach([&]() -> const RefList& { return d.Fields.at(ref).Arguments.Refs; },
                           [&](int64_t r) { walkArgument(r); })) {
               return false;
             }
             if (d.Fields.at(ref).HasDirectives &&
                 !WalkEach([&]() -> const RefList& { return d.Fields[ref].Directives.Refs; },
                           [&](int64_t r) { walkDirective(r); })) {
               return false;
             }
             if (d.Fields.at(ref).HasSelections) walkSelectionSet(d.Fields[ref].SelectionSet);
             return !stop_;
           });
}

void Walker::walkDirective(int64_t ref) {
  Document& d = *document_;
  WalkNode(ast::NodeKindDirective, ref, true, visitors_.enterDirective, VisitorKind::EnterDirective,
           NORQ_ENTER(Directive), visitors_.leaveDirective, VisitorKind::LeaveDirective,
           NORQ_LEAVE(Directive), [&]() {
             if (!d.Directives.at(ref).HasArguments) return true;
             return WalkEach([&]() -> const RefList& { return d.Directives[ref].Arguments.Refs; },
                             [&](int64_t r) { walkArgument(r); });
           });
}

void Walker::walkArgument(int64_t ref) {
  WalkLeaf(ast::NodeKindArgument, ref, true, ref, visitors_.enterArgument,
           VisitorKind::EnterArgument, NORQ_ENTER(Argument), visitors_.leaveArgument,
           VisitorKind::LeaveArgument, NORQ_LEAVE(Argument));
}

// A spread is a leaf: the fragment it names is not followed. Its contents are visited once, when
// the fragment definition is reached as a root node, so fragments that spread each other cause no
// recursion.
void Walker::walkFragmentSpread(int64_t ref) {
  WalkLeaf(ast::NodeKindFragmentSpread, ref, true, ref, visitors_.enterFragmentSpread,
           VisitorKind::EnterFragmentSpread, NORQ_ENTER(FragmentSpread),
           visitors_.leaveFragmentSpread, VisitorKind::LeaveFragmentSpread,
           NORQ_LEAVE(FragmentSpread));
}

// Nests through walkSelectionSet as a field does, and WalkNode likewise restores selection_ before
// the leave visitors.
void Walker::walkInlineFragment(int64_t ref) {
  Document& d = *document_;
  WalkNode(
      ast::NodeKindInlineFragment, ref, true, visitors_.enterInlineFragment,
      VisitorKind::EnterInlineFragment, NORQ_ENTER(InlineFragment), visitors_.leaveInlineFragment,
      VisitorKind::LeaveInlineFragment, NORQ_LEAVE(InlineFragment), [&]() {
        if (d.InlineFragments.at(ref).HasDirectives &&
            !WalkEach([&]() -> const RefList& { return d.InlineFragments[ref].Directives.Refs; },
                      [&](int64_t r) { walkDirective(r); })) {
          return false;
        }
        if (d.InlineFragments.at(ref).HasSelections) {
          walkSelectionSet(d.InlineFragments[ref].SelectionSet);
        }
        return !stop_;
      });
}

// Unlike an operation, a fragment definition is recorded as the current node.
void Walker::walkFragmentDefinition(int64_t ref) {
  Document& d = *document_;
  WalkNode(ast::NodeKindFragmentDefinition, ref, true, visitors_.enterFragmentDefinition,
           VisitorKind::EnterFragmentDefinition, NORQ_ENTER(FragmentDefinition),
           visitors_.leaveFragmentDefinition, VisitorKind::LeaveFragmentDefinition,
           NORQ_LEAVE(FragmentDefinition), [&]() {
             if (d.FragmentDefinitions.at(ref).HasDirectives &&
                 !WalkEach(
                     [&]() -> const RefList& { return d.FragmentDefinitions[ref].Directives.Refs; },
                     [&](int64_t r) { walkDirective(r); })) {
               return false;
             }
             if (d.FragmentDefinitions.at(ref).HasSelections) {
               walkSelectionSet(d.FragmentDefinitions[ref].SelectionSet);
             }
             return !stop_;
           });
}

// Type-system kinds: each group of children only when its flag says it is
// present. Extensions embed their definition record, so both read alike.
#define NORQ_TYPE_NODE(K, LIST, CHILDREN)                                                     \
  void Walker::walk##K(int64_t ref) {                                                         \
    Document& d = *document_;                                                                 \
    WalkNode(ast::NodeKind##K, ref, true, visitors_.enter##K, VisitorKind::Enter##K,          \
             NORQ_ENTER(K), visitors_.leave##K, VisitorKind::Leave##K, NORQ_LEAVE(K), [&]() { \
               auto rec = [&]() -> auto& { return d.LIST.at(ref); };                          \
               CHILDREN return true;                                                          \
             });                                                                              \
  }

// The child macros expand inside the lambda of NORQ_TYPE_NODE: they need its rec, and their return
// false leaves that lambda to report a stop.
#define NORQ_DIRECTIVES \
  if (rec().HasDirectives && !NORQ_WALK_LIST(rec().Directives.Refs, walkDirective)) return false;
#define NORQ_FIELDS                                                      \
  if (rec().HasFieldDefinitions &&                                       \
      !NORQ_WALK_LIST(rec().FieldsDefinition.Refs, walkFieldDefinition)) \
    return false;
#define NORQ_MEMBERS                                                     \
  if (rec().HasUnionMemberTypes &&                                       \
      !NORQ_WALK_LIST(rec().UnionMemberTypes.Refs, walkUnionMemberType)) \
    return false;
#define NORQ_ENUM_VALUES                                                         \
  if (rec().HasEnumValuesDefinition &&                                           \
      !NORQ_WALK_LIST(rec().EnumValuesDefinition.Refs, walkEnumValueDefinition)) \
    return false;
#define NORQ_INPUT_FIELDS                                                          \
  if (rec().HasInputFieldsDefinition &&                                            \
      !NORQ_WALK_LIST(rec().InputFieldsDefinition.Refs, walkInputValueDefinition)) \
    return false;
// Used for both field and directive definitions, so the two record types must use the same member
// names.
#define NORQ_ARGUMENT_DEFINITIONS                                                \
  if (rec().HasArgumentsDefinitions &&                                           \
      !NORQ_WALK_LIST(rec().ArgumentsDefinition.Refs, walkInputValueDefinition)) \
    return false;

// The order of the macros in the last argument is the order of the visits: a field definition
// takes its arguments before its directives, the others take directives first. Nesting is bounded
// here, at most object or interface, field, input value, directive and argument, so no stack check
// is needed.
NORQ_TYPE_NODE(ObjectTypeDefinition, ObjectTypeDefinitions, NORQ_DIRECTIVES NORQ_FIELDS)
NORQ_TYPE_NODE(ObjectTypeExtension, ObjectTypeExtensions, NORQ_DIRECTIVES NORQ_FIELDS)
NORQ_TYPE_NODE(InterfaceTypeDefinition, InterfaceTypeDefinitions, NORQ_DIRECTIVES NORQ_FIELDS)
NORQ_TYPE_NODE(InterfaceTypeExtension, InterfaceTypeExtensions, NORQ_DIRECTIVES NORQ_FIELDS)
NORQ_TYPE_NODE(FieldDefinition, FieldDefinitions, NORQ_ARGUMENT_DEFINITIONS NORQ_DIRECTIVES)
NORQ_TYPE_NODE(InputValueDefinition, InputValueDefinitions, NORQ_DIRECTIVES)
NORQ_TYPE_NODE(ScalarTypeDefinition, ScalarTypeDefinitions, NORQ_DIRECTIVES)
NORQ_TYPE_NODE(ScalarTypeExtension, ScalarTypeExtensions, NORQ_DIRECTIVES)
NORQ_TYPE_NODE(UnionTypeDefinition, UnionTypeDefinitions, NORQ_DIRECTIVES NORQ_MEMBERS)
NORQ_TYPE_NODE(UnionTypeExtension, UnionTypeExtensions, NORQ_DIRECTIVES NORQ_MEMBERS)
NORQ_TYPE_NODE(EnumTypeDefinition, EnumTypeDefinitions, NORQ_DIRECTIVES NORQ_ENUM_VALUES)
NORQ_TYPE_NODE(EnumTypeExtension, EnumTypeExtensions, NORQ_DIRECTIVES NORQ_ENUM_VALUES)
NORQ_TYPE_NODE(EnumValueDefinition, EnumValueDefinitions, NORQ_DIRECTIVES)
NORQ_TYPE_NODE(InputObjectTypeDefinition, InputObjectTypeDefinitions,
               NORQ_DIRECTIVES NORQ_INPUT_FIELDS)
NORQ_TYPE_NODE(InputObjectTypeExtension, InputObjectTypeExtensions,
               NORQ_DIRECTIVES NORQ_INPUT_FIELDS)

void Walker::walkDirectiveDefinition(int64_t ref) {
  Document& d = *document_;
  WalkNode(ast::NodeKindDirectiveDefinition, ref, true, visitors_.enterDirectiveDefinition,
           VisitorKind::EnterDirectiveDefinition, NORQ_ENTER(DirectiveDefinition),
           visitors_.leaveDirectiveDefinition, VisitorKind::LeaveDirectiveDefinition,
           NORQ_LEAVE(DirectiveDefinition), [&]() {
             // Declared by hand because NORQ_ARGUMENT_DEFINITIONS expects a rec in scope. This
             // kind does not use NORQ_TYPE_NODE, since its locations are plain values and not refs
             // that WalkEach could step through.
             auto rec = [&]() -> auto& { return d.DirectiveDefinitions.at(ref); };
             NORQ_ARGUMENT_DEFINITIONS
             ast::DirectiveLocationIterable it = rec().DirectiveLocations.Iterable();
             while (it.Next()) {
               walkDirectiveLocation(it.Value());
               if (stop_) return false;
             }
             return true;
           });
}

void Walker::walkDirectiveLocation(ast::DirectiveLocation location) {
  // A location has no record of its own, so the filter is given ref 0 for each one and cannot tell
  // them apart by ref. The current node stays as it was.
  WalkLeaf(
      ast::NodeKindUnknown, 0, false, 0, visitors_.enterDirectiveLocation,
      VisitorKind::EnterDirectiveLocation,
      [&](EnterDirectiveLocationVisitor* v) { v->EnterDirectiveLocation(location); },
      visitors_.leaveDirectiveLocation, VisitorKind::LeaveDirectiveLocation,
      [&](LeaveDirectiveLocationVisitor* v) { v->LeaveDirectiveLocation(location); });
}

void Walker::walkUnionMemberType(int64_t ref) {
  WalkLeaf(ast::NodeKindUnionMemberType, ref, true, ref, visitors_.enterUnionMemberType,
           VisitorKind::EnterUnionMemberType, NORQ_ENTER(UnionMemberType),
           visitors_.leaveUnionMemberType, VisitorKind::LeaveUnionMemberType,
           NORQ_LEAVE(UnionMemberType));
}

// Root operation type definitions are the one list that records leave
// (a replace shortens it), so a schema may hold refs past its end: those
// stop the walk with an error instead of reading outside the list.
#define NORQ_ROOT_OPERATION_TYPES                                                                  \
  if (!WalkEach([&]() -> const RefList& { return rec().RootOperationTypeDefinitions.Refs; },       \
                [&](int64_t r) {                                                                   \
                  if (r < 0 || r >= static_cast<int64_t>(d.RootOperationTypeDefinitions.size())) { \
                    StopWithInternalErr(base::New("root operation type definition ref " +          \
                                                  std::to_string(r) + " is out of range"));        \
                    return;                                                                        \
                  }                                                                                \
                  walkRootOperationTypeDefinition(r);                                              \
                })) {                                                                              \
    return false;                                                                                  \
  }

// With three root operation type records, refs 0 to 2 are walked, while 3 or a negative ref
// reports the error and stops, which makes WalkEach return false.
NORQ_TYPE_NODE(SchemaDefinition, SchemaDefinitions, NORQ_DIRECTIVES NORQ_ROOT_OPERATION_TYPES)
NORQ_TYPE_NODE(SchemaExtension, SchemaExtensions, NORQ_DIRECTIVES NORQ_ROOT_OPERATION_TYPES)

void Walker::walkRootOperationTypeDefinition(int64_t ref) {
  // Passed with current false, so visitors get the ref as their argument while the current node is
  // left unchanged.
  WalkLeaf(ast::NodeKindUnknown, ref, false, ref, visitors_.enterRootOperationTypeDefinition,
           VisitorKind::EnterRootOperationTypeDefinition, NORQ_ENTER(RootOperationTypeDefinition),
           visitors_.leaveRootOperationTypeDefinition,
           VisitorKind::LeaveRootOperationTypeDefinition, NORQ_LEAVE(RootOperationTypeDefinition));
}

#undef NORQ_ROOT_OPERATION_TYPES
#undef NORQ_ARGUMENT_DEFINITIONS
#undef NORQ_INPUT_FIELDS
#undef NORQ_ENUM_VALUES
#undef NORQ_MEMBERS
#undef NORQ_FIELDS
#undef NORQ_DIRECTIVES
#undef NORQ_TYPE_NODE
#undef NORQ_WALK_LIST
#undef NORQ_ENTER
#undef NORQ_LEAVE

}  // namespace norq::astvisitor
