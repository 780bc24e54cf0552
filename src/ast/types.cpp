// Type references: building, resolving, comparing and printing.
#include "ast/document.h"
#include "ast/literals.h"
#include "encoding/json/stack_guard.h"

namespace norq::ast {
namespace {

// Reports that the stack ran low while printing nested wrappers; no fixed depth is set here.
const base::Error errPrintTypeTooDeep = base::New("type nested too deeply to print");

int64_t Append(std::vector<Type>& list, Type t) {
  list.push_back(t);
  return static_cast<int64_t>(list.size()) - 1;
}

}  // namespace

int64_t Document::AddType(ast::Type t) { return Append(Types, t); }

// Copies the name into Input, whereas AddNamedTypeWithPosition reuses a slice that must already
// refer to this document's input. OfType is -1 because a named type wraps nothing.
int64_t Document::AddNamedType(ByteSlice name) {
  Type t;
  t.TypeKind = TypeKindNamed;
  t.Name = Input.AppendInputBytes(name);
  t.OfType = -1;
  return Append(Types, t);
}

int64_t Document::AddNamedTypeWithPosition(ByteSliceReference name, Position position) {
  Type t;
  t.TypeKind = TypeKindNamed;
  t.Name = name;
  t.Position = position;
  t.OfType = -1;
  return Append(Types, t);
}

int64_t Document::AddListType(int64_t ofType) {
  Type t;
  t.TypeKind = TypeKindList;
  t.OfType = ofType;
  return Append(Types, t);
}

int64_t Document::AddListTypeWithPosition(int64_t ofType, Position open, Position close) {
  Type t;
  t.TypeKind = TypeKindList;
  t.Position = open;
  t.Open = open;
  t.Close = close;
  t.OfType = ofType;
  return Append(Types, t);
}

// The inner type must already exist, since its position is copied and a bad ref throws before
// anything is appended. The wrapper therefore starts where the inner type starts; the place of the
// bang is kept separately in Bang.
int64_t Document::AddNonNullType(int64_t ofType) {
  Type t;
  t.TypeKind = TypeKindNonNull;
  t.Position = Types.at(ofType).Position;
  t.OfType = ofType;
  return Append(Types, t);
}

int64_t Document::AddNonNullTypeWithBangPosition(int64_t ofType, Position bang) {
  int64_t ref = AddNonNullType(ofType);
  Types[ref].Bang = bang;
  return ref;
}

// Appends two records, the name first and then its wrapper, so the returned ref is one above that
// of the named type.
int64_t Document::AddNonNullNamedType(ByteSlice name) { return AddNonNullType(AddNamedType(name)); }

// Reads the record's own name without unwrapping; for the name inside a list or non-null type use
// ResolveTypeNameBytes.
ByteSlice Document::TypeNameBytes(int64_t ref) const { return Bytes(Types.at(ref).Name); }

ByteSlice Document::ResolveTypeNameBytes(int64_t ref) const {
  return Bytes(Types.at(ResolveUnderlyingType(ref)).Name);
}

// Follows OfType through lists and non-nulls down to the name: [[ID!]]! resolves to ID. A chain
// that ends in -1 before reaching a name makes at() throw.
int64_t Document::ResolveUnderlyingType(int64_t ref) const {
  while (Types.at(ref).TypeKind != TypeKindNamed) ref = Types[ref].OfType;
  return ref;
}

// Stops at the outermost list, so [[ID!]]! gives [[ID!]], while ID! gives ID.
int64_t Document::ResolveListOrNameType(int64_t ref) const {
  while (Types.at(ref).TypeKind != TypeKindNamed && Types[ref].TypeKind != TypeKindList) {
    ref = Types[ref].OfType;
  }
  return ref;
}

bool Document::TypeIsNonNull(int64_t ref) const {
  return Types.at(ref).TypeKind == TypeKindNonNull;
}

// Looks through non-null wrappers only: [ID]! is a list, ID! is not.
bool Document::TypeIsList(int64_t ref) const {
  switch (Types.at(ref).TypeKind) {
    case TypeKindList:
      return true;
    case TypeKindNonNull:
      return TypeIsList(Types[ref].OfType);
    default:
      return false;
  }
}

namespace {

// The type ref belongs to doc, but its name is looked up in definition, which may be another
// document. Non-null is stripped and a list is not, so [MyScalar] is no scalar.
bool NamedKindIs(const Document& doc, int64_t ref, const Document& definition, NodeKind want) {
  while (doc.Types.at(ref).TypeKind == TypeKindNonNull) ref = doc.Types[ref].OfType;
  if (doc.Types[ref].TypeKind != TypeKindNamed) return false;
  // Only the first node under the name counts: if an extension was indexed ahead of the scalar
  // definition, the result is false.
  auto [node, ok] = definition.Index.FirstNodeByNameBytes(doc.TypeNameBytes(ref));
  return ok && node.Kind == want;
}

}  // namespace

bool Document::TypeIsScalar(int64_t ref, const Document& definition) const {
  return NamedKindIs(*this, ref, definition, NodeKindScalarTypeDefinition);
}

bool Document::TypeIsEnum(int64_t ref, const Document& definition) const {
  return NamedKindIs(*this, ref, definition, NodeKindEnumTypeDefinition);
}

// Walks both chains in step, and the wrappers must agree at each level: String differs from
// String!, and [String] from [String!]. Both refs belong to this document; -1 on either side is
// never equal, not even to -1.
bool Document::TypesAreEqualDeep(int64_t left, int64_t right) const {
  while (true) {
    if (left == -1 || right == -1) return false;
    const Type& l = Types.at(left);
    const Type& r = Types.at(right);
    if (l.TypeKind != r.TypeKind) return false;
    if (l.TypeKind == TypeKindNamed) return Bytes(l.Name) == Bytes(r.Name);
    left = l.OfType;
    right = r.OfType;
  }
}

// Wrappers must match exactly, as in TypesAreEqualDeep; only the innermost names may differ. There
// an object type fits an interface it implements or a union it belongs to, in either argument
// order.
bool Document::TypesAreCompatibleDeep(int64_t left, int64_t right) const {
  while (true) {
    if (left == -1 || right == -1) return false;
    const Type& l = Types.at(left);
    const Type& r = Types.at(right);
    if (l.TypeKind != r.TypeKind) return false;
    if (l.TypeKind == TypeKindNamed) {
      ByteSlice ln = Bytes(l.Name);
      ByteSlice rn = Bytes(r.Name);
      // Equal names match before any lookup, so the type need not be defined in this document.
      if (ln == rn) return true;
      Node a = Index.FirstNodeByNameBytes(ln).first;
      Node b = Index.FirstNodeByNameBytes(rn).first;
      if (a.Kind == b.Kind) return false;
      // Puts the object type in b, so that one set of checks serves both orders.
      if (a.Kind == NodeKindObjectTypeDefinition) std::swap(a, b);
      if (b.Kind != NodeKindObjectTypeDefinition) return false;
      if (a.Kind == NodeKindInterfaceTypeDefinition) return NodeImplementsInterface(b, a);
      if (a.Kind == NodeKindUnionTypeDefinition) return NodeIsUnionMember(b, a);
      return false;
    }
    left = l.OfType;
    right = r.OfType;
  }
}

// Writes from the outside in, with the bang after its inner type: for [ID!]! the pieces are "[",
// "ID", "!", "]", "!". On an error, the pieces already written stay in the writer.
base::Error Document::PrintType(int64_t ref, Writer& writer) const {
  const Type& t = Types.at(ref);
  // Each wrapper costs one recursive call, so the stack is checked before going deeper; a name
  // ends the recursion and skips the check.
  if (t.TypeKind != TypeKindNamed && encoding::json::StackLow()) return errPrintTypeTooDeep;
  switch (t.TypeKind) {
    case TypeKindNamed:
      return writer.Write(Bytes(t.Name));
    case TypeKindList:
      if (base::Error err = writer.Write(literal::LBRACK)) return err;
      if (base::Error err = PrintType(t.OfType, writer)) return err;
      return writer.Write(literal::RBRACK);
    case TypeKindNonNull:
      if (base::Error err = PrintType(t.OfType, writer)) return err;
      return writer.Write(literal::BANG);
    default:
      return {};
  }
}

// Appends to the text already in buf: "t: " becomes "t: [String!]". On an error the text so far is
// returned with it.
std::pair<std::string, base::Error> Document::PrintTypeBytes(int64_t ref, std::string buf) const {
  if (buf.capacity() < 24) buf.reserve(24);
  BufferWriter w(&buf);
  base::Error err = PrintType(ref, w);
  return {std::move(buf), err};
}

}  // namespace norq::ast
