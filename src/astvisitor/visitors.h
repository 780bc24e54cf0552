// The visitor interfaces of the walker: an enter and a leave interface for
// each of the 31 node kinds with callbacks, a combined interface per kind,
// and the wide ExecutableVisitor, TypeSystemVisitor and AllNodesVisitor;
// the VisitorKind numbers that name the 62 callback lists; and
// VisitorFilter, through which a caller suppresses single calls.
//
// A visitor is referred to, never owned: it must outlive every walk of a
// walker it is registered with.
//
// Thread-safety: visitors are called on the walking thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ast/directive_location.h"
#include "ast/document.h"

namespace norq::astvisitor {

// Numbers the callbacks in pairs, enter odd and leave even, in the same order as the lists of
// Visitors, so a list's position counted from 0 is its number minus one: EnterField is 5 and
// enterField is at position 4. A visitor implements narrow interfaces, and a pointer to it goes
// into one list for each; VisitorFilter then receives the number, the ref and the object. A new
// node kind needs two numbers, two interfaces, a combined one, a base in a wide interface and two
// lists, and makes concrete AllNodesVisitor classes abstract until they override its callbacks.
enum class VisitorKind : int64_t {
  // Counting starts at 1, so a value-initialised VisitorKind, which is 0, equals none of the
  // enumerators. The two operation entries leave out the word Definition that their interfaces
  // carry.
  EnterOperation = 1,
  LeaveOperation = 2,
  EnterSelectionSet = 3,
  LeaveSelectionSet = 4,
  EnterField = 5,
  LeaveField = 6,
  EnterArgument = 7,
  LeaveArgument = 8,
  EnterFragmentSpread = 9,
  LeaveFragmentSpread = 10,
  EnterInlineFragment = 11,
  LeaveInlineFragment = 12,
  EnterFragmentDefinition = 13,
  LeaveFragmentDefinition = 14,
  // The document pair sits in the middle of the executable kinds, so a range test on the numbers
  // does not separate executable from type system callbacks.
  EnterDocument = 15,
  LeaveDocument = 16,
  EnterVariableDefinition = 17,
  LeaveVariableDefinition = 18,
  // Directive here means a directive that is applied somewhere; its definition has the separate
  // numbers 53 and 54.
  EnterDirective = 19,
  LeaveDirective = 20,
  EnterObjectTypeDefinition = 21,
  LeaveObjectTypeDefinition = 22,
  EnterFieldDefinition = 23,
  LeaveFieldDefinition = 24,
  EnterInputValueDefinition = 25,
  LeaveInputValueDefinition = 26,
  EnterInterfaceTypeDefinition = 27,
  LeaveInterfaceTypeDefinition = 28,
  EnterInterfaceTypeExtension = 29,
  LeaveInterfaceTypeExtension = 30,
  EnterObjectTypeExtension = 31,
  LeaveObjectTypeExtension = 32,
  EnterScalarTypeDefinition = 33,
  LeaveScalarTypeDefinition = 34,
  EnterScalarTypeExtension = 35,
  LeaveScalarTypeExtension = 36,
  EnterUnionTypeDefinition = 37,
  LeaveUnionTypeDefinition = 38,
  EnterUnionTypeExtension = 39,
  LeaveUnionTypeExtension = 40,
  EnterUnionMemberType = 41,
  LeaveUnionMemberType = 42,
  EnterEnumTypeDefinition = 43,
  LeaveEnumTypeDefinition = 44,
  EnterEnumTypeExtension = 45,
  LeaveEnumTypeExtension = 46,
  EnterEnumValueDefinition = 47,
  LeaveEnumValueDefinition = 48,
  EnterInputObjectTypeDefinition = 49,
  LeaveInputObjectTypeDefinition = 50,
  EnterInputObjectTypeExtension = 51,
  LeaveInputObjectTypeExtension = 52,
  EnterDirectiveDefinition = 53,
  LeaveDirectiveDefinition = 54,
  EnterDirectiveLocation = 55,
  LeaveDirectiveLocation = 56,
  EnterSchemaDefinition = 57,
  LeaveSchemaDefinition = 58,
  EnterSchemaExtension = 59,
  LeaveSchemaExtension = 60,
  EnterRootOperationTypeDefinition = 61,
  LeaveRootOperationTypeDefinition = 62,
};

// Enter and leave are separate interfaces so that a visitor can implement one without an empty
// body for the other. The remaining kinds repeat this pattern.
class EnterOperationDefinitionVisitor {
 public:
  // The virtual destructor lets an owner delete a visitor through this interface. The visitor
  // lists themselves hold plain pointers and delete nothing.
  virtual ~EnterOperationDefinitionVisitor() = default;
  // The ref is an index that means something only together with the node kind and the document it
  // came from. An implementation therefore needs its own access to that document, as LogVisitor
  // has through its doc_ pointer.
  virtual void EnterOperationDefinition(int64_t ref) = 0;
};

class LeaveOperationDefinitionVisitor {
 public:
  virtual ~LeaveOperationDefinitionVisitor() = default;
  virtual void LeaveOperationDefinition(int64_t ref) = 0;
};

// Adds no members; it just joins the two halves. A concrete class has to override both callbacks,
// and its object can be converted to either interface and so be placed in both lists.
class OperationDefinitionVisitor : public EnterOperationDefinitionVisitor,
                                   public LeaveOperationDefinitionVisitor {};

// A selection set has no name, so the ref is all there is to tell one from another. Refs follow
// the order of creation, which for the test builder means that inner sets have lower numbers than
// the sets around them.
class EnterSelectionSetVisitor {
 public:
  virtual ~EnterSelectionSetVisitor() = default;
  virtual void EnterSelectionSet(int64_t ref) = 0;
};

class LeaveSelectionSetVisitor {
 public:
  virtual ~LeaveSelectionSetVisitor() = default;
  virtual void LeaveSelectionSet(int64_t ref) = 0;
};

class SelectionSetVisitor : public EnterSelectionSetVisitor, public LeaveSelectionSetVisitor {};

// Concerns a field selected in an operation or fragment, as opposed to a field declared by a type.
// The two have separate refs, so field 3 and field definition 3 are unrelated.
class EnterFieldVisitor {
 public:
  virtual ~EnterFieldVisitor() = default;
  virtual void EnterField(int64_t ref) = 0;
};

class LeaveFieldVisitor {
 public:
  virtual ~LeaveFieldVisitor() = default;
  virtual void LeaveField(int64_t ref) = 0;
};

class FieldVisitor : public EnterFieldVisitor, public LeaveFieldVisitor {};

// Arguments of fields and of directives share this callback: the test operation creates both
// user(id: $id) and @include(if: true) from argument refs. The ref alone does not tell which kind
// of owner it has.
class EnterArgumentVisitor {
 public:
  virtual ~EnterArgumentVisitor() = default;
  virtual void EnterArgument(int64_t ref) = 0;
};

class LeaveArgumentVisitor {
 public:
  virtual ~LeaveArgumentVisitor() = default;
  virtual void LeaveArgument(int64_t ref) = 0;
};

class ArgumentVisitor : public EnterArgumentVisitor, public LeaveArgumentVisitor {};

// The ref is that of the spread and not of the fragment it names. To reach the definition an
// implementation has to look it up by the spread's name, and two spreads of one fragment have
// different refs.
class EnterFragmentSpreadVisitor {
 public:
  virtual ~EnterFragmentSpreadVisitor() = default;
  virtual void EnterFragmentSpread(int64_t ref) = 0;
};

class LeaveFragmentSpreadVisitor {
 public:
  virtual ~LeaveFragmentSpreadVisitor() = default;
  virtual void LeaveFragmentSpread(int64_t ref) = 0;
};

class FragmentSpreadVisitor : public EnterFragmentSpreadVisitor,
                              public LeaveFragmentSpreadVisitor {};

// The type condition is optional. The test builder stores -1 as its type ref for the bare form, so
// an implementation must check before using it as a type.
class EnterInlineFragmentVisitor {
 public:
  virtual ~EnterInlineFragmentVisitor() = default;
  virtual void EnterInlineFragment(int64_t ref) = 0;
};

class LeaveInlineFragmentVisitor {
 public:
  virtual ~LeaveInlineFragmentVisitor() = default;
  virtual void LeaveInlineFragment(int64_t ref) = 0;
};

class InlineFragmentVisitor : public EnterInlineFragmentVisitor,
                              public LeaveInlineFragmentVisitor {};

// A fragment definition stands beside the operations as a root node. It is a different callback
// from the spread that uses it.
class EnterFragmentDefinitionVisitor {
 public:
  virtual ~EnterFragmentDefinitionVisitor() = default;
  virtual void EnterFragmentDefinition(int64_t ref) = 0;
};

class LeaveFragmentDefinitionVisitor {
 public:
  virtual ~LeaveFragmentDefinitionVisitor() = default;
  virtual void LeaveFragmentDefinition(int64_t ref) = 0;
};

class FragmentDefinitionVisitor : public EnterFragmentDefinitionVisitor,
                                  public LeaveFragmentDefinitionVisitor {};

// Receives whole documents where the other enter callbacks get a ref or a location.
class EnterDocumentVisitor {
 public:
  virtual ~EnterDocumentVisitor() = default;
  // Both parameters have the same type, so a call or an override that swaps them still compiles.
  // The operation comes first and the definition second.
  virtual void EnterDocument(ast::Document* operation, ast::Document* definition) = 0;
};

class LeaveDocumentVisitor {
 public:
  virtual ~LeaveDocumentVisitor() = default;
  virtual void LeaveDocument(ast::Document* operation, ast::Document* definition) = 0;
};

class DocumentVisitor : public EnterDocumentVisitor, public LeaveDocumentVisitor {};

// Stands for a declaration such as $id: ID! in an operation's header. The use of the variable in
// user(id: $id) belongs to an argument value and has no callback of its own among these
// interfaces.
class EnterVariableDefinitionVisitor {
 public:
  virtual ~EnterVariableDefinitionVisitor() = default;
  virtual void EnterVariableDefinition(int64_t ref) = 0;
};

class LeaveVariableDefinitionVisitor {
 public:
  virtual ~LeaveVariableDefinitionVisitor() = default;
  virtual void LeaveVariableDefinition(int64_t ref) = 0;
};

class VariableDefinitionVisitor : public EnterVariableDefinitionVisitor,
                                  public LeaveVariableDefinitionVisitor {};

// Directives can hang on many kinds of node: the test documents put them on an operation, a
// variable, a fragment spread and an object type. An implementation that cares about the owner has
// to learn it from elsewhere than the ref.
class EnterDirectiveVisitor {
 public:
  virtual ~EnterDirectiveVisitor() = default;
  virtual void EnterDirective(int64_t ref) = 0;
};

class LeaveDirectiveVisitor {
 public:
  virtual ~LeaveDirectiveVisitor() = default;
  virtual void LeaveDirective(int64_t ref) = 0;
};

class DirectiveVisitor : public EnterDirectiveVisitor, public LeaveDirectiveVisitor {};

// Covers the definition only. Fields added by an extension of the same type arrive under the
// extension's own callback and ref, so a visitor interested in the complete type has to implement
// both interfaces.
class EnterObjectTypeDefinitionVisitor {
 public:
  virtual ~EnterObjectTypeDefinitionVisitor() = default;
  virtual void EnterObjectTypeDefinition(int64_t ref) = 0;
};

class LeaveObjectTypeDefinitionVisitor {
 public:
  virtual ~LeaveObjectTypeDefinitionVisitor() = default;
  virtual void LeaveObjectTypeDefinition(int64_t ref) = 0;
};

class ObjectTypeDefinitionVisitor : public EnterObjectTypeDefinitionVisitor,
                                    public LeaveObjectTypeDefinitionVisitor {};

// Serves the fields of object types and of interfaces alike. In the test schema Node and User each
// declare id, giving two field definitions with different refs and the same name, so a name is no
// unique key.
class EnterFieldDefinitionVisitor {
 public:
  virtual ~EnterFieldDefinitionVisitor() = default;
  virtual void EnterFieldDefinition(int64_t ref) = 0;
};

class LeaveFieldDefinitionVisitor {
 public:
  virtual ~LeaveFieldDefinitionVisitor() = default;
  virtual void LeaveFieldDefinition(int64_t ref) = 0;
};

class FieldDefinitionVisitor : public EnterFieldDefinitionVisitor,
                               public LeaveFieldDefinitionVisitor {};

// One node kind covers three uses, all of them present in the test schema: an argument of a field
// such as upper, an argument of a directive such as if, and a field of an input object such as
// color.
class EnterInputValueDefinitionVisitor {
 public:
  virtual ~EnterInputValueDefinitionVisitor() = default;
  virtual void EnterInputValueDefinition(int64_t ref) = 0;
};

class LeaveInputValueDefinitionVisitor {
 public:
  virtual ~LeaveInputValueDefinitionVisitor() = default;
  virtual void LeaveInputValueDefinition(int64_t ref) = 0;
};

class InputValueDefinitionVisitor : public EnterInputValueDefinitionVisitor,
                                    public LeaveInputValueDefinitionVisitor {};

// Concerns the interface itself. A type that implements it, like User with Node, refers to it by a
// named type, and that reference has no callback here.
class EnterInterfaceTypeDefinitionVisitor {
 public:
  virtual ~EnterInterfaceTypeDefinitionVisitor() = default;
  virtual void EnterInterfaceTypeDefinition(int64_t ref) = 0;
};

class LeaveInterfaceTypeDefinitionVisitor {
 public:
  virtual ~LeaveInterfaceTypeDefinitionVisitor() = default;
  virtual void LeaveInterfaceTypeDefinition(int64_t ref) = 0;
};

class InterfaceTypeDefinitionVisitor : public EnterInterfaceTypeDefinitionVisitor,
                                       public LeaveInterfaceTypeDefinitionVisitor {};

// The ref counts extensions and not definitions, so it must not be passed to a lookup meant for
// interface definitions. The same holds for the other extension interfaces below.
class EnterInterfaceTypeExtensionVisitor {
 public:
  virtual ~EnterInterfaceTypeExtensionVisitor() = default;
  virtual void EnterInterfaceTypeExtension(int64_t ref) = 0;
};

class LeaveInterfaceTypeExtensionVisitor {
 public:
  virtual ~LeaveInterfaceTypeExtensionVisitor() = default;
  virtual void LeaveInterfaceTypeExtension(int64_t ref) = 0;
};

class InterfaceTypeExtensionVisitor : public EnterInterfaceTypeExtensionVisitor,
                                      public LeaveInterfaceTypeExtensionVisitor {};

class EnterObjectTypeExtensionVisitor {
 public:
  virtual ~EnterObjectTypeExtensionVisitor() = default;
  virtual void EnterObjectTypeExtension(int64_t ref) = 0;
};

class LeaveObjectTypeExtensionVisitor {
 public:
  virtual ~LeaveObjectTypeExtensionVisitor() = default;
  virtual void LeaveObjectTypeExtension(int64_t ref) = 0;
};

class ObjectTypeExtensionVisitor : public EnterObjectTypeExtensionVisitor,
                                   public LeaveObjectTypeExtensionVisitor {};

// A scalar has no fields or values of its own, so this pair has no child callbacks for members as
// object, enum and input types do.
class EnterScalarTypeDefinitionVisitor {
 public:
  virtual ~EnterScalarTypeDefinitionVisitor() = default;
  virtual void EnterScalarTypeDefinition(int64_t ref) = 0;
};

class LeaveScalarTypeDefinitionVisitor {
 public:
  virtual ~LeaveScalarTypeDefinitionVisitor() = default;
  virtual void LeaveScalarTypeDefinition(int64_t ref) = 0;
};

class ScalarTypeDefinitionVisitor : public EnterScalarTypeDefinitionVisitor,
                                    public LeaveScalarTypeDefinitionVisitor {};

class EnterScalarTypeExtensionVisitor {
 public:
  virtual ~EnterScalarTypeExtensionVisitor() = default;
  virtual void EnterScalarTypeExtension(int64_t ref) = 0;
};

class LeaveScalarTypeExtensionVisitor {
 public:
  virtual ~LeaveScalarTypeExtensionVisitor() = default;
  virtual void LeaveScalarTypeExtension(int64_t ref) = 0;
};

class ScalarTypeExtensionVisitor : public EnterScalarTypeExtensionVisitor,
                                   public LeaveScalarTypeExtensionVisitor {};

// The union's members are reported by a separate interface further down, which hands out type refs
// in place of definition refs.
class EnterUnionTypeDefinitionVisitor {
 public:
  virtual ~EnterUnionTypeDefinitionVisitor() = default;
  virtual void EnterUnionTypeDefinition(int64_t ref) = 0;
};

class LeaveUnionTypeDefinitionVisitor {
 public:
  virtual ~LeaveUnionTypeDefinitionVisitor() = default;
  virtual void LeaveUnionTypeDefinition(int64_t ref) = 0;
};

class UnionTypeDefinitionVisitor : public EnterUnionTypeDefinitionVisitor,
                                   public LeaveUnionTypeDefinitionVisitor {};

class EnterUnionTypeExtensionVisitor {
 public:
  virtual ~EnterUnionTypeExtensionVisitor() = default;
  virtual void EnterUnionTypeExtension(int64_t ref) = 0;
};

class LeaveUnionTypeExtensionVisitor {
 public:
  virtual ~LeaveUnionTypeExtensionVisitor() = default;
  virtual void LeaveUnionTypeExtension(int64_t ref) = 0;
};

class UnionTypeExtensionVisitor : public EnterUnionTypeExtensionVisitor,
                                  public LeaveUnionTypeExtensionVisitor {};

// Unlike the definition callbacks, the ref here identifies a named type reference, such as User in
// union SearchResult = User. LogVisitor resolves it with TypeNameBytes for that reason; using it
// as an object definition's ref would pick an unrelated node.
class EnterUnionMemberTypeVisitor {
 public:
  virtual ~EnterUnionMemberTypeVisitor() = default;
  virtual void EnterUnionMemberType(int64_t ref) = 0;
};

class LeaveUnionMemberTypeVisitor {
 public:
  virtual ~LeaveUnionMemberTypeVisitor() = default;
  virtual void LeaveUnionMemberType(int64_t ref) = 0;
};

class UnionMemberTypeVisitor : public EnterUnionMemberTypeVisitor,
                               public LeaveUnionMemberTypeVisitor {};

// Reports the enum as a whole; its values come through the enum value interface below.
class EnterEnumTypeDefinitionVisitor {
 public:
  virtual ~EnterEnumTypeDefinitionVisitor() = default;
  virtual void EnterEnumTypeDefinition(int64_t ref) = 0;
};

class LeaveEnumTypeDefinitionVisitor {
 public:
  virtual ~LeaveEnumTypeDefinitionVisitor() = default;
  virtual void LeaveEnumTypeDefinition(int64_t ref) = 0;
};

class EnumTypeDefinitionVisitor : public EnterEnumTypeDefinitionVisitor,
                                  public LeaveEnumTypeDefinitionVisitor {};

class EnterEnumTypeExtensionVisitor {
 public:
  virtual ~EnterEnumTypeExtensionVisitor() = default;
  virtual void EnterEnumTypeExtension(int64_t ref) = 0;
};

class LeaveEnumTypeExtensionVisitor {
 public:
  virtual ~LeaveEnumTypeExtensionVisitor() = default;
  virtual void LeaveEnumTypeExtension(int64_t ref) = 0;
};

class EnumTypeExtensionVisitor : public EnterEnumTypeExtensionVisitor,
                                 public LeaveEnumTypeExtensionVisitor {};

// Means a value declared in an enum type. A literal that uses the value, like the default RED of
// Filter.color, is a separate object in the document and does not share this ref.
class EnterEnumValueDefinitionVisitor {
 public:
  virtual ~EnterEnumValueDefinitionVisitor() = default;
  virtual void EnterEnumValueDefinition(int64_t ref) = 0;
};

class LeaveEnumValueDefinitionVisitor {
 public:
  virtual ~LeaveEnumValueDefinitionVisitor() = default;
  virtual void LeaveEnumValueDefinition(int64_t ref) = 0;
};

class EnumValueDefinitionVisitor : public EnterEnumValueDefinitionVisitor,
                                   public LeaveEnumValueDefinitionVisitor {};

// The fields of an input object are input value definitions and not field definitions, so they are
// seen through InputValueDefinitionVisitor.
class EnterInputObjectTypeDefinitionVisitor {
 public:
  virtual ~EnterInputObjectTypeDefinitionVisitor() = default;
  virtual void EnterInputObjectTypeDefinition(int64_t ref) = 0;
};

class LeaveInputObjectTypeDefinitionVisitor {
 public:
  virtual ~LeaveInputObjectTypeDefinitionVisitor() = default;
  virtual void LeaveInputObjectTypeDefinition(int64_t ref) = 0;
};

class InputObjectTypeDefinitionVisitor : public EnterInputObjectTypeDefinitionVisitor,
                                         public LeaveInputObjectTypeDefinitionVisitor {};

class EnterInputObjectTypeExtensionVisitor {
 public:
  virtual ~EnterInputObjectTypeExtensionVisitor() = default;
  virtual void EnterInputObjectTypeExtension(int64_t ref) = 0;
};

class LeaveInputObjectTypeExtensionVisitor {
 public:
  virtual ~LeaveInputObjectTypeExtensionVisitor() = default;
  virtual void LeaveInputObjectTypeExtension(int64_t ref) = 0;
};

class InputObjectTypeExtensionVisitor : public EnterInputObjectTypeExtensionVisitor,
                                        public LeaveInputObjectTypeExtensionVisitor {};

// Reports the declaration of a directive with its arguments and locations. A directive may be
// applied without having one: in the test schema key is used on User and only include is declared.
class EnterDirectiveDefinitionVisitor {
 public:
  virtual ~EnterDirectiveDefinitionVisitor() = default;
  virtual void EnterDirectiveDefinition(int64_t ref) = 0;
};

class LeaveDirectiveDefinitionVisitor {
 public:
  virtual ~LeaveDirectiveDefinitionVisitor() = default;
  virtual void LeaveDirectiveDefinition(int64_t ref) = 0;
};

class DirectiveDefinitionVisitor : public EnterDirectiveDefinitionVisitor,
                                   public LeaveDirectiveDefinitionVisitor {};

// Takes an enumerator, since a location has no node of its own.
class EnterDirectiveLocationVisitor {
 public:
  virtual ~EnterDirectiveLocationVisitor() = default;
  // Two directives that allow FIELD pass the same value here, so the argument cannot serve as a
  // key. An implementation that needs the directive has to remember it, for instance from
  // EnterDirectiveDefinition.
  virtual void EnterDirectiveLocation(ast::DirectiveLocation location) = 0;
};

class LeaveDirectiveLocationVisitor {
 public:
  virtual ~LeaveDirectiveLocationVisitor() = default;
  virtual void LeaveDirectiveLocation(ast::DirectiveLocation location) = 0;
};

class DirectiveLocationVisitor : public EnterDirectiveLocationVisitor,
                                 public LeaveDirectiveLocationVisitor {};

// Concerns the schema block. The single entries in it, such as query: Query, have their own
// interface below.
class EnterSchemaDefinitionVisitor {
 public:
  virtual ~EnterSchemaDefinitionVisitor() = default;
  virtual void EnterSchemaDefinition(int64_t ref) = 0;
};

class LeaveSchemaDefinitionVisitor {
 public:
  virtual ~LeaveSchemaDefinitionVisitor() = default;
  virtual void LeaveSchemaDefinition(int64_t ref) = 0;
};

class SchemaDefinitionVisitor : public EnterSchemaDefinitionVisitor,
                                public LeaveSchemaDefinitionVisitor {};

// Kept apart from the schema definition for the same reason as the type extensions: its ref
// belongs to another table.
class EnterSchemaExtensionVisitor {
 public:
  virtual ~EnterSchemaExtensionVisitor() = default;
  virtual void EnterSchemaExtension(int64_t ref) = 0;
};

class LeaveSchemaExtensionVisitor {
 public:
  virtual ~LeaveSchemaExtensionVisitor() = default;
  virtual void LeaveSchemaExtension(int64_t ref) = 0;
};

class SchemaExtensionVisitor : public EnterSchemaExtensionVisitor,
                               public LeaveSchemaExtensionVisitor {};

// One entry of the schema block, pairing an operation type with a named type.
class EnterRootOperationTypeDefinitionVisitor {
 public:
  virtual ~EnterRootOperationTypeDefinitionVisitor() = default;
  // The ref indexes the document's RootOperationTypeDefinitions. LogVisitor reads the table
  // directly and borrows NodeKindUnknown as the kind for it.
  virtual void EnterRootOperationTypeDefinition(int64_t ref) = 0;
};

class LeaveRootOperationTypeDefinitionVisitor {
 public:
  virtual ~LeaveRootOperationTypeDefinitionVisitor() = default;
  virtual void LeaveRootOperationTypeDefinition(int64_t ref) = 0;
};

class RootOperationTypeDefinitionVisitor : public EnterRootOperationTypeDefinitionVisitor,
                                           public LeaveRootOperationTypeDefinitionVisitor {};

// Nine combined interfaces, hence 18 callbacks, and a concrete class has to override each of them.
// The document pair is not among them, so a visitor that needs a start or end signal must also
// derive from DocumentVisitor. DirectiveVisitor is placed here even though directives occur in
// schemas too.
class ExecutableVisitor : public OperationDefinitionVisitor,
                          public SelectionSetVisitor,
                          public FieldVisitor,
                          public ArgumentVisitor,
                          public FragmentSpreadVisitor,
                          public InlineFragmentVisitor,
                          public FragmentDefinitionVisitor,
                          public VariableDefinitionVisitor,
                          public DirectiveVisitor {};

// Twenty-one combined interfaces with 42 callbacks. Applied directives are not included, so a
// visitor built on this alone has no callback for something like @key on a type.
class TypeSystemVisitor : public ObjectTypeDefinitionVisitor,
                          public ObjectTypeExtensionVisitor,
                          public FieldDefinitionVisitor,
                          public InputValueDefinitionVisitor,
                          public InterfaceTypeDefinitionVisitor,
                          public InterfaceTypeExtensionVisitor,
                          public ScalarTypeDefinitionVisitor,
                          public ScalarTypeExtensionVisitor,
                          public UnionTypeDefinitionVisitor,
                          public UnionTypeExtensionVisitor,
                          public UnionMemberTypeVisitor,
                          public EnumTypeDefinitionVisitor,
                          public EnumTypeExtensionVisitor,
                          public EnumValueDefinitionVisitor,
                          public InputObjectTypeDefinitionVisitor,
                          public InputObjectTypeExtensionVisitor,
                          public DirectiveDefinitionVisitor,
                          public DirectiveLocationVisitor,
                          public SchemaDefinitionVisitor,
                          public SchemaExtensionVisitor,
                          public RootOperationTypeDefinitionVisitor {};

// Adds up to 1 + 9 + 21 = 31 kinds and 62 callbacks. Each narrow interface is reached by exactly
// one path, so converting a pointer to any of them is unambiguous without virtual inheritance.
// Putting one of the kinds into a second branch would break that.
class AllNodesVisitor : public DocumentVisitor,
                        public ExecutableVisitor,
                        public TypeSystemVisitor {};

// Asked before every visitor call; visitor is the registered object itself
// (the same address whichever interface it was registered through).
class VisitorFilter {
 public:
  virtual ~VisitorFilter() = default;
  // Returning false holds back the one call being asked about. The address must be compared with
  // that of the complete object: with this many bases a pointer to a single interface can differ
  // from it, so convert from the concrete class or use dynamic_cast to const void*. The ref has to
  // be read together with kind, since equal refs occur in different tables.
  virtual bool AllowVisitor(VisitorKind kind, int64_t ref, const void* visitor) = 0;
};

// The 62 visitor lists, in VisitorKind order.
struct Visitors {
  // Each list holds pointers to its own interface type, so a call needs no cast. A visitor with
  // both halves appears in both lists, as two pointers to different parts of one object, and
  // neither list owns it.
  std::vector<EnterOperationDefinitionVisitor*> enterOperation;
  std::vector<LeaveOperationDefinitionVisitor*> leaveOperation;
  std::vector<EnterSelectionSetVisitor*> enterSelectionSet;
  std::vector<LeaveSelectionSetVisitor*> leaveSelectionSet;
  std::vector<EnterFieldVisitor*> enterField;
  std::vector<LeaveFieldVisitor*> leaveField;
  std::vector<EnterArgumentVisitor*> enterArgument;
  std::vector<LeaveArgumentVisitor*> leaveArgument;
  std::vector<EnterFragmentSpreadVisitor*> enterFragmentSpread;
  std::vector<LeaveFragmentSpreadVisitor*> leaveFragmentSpread;
  std::vector<EnterInlineFragmentVisitor*> enterInlineFragment;
  std::vector<LeaveInlineFragmentVisitor*> leaveInlineFragment;
  std::vector<EnterFragmentDefinitionVisitor*> enterFragmentDefinition;
  std::vector<LeaveFragmentDefinitionVisitor*> leaveFragmentDefinition;
  // These two lists and the directive location lists further down differ from the rest in the
  // arguments their callbacks take, so code that handles the lists generically by ref has to treat
  // them apart.
  std::vector<EnterDocumentVisitor*> enterDocument;
  std::vector<LeaveDocumentVisitor*> leaveDocument;
  std::vector<EnterVariableDefinitionVisitor*> enterVariableDefinition;
  std::vector<LeaveVariableDefinitionVisitor*> leaveVariableDefinition;
  std::vector<EnterDirectiveVisitor*> enterDirective;
  std::vector<LeaveDirectiveVisitor*> leaveDirective;
  std::vector<EnterObjectTypeDefinitionVisitor*> enterObjectTypeDefinition;
  std::vector<LeaveObjectTypeDefinitionVisitor*> leaveObjectTypeDefinition;
  std::vector<EnterFieldDefinitionVisitor*> enterFieldDefinition;
  std::vector<LeaveFieldDefinitionVisitor*> leaveFieldDefinition;
  std::vector<EnterInputValueDefinitionVisitor*> enterInputValueDefinition;
  std::vector<LeaveInputValueDefinitionVisitor*> leaveInputValueDefinition;
  std::vector<EnterInterfaceTypeDefinitionVisitor*> enterInterfaceTypeDefinition;
  std::vector<LeaveInterfaceTypeDefinitionVisitor*> leaveInterfaceTypeDefinition;
  std::vector<EnterInterfaceTypeExtensionVisitor*> enterInterfaceTypeExtension;
  std::vector<LeaveInterfaceTypeExtensionVisitor*> leaveInterfaceTypeExtension;
  std::vector<EnterObjectTypeExtensionVisitor*> enterObjectTypeExtension;
  std::vector<LeaveObjectTypeExtensionVisitor*> leaveObjectTypeExtension;
  std::vector<EnterScalarTypeDefinitionVisitor*> enterScalarTypeDefinition;
  std::vector<LeaveScalarTypeDefinitionVisitor*> leaveScalarTypeDefinition;
  std::vector<EnterScalarTypeExtensionVisitor*> enterScalarTypeExtension;
  std::vector<LeaveScalarTypeExtensionVisitor*> leaveScalarTypeExtension;
  std::vector<EnterUnionTypeDefinitionVisitor*> enterUnionTypeDefinition;
  std::vector<LeaveUnionTypeDefinitionVisitor*> leaveUnionTypeDefinition;
  std::vector<EnterUnionTypeExtensionVisitor*> enterUnionTypeExtension;
  std::vector<LeaveUnionTypeExtensionVisitor*> leaveUnionTypeExtension;
  std::vector<EnterUnionMemberTypeVisitor*> enterUnionMemberType;
  std::vector<LeaveUnionMemberTypeVisitor*> leaveUnionMemberType;
  std::vector<EnterEnumTypeDefinitionVisitor*> enterEnumTypeDefinition;
  std::vector<LeaveEnumTypeDefinitionVisitor*> leaveEnumTypeDefinition;
  std::vector<EnterEnumTypeExtensionVisitor*> enterEnumTypeExtension;
  std::vector<LeaveEnumTypeExtensionVisitor*> leaveEnumTypeExtension;
  std::vector<EnterEnumValueDefinitionVisitor*> enterEnumValueDefinition;
  std::vector<LeaveEnumValueDefinitionVisitor*> leaveEnumValueDefinition;
  std::vector<EnterInputObjectTypeDefinitionVisitor*> enterInputObjectTypeDefinition;
  std::vector<LeaveInputObjectTypeDefinitionVisitor*> leaveInputObjectTypeDefinition;
  std::vector<EnterInputObjectTypeExtensionVisitor*> enterInputObjectTypeExtension;
  std::vector<LeaveInputObjectTypeExtensionVisitor*> leaveInputObjectTypeExtension;
  std::vector<EnterDirectiveDefinitionVisitor*> enterDirectiveDefinition;
  std::vector<LeaveDirectiveDefinitionVisitor*> leaveDirectiveDefinition;
  std::vector<EnterDirectiveLocationVisitor*> enterDirectiveLocation;
  std::vector<LeaveDirectiveLocationVisitor*> leaveDirectiveLocation;
  std::vector<EnterSchemaDefinitionVisitor*> enterSchemaDefinition;
  std::vector<LeaveSchemaDefinitionVisitor*> leaveSchemaDefinition;
  std::vector<EnterSchemaExtensionVisitor*> enterSchemaExtension;
  std::vector<LeaveSchemaExtensionVisitor*> leaveSchemaExtension;
  // Last pair, numbers 61 and 62. New lists belong after it, with new numbers, so that positions
  // and existing numbers keep matching.
  std::vector<EnterRootOperationTypeDefinitionVisitor*> enterRootOperationTypeDefinition;
  std::vector<LeaveRootOperationTypeDefinitionVisitor*> leaveRootOperationTypeDefinition;

  // The entries are plain pointers, so removing them runs no visitor's destructor; the objects
  // stay with their owners. A list added to this struct has to be considered in the definition of
  // this method too.
  void Clear();
};

}  // namespace norq::astvisitor
