// Registration of visitors in the walker's 62 lists. A null visitor is
// not entered: the walk calls through every entry without a test.
#include "astvisitor/walker.h"

namespace norq::astvisitor {

// Fills and empties the lists of visitor pointers the walk calls through, one enter list and one
// leave list per node kind. A single-phase registration adds to one list, a combined one adds the
// same object to both lists of its kind, and three wider ones call the combined ones for whole
// groups of kinds. Only pointers are stored, so the caller keeps ownership and a visitor must stay
// alive as long as a walk may use it. Entries are appended in the order of registration with no
// check for duplicates, so registering an object twice gives it two entries.
void Walker::RegisterEnterOperationVisitor(EnterOperationDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterOperation.push_back(visitor);
}

// Takes the leave interface alone, so a visitor that acts on the way out need not implement the
// enter call.
void Walker::RegisterLeaveOperationVisitor(LeaveOperationDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveOperation.push_back(visitor);
}

// The null test comes once, ahead of both pushes, so a null reaches neither list. The pushes
// convert the one object to its enter base and its leave base, which is why the argument must
// implement both.
void Walker::RegisterOperationDefinitionVisitor(OperationDefinitionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterOperation.push_back(visitor);
  visitors_.leaveOperation.push_back(visitor);
}

// Leaves leaveSelectionSet untouched: a visitor that sets something up on enter and must undo it
// on leave needs the combined registration instead.
void Walker::RegisterEnterSelectionSetVisitor(EnterSelectionSetVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterSelectionSet.push_back(visitor);
}

void Walker::RegisterLeaveSelectionSetVisitor(LeaveSelectionSetVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveSelectionSet.push_back(visitor);
}

// Positions in the two lists need not match: after an enter-only registration of A and then this
// call with B, the enter list holds A, B and the leave list holds B alone.
void Walker::RegisterSelectionSetVisitor(SelectionSetVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterSelectionSet.push_back(visitor);
  visitors_.leaveSelectionSet.push_back(visitor);
}

// An object entered here gets the field reference and nothing more; for the schema side it can ask
// FieldDefinition on the walker it was registered with.
void Walker::RegisterEnterFieldVisitor(EnterFieldVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterField.push_back(visitor);
}

void Walker::RegisterLeaveFieldVisitor(LeaveFieldVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveField.push_back(visitor);
}

// Do not add the single-phase form for the same object on top of this one: enterField would then
// hold it twice and leaveField once, and a visitor that counts depth by its calls would drift by
// one for each field.
void Walker::RegisterFieldVisitor(FieldVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterField.push_back(visitor);
  visitors_.leaveField.push_back(visitor);
}

// An argument visitor can find the schema's definition of the argument through
// ArgumentInputValueDefinition, which answers when the innermost ancestor is a field or a
// directive.
void Walker::RegisterEnterArgumentVisitor(EnterArgumentVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterArgument.push_back(visitor);
}

void Walker::RegisterLeaveArgumentVisitor(LeaveArgumentVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveArgument.push_back(visitor);
}

// One pair of lists serves the arguments of fields and of directives alike, so a visitor that
// cares about the difference has to look at Ancestor.
void Walker::RegisterArgumentVisitor(ArgumentVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterArgument.push_back(visitor);
  visitors_.leaveArgument.push_back(visitor);
}

// The list holds visitors for the place where a fragment is used, not for the fragment's body.
void Walker::RegisterEnterFragmentSpreadVisitor(EnterFragmentSpreadVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterFragmentSpread.push_back(visitor);
}

void Walker::RegisterLeaveFragmentSpreadVisitor(LeaveFragmentSpreadVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveFragmentSpread.push_back(visitor);
}

// Spreads and fragment definitions are separate kinds. A visitor that has to match one with the
// other must be registered for both, or through RegisterExecutableVisitor, which covers the two.
void Walker::RegisterFragmentSpreadVisitor(FragmentSpreadVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterFragmentSpread.push_back(visitor);
  visitors_.leaveFragmentSpread.push_back(visitor);
}

void Walker::RegisterEnterInlineFragmentVisitor(EnterInlineFragmentVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterInlineFragment.push_back(visitor);
}

void Walker::RegisterLeaveInlineFragmentVisitor(LeaveInlineFragmentVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveInlineFragment.push_back(visitor);
}

// Inline fragments with and without a type condition share these lists. The difference matters to
// a visitor that reads the type in scope, because only the first sort changes it.
void Walker::RegisterInlineFragmentVisitor(InlineFragmentVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterInlineFragment.push_back(visitor);
  visitors_.leaveInlineFragment.push_back(visitor);
}

void Walker::RegisterEnterFragmentDefinitionVisitor(EnterFragmentDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterFragmentDefinition.push_back(visitor);
}

void Walker::RegisterLeaveFragmentDefinitionVisitor(LeaveFragmentDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveFragmentDefinition.push_back(visitor);
}

// Errors raised from inside a fragment definition carry a path that begins with the fragment's
// type name, since appendAncestor puts that first and no operation is open there.
void Walker::RegisterFragmentDefinitionVisitor(FragmentDefinitionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterFragmentDefinition.push_back(visitor);
  visitors_.leaveFragmentDefinition.push_back(visitor);
}

// Suits set-up work that belongs to the document as a whole and not to one operation or type in
// it.
void Walker::RegisterEnterDocumentVisitor(EnterDocumentVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterDocument.push_back(visitor);
}

void Walker::RegisterLeaveDocumentVisitor(LeaveDocumentVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveDocument.push_back(visitor);
}

// The document pair is in neither the executable nor the type-system group; among the wider
// registrations only RegisterAllNodesVisitor includes it. A visitor registered for one of those
// groups that also wants the document has to be entered here as well.
void Walker::RegisterDocumentVisitor(DocumentVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterDocument.push_back(visitor);
  visitors_.leaveDocument.push_back(visitor);
}

void Walker::RegisterEnterVariableDefinitionVisitor(EnterVariableDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterVariableDefinition.push_back(visitor);
}

void Walker::RegisterLeaveVariableDefinitionVisitor(LeaveVariableDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveVariableDefinition.push_back(visitor);
}

// Variable definitions belong to the executable group, so a visitor already registered through
// RegisterExecutableVisitor would be entered a second time by this call.
void Walker::RegisterVariableDefinitionVisitor(VariableDefinitionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterVariableDefinition.push_back(visitor);
  visitors_.leaveVariableDefinition.push_back(visitor);
}

// Concerns a directive applied to a node; the declaration of a directive in a schema has lists of
// its own, filled by RegisterDirectiveDefinitionVisitor.
void Walker::RegisterEnterDirectiveVisitor(EnterDirectiveVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterDirective.push_back(visitor);
}

void Walker::RegisterLeaveDirectiveVisitor(LeaveDirectiveVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveDirective.push_back(visitor);
}

// Applied directives and their arguments are part of the executable group alone. A visitor
// registered through RegisterTypeSystemVisitor gets no entry in these lists and has to be added
// here if it wants them.
void Walker::RegisterDirectiveVisitor(DirectiveVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterDirective.push_back(visitor);
  visitors_.leaveDirective.push_back(visitor);
}

void Walker::RegisterEnterObjectTypeDefinitionVisitor(EnterObjectTypeDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterObjectTypeDefinition.push_back(visitor);
}

void Walker::RegisterLeaveObjectTypeDefinitionVisitor(LeaveObjectTypeDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveObjectTypeDefinition.push_back(visitor);
}

// Definitions and extensions of object types are distinct kinds with distinct lists. A visitor
// that gathers the fields of a type from both places needs RegisterObjectTypeExtensionVisitor too.
void Walker::RegisterObjectTypeDefinitionVisitor(ObjectTypeDefinitionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterObjectTypeDefinition.push_back(visitor);
  visitors_.leaveObjectTypeDefinition.push_back(visitor);
}

// There is one list for field definitions whatever type declares them; the owner is not part of
// the registration.
void Walker::RegisterEnterFieldDefinitionVisitor(EnterFieldDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterFieldDefinition.push_back(visitor);
}

void Walker::RegisterLeaveFieldDefinitionVisitor(LeaveFieldDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveFieldDefinition.push_back(visitor);
}

// A visitor that treats the fields of objects and of interfaces differently can tell them apart by
// the walker's EnclosingTypeDefinition, which appendAncestor sets for both kinds of definition.
void Walker::RegisterFieldDefinitionVisitor(FieldDefinitionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterFieldDefinition.push_back(visitor);
  visitors_.leaveFieldDefinition.push_back(visitor);
}

void Walker::RegisterEnterInputValueDefinitionVisitor(EnterInputValueDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterInputValueDefinition.push_back(visitor);
}

void Walker::RegisterLeaveInputValueDefinitionVisitor(LeaveInputValueDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveInputValueDefinition.push_back(visitor);
}

// In GraphQL the arguments of a field definition, the arguments of a directive definition and the
// fields of an input object are all input value definitions. They share this pair of lists, so the
// visitor must work out from the ancestors which of them it has.
void Walker::RegisterInputValueDefinitionVisitor(InputValueDefinitionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterInputValueDefinition.push_back(visitor);
  visitors_.leaveInputValueDefinition.push_back(visitor);
}

void Walker::RegisterEnterInterfaceTypeDefinitionVisitor(
    EnterInterfaceTypeDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterInterfaceTypeDefinition.push_back(visitor);
}

void Walker::RegisterLeaveInterfaceTypeDefinitionVisitor(
    LeaveInterfaceTypeDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveInterfaceTypeDefinition.push_back(visitor);
}

// Being registered for object types brings no interface calls: a check that applies to both needs
// both registrations, with the same object if its state is to be shared.
void Walker::RegisterInterfaceTypeDefinitionVisitor(InterfaceTypeDefinitionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterInterfaceTypeDefinition.push_back(visitor);
  visitors_.leaveInterfaceTypeDefinition.push_back(visitor);
}

// An extension does not set the type in scope as a definition does: appendAncestor has cases for
// object, interface and union definitions and none for their extensions. A visitor entered here
// should not count on EnclosingTypeDefinition to name the extended type.
void Walker::RegisterEnterInterfaceTypeExtensionVisitor(
    EnterInterfaceTypeExtensionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterInterfaceTypeExtension.push_back(visitor);
}

void Walker::RegisterLeaveInterfaceTypeExtensionVisitor(
    LeaveInterfaceTypeExtensionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveInterfaceTypeExtension.push_back(visitor);
}

void Walker::RegisterInterfaceTypeExtensionVisitor(InterfaceTypeExtensionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterInterfaceTypeExtension.push_back(visitor);
  visitors_.leaveInterfaceTypeExtension.push_back(visitor);
}

void Walker::RegisterEnterObjectTypeExtensionVisitor(EnterObjectTypeExtensionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterObjectTypeExtension.push_back(visitor);
}

void Walker::RegisterLeaveObjectTypeExtensionVisitor(LeaveObjectTypeExtensionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveObjectTypeExtension.push_back(visitor);
}

// Fills the extension lists alone; the definition that is extended is announced through the
// separate object type lists.
void Walker::RegisterObjectTypeExtensionVisitor(ObjectTypeExtensionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterObjectTypeExtension.push_back(visitor);
  visitors_.leaveObjectTypeExtension.push_back(visitor);
}

void Walker::RegisterEnterScalarTypeDefinitionVisitor(EnterScalarTypeDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterScalarTypeDefinition.push_back(visitor);
}

void Walker::RegisterLeaveScalarTypeDefinitionVisitor(LeaveScalarTypeDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveScalarTypeDefinition.push_back(visitor);
}

// Scalars add nothing to Path or to the type in scope, so a visitor registered here has to work
// from the reference it is given.
void Walker::RegisterScalarTypeDefinitionVisitor(ScalarTypeDefinitionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterScalarTypeDefinition.push_back(visitor);
  visitors_.leaveScalarTypeDefinition.push_back(visitor);
}

void Walker::RegisterEnterScalarTypeExtensionVisitor(EnterScalarTypeExtensionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterScalarTypeExtension.push_back(visitor);
}

void Walker::RegisterLeaveScalarTypeExtensionVisitor(LeaveScalarTypeExtensionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveScalarTypeExtension.push_back(visitor);
}

// Kept apart from the scalar definitions, so a visitor can react to extensions without having to
// filter out the definitions.
void Walker::RegisterScalarTypeExtensionVisitor(ScalarTypeExtensionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterScalarTypeExtension.push_back(visitor);
  visitors_.leaveScalarTypeExtension.push_back(visitor);
}

void Walker::RegisterEnterUnionTypeDefinitionVisitor(EnterUnionTypeDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterUnionTypeDefinition.push_back(visitor);
}

void Walker::RegisterLeaveUnionTypeDefinitionVisitor(LeaveUnionTypeDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveUnionTypeDefinition.push_back(visitor);
}

// A union definition becomes the type in scope when it is appended, just as object and interface
// definitions do, and goes out of scope when it is removed.
void Walker::RegisterUnionTypeDefinitionVisitor(UnionTypeDefinitionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterUnionTypeDefinition.push_back(visitor);
  visitors_.leaveUnionTypeDefinition.push_back(visitor);
}

void Walker::RegisterEnterUnionTypeExtensionVisitor(EnterUnionTypeExtensionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterUnionTypeExtension.push_back(visitor);
}

void Walker::RegisterLeaveUnionTypeExtensionVisitor(LeaveUnionTypeExtensionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveUnionTypeExtension.push_back(visitor);
}

// For the union as extended; its added members are a kind of their own and need
// RegisterUnionMemberTypeVisitor.
void Walker::RegisterUnionTypeExtensionVisitor(UnionTypeExtensionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterUnionTypeExtension.push_back(visitor);
  visitors_.leaveUnionTypeExtension.push_back(visitor);
}

void Walker::RegisterEnterUnionMemberTypeVisitor(EnterUnionMemberTypeVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterUnionMemberType.push_back(visitor);
}

void Walker::RegisterLeaveUnionMemberTypeVisitor(LeaveUnionMemberTypeVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveUnionMemberType.push_back(visitor);
}

// The lists do not separate the members named in a definition from those named in an extension.
// The kind of the enclosing ancestor is what tells the visitor which it is.
void Walker::RegisterUnionMemberTypeVisitor(UnionMemberTypeVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterUnionMemberType.push_back(visitor);
  visitors_.leaveUnionMemberType.push_back(visitor);
}

void Walker::RegisterEnterEnumTypeDefinitionVisitor(EnterEnumTypeDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterEnumTypeDefinition.push_back(visitor);
}

void Walker::RegisterLeaveEnumTypeDefinitionVisitor(LeaveEnumTypeDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveEnumTypeDefinition.push_back(visitor);
}

// Registers for the enum as a whole. The values in it are not covered; they go through
// RegisterEnumValueDefinitionVisitor.
void Walker::RegisterEnumTypeDefinitionVisitor(EnumTypeDefinitionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterEnumTypeDefinition.push_back(visitor);
  visitors_.leaveEnumTypeDefinition.push_back(visitor);
}

void Walker::RegisterEnterEnumTypeExtensionVisitor(EnterEnumTypeExtensionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterEnumTypeExtension.push_back(visitor);
}

void Walker::RegisterLeaveEnumTypeExtensionVisitor(LeaveEnumTypeExtensionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveEnumTypeExtension.push_back(visitor);
}

// A visitor that must see the complete set of values of an enum needs this next to the definition
// lists, since an extension can add values.
void Walker::RegisterEnumTypeExtensionVisitor(EnumTypeExtensionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterEnumTypeExtension.push_back(visitor);
  visitors_.leaveEnumTypeExtension.push_back(visitor);
}

void Walker::RegisterEnterEnumValueDefinitionVisitor(EnterEnumValueDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterEnumValueDefinition.push_back(visitor);
}

void Walker::RegisterLeaveEnumValueDefinitionVisitor(LeaveEnumValueDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveEnumValueDefinition.push_back(visitor);
}

// One pair of lists takes the values of all enums, so a visitor that checks for repeated names has
// to start afresh for each enum, for instance by being registered for the enum kinds too.
void Walker::RegisterEnumValueDefinitionVisitor(EnumValueDefinitionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterEnumValueDefinition.push_back(visitor);
  visitors_.leaveEnumValueDefinition.push_back(visitor);
}

void Walker::RegisterEnterInputObjectTypeDefinitionVisitor(
    EnterInputObjectTypeDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterInputObjectTypeDefinition.push_back(visitor);
}

void Walker::RegisterLeaveInputObjectTypeDefinitionVisitor(
    LeaveInputObjectTypeDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveInputObjectTypeDefinition.push_back(visitor);
}

// The fields of an input object are input value definitions and not field definitions, so a
// visitor that wants them goes with RegisterInputValueDefinitionVisitor and not with
// RegisterFieldDefinitionVisitor.
void Walker::RegisterInputObjectTypeDefinitionVisitor(InputObjectTypeDefinitionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterInputObjectTypeDefinition.push_back(visitor);
  visitors_.leaveInputObjectTypeDefinition.push_back(visitor);
}

void Walker::RegisterEnterInputObjectTypeExtensionVisitor(
    EnterInputObjectTypeExtensionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterInputObjectTypeExtension.push_back(visitor);
}

void Walker::RegisterLeaveInputObjectTypeExtensionVisitor(
    LeaveInputObjectTypeExtensionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveInputObjectTypeExtension.push_back(visitor);
}

// As with the other extensible kinds, an object registered for the definition alone has no entry
// here.
void Walker::RegisterInputObjectTypeExtensionVisitor(InputObjectTypeExtensionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterInputObjectTypeExtension.push_back(visitor);
  visitors_.leaveInputObjectTypeExtension.push_back(visitor);
}

void Walker::RegisterEnterDirectiveDefinitionVisitor(EnterDirectiveDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterDirectiveDefinition.push_back(visitor);
}

void Walker::RegisterLeaveDirectiveDefinitionVisitor(LeaveDirectiveDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveDirectiveDefinition.push_back(visitor);
}

// These are the lists for declarations of directives. Mixing them up with enterDirective and
// leaveDirective, which are for uses, compiles only if the visitor implements both interfaces, so
// check this first when calls are missing.
void Walker::RegisterDirectiveDefinitionVisitor(DirectiveDefinitionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterDirectiveDefinition.push_back(visitor);
  visitors_.leaveDirectiveDefinition.push_back(visitor);
}

void Walker::RegisterEnterDirectiveLocationVisitor(EnterDirectiveLocationVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterDirectiveLocation.push_back(visitor);
}

void Walker::RegisterLeaveDirectiveLocationVisitor(LeaveDirectiveLocationVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveDirectiveLocation.push_back(visitor);
}

// Locations are the places a directive definition says it may be used, such as FIELD or OBJECT,
// and form a kind separate from the definition itself.
void Walker::RegisterDirectiveLocationVisitor(DirectiveLocationVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterDirectiveLocation.push_back(visitor);
  visitors_.leaveDirectiveLocation.push_back(visitor);
}

void Walker::RegisterEnterSchemaDefinitionVisitor(EnterSchemaDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterSchemaDefinition.push_back(visitor);
}

void Walker::RegisterLeaveSchemaDefinitionVisitor(LeaveSchemaDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveSchemaDefinition.push_back(visitor);
}

// For the schema block; the lines in it that name the query, mutation and subscription types are
// registered for separately, with RegisterRootOperationTypeDefinitionVisitor.
void Walker::RegisterSchemaDefinitionVisitor(SchemaDefinitionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterSchemaDefinition.push_back(visitor);
  visitors_.leaveSchemaDefinition.push_back(visitor);
}

void Walker::RegisterEnterSchemaExtensionVisitor(EnterSchemaExtensionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterSchemaExtension.push_back(visitor);
}

void Walker::RegisterLeaveSchemaExtensionVisitor(LeaveSchemaExtensionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveSchemaExtension.push_back(visitor);
}

// A root type can also be added in a schema extension, so a visitor that follows only schema
// definitions may miss one.
void Walker::RegisterSchemaExtensionVisitor(SchemaExtensionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterSchemaExtension.push_back(visitor);
  visitors_.leaveSchemaExtension.push_back(visitor);
}

void Walker::RegisterEnterRootOperationTypeDefinitionVisitor(
    EnterRootOperationTypeDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.enterRootOperationTypeDefinition.push_back(visitor);
}

void Walker::RegisterLeaveRootOperationTypeDefinitionVisitor(
    LeaveRootOperationTypeDefinitionVisitor* visitor) {
  if (visitor != nullptr) visitors_.leaveRootOperationTypeDefinition.push_back(visitor);
}

// The last of the 31 kinds. Adding another means a pair of lists in Visitors, three registrations
// like these, a call in one of the wider registrations below and two lines in Clear.
void Walker::RegisterRootOperationTypeDefinitionVisitor(
    RootOperationTypeDefinitionVisitor* visitor) {
  if (visitor == nullptr) return;
  visitors_.enterRootOperationTypeDefinition.push_back(visitor);
  visitors_.leaveRootOperationTypeDefinition.push_back(visitor);
}

// Enters the object in 18 lists, two for each of nine kinds. There is no null test here because a
// null pointer stays null when converted to a base, and each callee drops it. The order of the
// calls has no effect, as no two of them touch the same list.
void Walker::RegisterExecutableVisitor(ExecutableVisitor* visitor) {
  RegisterOperationDefinitionVisitor(visitor);

  RegisterSelectionSetVisitor(visitor);

  RegisterFieldVisitor(visitor);

  RegisterArgumentVisitor(visitor);

  RegisterFragmentSpreadVisitor(visitor);

  RegisterInlineFragmentVisitor(visitor);

  RegisterFragmentDefinitionVisitor(visitor);

  RegisterVariableDefinitionVisitor(visitor);

  RegisterDirectiveVisitor(visitor);
}

// The counterpart for schemas: 21 kinds and so 42 lists, again with null left to the callees. It
// shares no kind with the executable group, so an object registered through both still has one
// entry per list.
void Walker::RegisterTypeSystemVisitor(TypeSystemVisitor* visitor) {
  RegisterObjectTypeDefinitionVisitor(visitor);

  RegisterObjectTypeExtensionVisitor(visitor);

  // Field and input value definitions are entered once here, although several kinds of type
  // contain them.
  RegisterFieldDefinitionVisitor(visitor);

  RegisterInputValueDefinitionVisitor(visitor);

  RegisterInterfaceTypeDefinitionVisitor(visitor);

  RegisterInterfaceTypeExtensionVisitor(visitor);

  RegisterScalarTypeDefinitionVisitor(visitor);

  RegisterScalarTypeExtensionVisitor(visitor);

  RegisterUnionTypeDefinitionVisitor(visitor);

  RegisterUnionTypeExtensionVisitor(visitor);

  RegisterUnionMemberTypeVisitor(visitor);

  RegisterEnumTypeDefinitionVisitor(visitor);

  RegisterEnumTypeExtensionVisitor(visitor);

  RegisterEnumValueDefinitionVisitor(visitor);

  RegisterInputObjectTypeDefinitionVisitor(visitor);

  RegisterInputObjectTypeExtensionVisitor(visitor);

  RegisterDirectiveDefinitionVisitor(visitor);

  RegisterDirectiveLocationVisitor(visitor);

  RegisterSchemaDefinitionVisitor(visitor);

  RegisterSchemaExtensionVisitor(visitor);

  RegisterRootOperationTypeDefinitionVisitor(visitor);
}

// Reaches every list exactly once: 2 for the document, 18 executable and 42 type-system make the
// 62. Combining it with another registration of the same object would therefore always produce a
// duplicate entry.
void Walker::RegisterAllNodesVisitor(AllNodesVisitor* visitor) {
  RegisterDocumentVisitor(visitor);
  RegisterExecutableVisitor(visitor);
  RegisterTypeSystemVisitor(visitor);
}

// Has to name every list. One left out would keep its pointers after ResetVisitors, and a later
// walk would call a visitor that may be gone by then.
void Visitors::Clear() {
  enterOperation.clear();

  leaveOperation.clear();

  enterSelectionSet.clear();

  leaveSelectionSet.clear();

  enterField.clear();

  leaveField.clear();

  enterArgument.clear();

  leaveArgument.clear();

  enterFragmentSpread.clear();

  leaveFragmentSpread.clear();

  enterInlineFragment.clear();

  leaveInlineFragment.clear();

  enterFragmentDefinition.clear();

  leaveFragmentDefinition.clear();

  enterDocument.clear();

  leaveDocument.clear();

  enterVariableDefinition.clear();

  leaveVariableDefinition.clear();

  enterDirective.clear();

  leaveDirective.clear();

  // From here to the end come the 42 lists that RegisterTypeSystemVisitor fills; the 20 above are
  // the executable ones and the document pair.
  enterObjectTypeDefinition.clear();

  leaveObjectTypeDefinition.clear();

  enterFieldDefinition.clear();

  leaveFieldDefinition.clear();

  enterInputValueDefinition.clear();

  leaveInputValueDefinition.clear();

  enterInterfaceTypeDefinition.clear();

  leaveInterfaceTypeDefinition.clear();

  enterInterfaceTypeExtension.clear();

  leaveInterfaceTypeExtension.clear();

  enterObjectTypeExtension.clear();

  leaveObjectTypeExtension.clear();

  enterScalarTypeDefinition.clear();

  leaveScalarTypeDefinition.clear();

  enterScalarTypeExtension.clear();

  leaveScalarTypeExtension.clear();

  enterUnionTypeDefinition.clear();

  leaveUnionTypeDefinition.clear();

  enterUnionTypeExtension.clear();

  leaveUnionTypeExtension.clear();

  enterUnionMemberType.clear();

  leaveUnionMemberType.clear();

  enterEnumTypeDefinition.clear();

  leaveEnumTypeDefinition.clear();

  enterEnumTypeExtension.clear();

  leaveEnumTypeExtension.clear();

  enterEnumValueDefinition.clear();

  leaveEnumValueDefinition.clear();

  enterInputObjectTypeDefinition.clear();

  leaveInputObjectTypeDefinition.clear();

  enterInputObjectTypeExtension.clear();

  leaveInputObjectTypeExtension.clear();

  enterDirectiveDefinition.clear();

  leaveDirectiveDefinition.clear();

  enterDirectiveLocation.clear();

  leaveDirectiveLocation.clear();

  enterSchemaDefinition.clear();

  leaveSchemaDefinition.clear();

  enterSchemaExtension.clear();

  leaveSchemaExtension.clear();

  enterRootOperationTypeDefinition.clear();

  leaveRootOperationTypeDefinition.clear();
}

// Makes the walker ready for another set of visitors. The visitor objects are not destroyed, as
// the walker does not own them, and the walk's own state, such as Path, Ancestors and Report, is
// left as it is.
void Walker::ResetVisitors() {
  visitors_.Clear();
  // deferred_ is a member of the walker and not of Visitors, so Clear does not reach it.
  deferred_.clear();
}

}  // namespace norq::astvisitor
