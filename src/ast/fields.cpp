// Fields, aliases and arguments.
#include <algorithm>

#include "ast/append.h"
#include "ast/document.h"
#include "ast/literals.h"

namespace norq::ast {

using internal::AppendRecord;

// The node's Ref is the new record's index in Fields, which the other field methods take.
Node Document::AddField(Field field) {
  return Node{NodeKindField, AppendRecord(Fields, std::move(field))};
}

void Document::AddArgumentToField(int64_t fieldRef, int64_t argRef) {
  Field& f = Fields.at(fieldRef);
  // The flag, not the list's length, decides whether a list has been started. While it is false,
  // the first argument replaces whatever Refs holds with a new empty list; later arguments are
  // appended in call order.
  if (!f.HasArguments) {
    f.HasArguments = true;
    f.Arguments.Refs = NewEmptyRefs();
  }
  f.Arguments.Refs.push_back(argRef);
}

ByteSlice Document::FieldNameBytes(int64_t ref) const { return Bytes(Fields.at(ref).Name); }
// Returns a view of the list held in the field's record, not a copy, so adding an argument to that
// field can invalidate it.
std::span<const int64_t> Document::FieldArguments(int64_t ref) const {
  return Fields.at(ref).Arguments.Refs;
}
std::span<const int64_t> Document::FieldDirectives(int64_t ref) const {
  return Fields.at(ref).Directives.Refs;
}

// Scans in list order, so the first of several arguments with the same name wins. Without a match
// the ref is -1 and the flag false.
std::pair<int64_t, bool> Document::FieldArgument(int64_t field, ByteSlice name) const {
  for (int64_t a : FieldArguments(field)) {
    if (ArgumentNameBytes(a) == name) return {a, true};
  }
  return {-1, false};
}

bool Document::FieldHasArguments(int64_t ref) const { return Fields.at(ref).HasArguments; }
bool Document::FieldHasDirectives(int64_t ref) const { return Fields.at(ref).HasDirectives; }
bool Document::FieldHasSelections(int64_t ref) const { return Fields.at(ref).HasSelections; }

// Compares only the alias, or the name where no alias is defined. Field b aliased to a therefore
// matches a plain field a, whatever their arguments.
bool Document::FieldsHaveSameShape(int64_t left, int64_t right) const {
  return FieldAliasOrNameBytes(left) == FieldAliasOrNameBytes(right);
}

bool Document::FieldsAreEqualFlat(int64_t left, int64_t right) const {
  if (FieldNameBytes(left) != FieldNameBytes(right)) return false;
  if (FieldAliasBytes(left) != FieldAliasBytes(right)) return false;
  // A selection set on either side makes the result false, even when a field is compared with
  // itself; nested selections are never examined here.
  if (Fields.at(left).HasSelections || Fields.at(right).HasSelections) return false;
  if (!ArgumentSetsAreEquals(FieldArguments(left), FieldArguments(right))) return false;
  return DirectiveSetsAreEqual(FieldDirectives(left), FieldDirectives(right));
}

ast::Alias Document::CopyAlias(const ast::Alias& alias) {
  // Duplicates the name's bytes through CopyRange and carries the flag over; the last member
  // starts out default.
  return ast::Alias{alias.IsDefined, CopyRange(alias.Name), {}};
}

ByteSlice Document::FieldAliasOrNameBytes(int64_t ref) const {
  const Field& f = Fields.at(ref);
  return f.Alias.IsDefined ? Bytes(f.Alias.Name) : Bytes(f.Name);
}

ByteSlice Document::FieldAliasBytes(int64_t ref) const { return Bytes(Fields.at(ref).Alias.Name); }
bool Document::FieldAliasIsDefined(int64_t ref) const { return Fields.at(ref).Alias.IsDefined; }

void Document::RemoveFieldAlias(int64_t ref) {
  Field& f = Fields.at(ref);
  f.Alias.IsDefined = false;
  // FieldAliasBytes reads this range without looking at IsDefined, so clearing the flag alone
  // would leave the old alias visible there.
  f.Alias.Name = {};
}

int64_t Document::AddArgument(Argument argument) {
  return AppendRecord(Arguments, std::move(argument));
}

int64_t Document::ImportArgument(std::string_view name, ast::Value value) {
  Argument a;
  a.Name = Input.AppendInputString(name);
  a.Value = value;
  return AppendRecord(Arguments, std::move(a));
}

std::pair<int64_t, int64_t> Document::ImportVariableValueArgument(ByteSlice argName,
                                                                  ByteSlice variableName) {
  // argName may point into the document's own input, which importing the variable can grow and
  // move, so its bytes are saved first.
  std::string argCopy(argName);
  int64_t variable = ImportVariableValue(variableName);
  Argument a;
  a.Name = Input.AppendInputBytes(argCopy);
  a.Value = ast::Value{ValueKindVariable, variable, {}};
  // The variable's ref comes first in the pair, the new argument's ref second.
  return {variable, AppendRecord(Arguments, std::move(a))};
}

ByteSlice Document::ArgumentNameBytes(int64_t ref) const { return Bytes(Arguments.at(ref).Name); }
ast::Value Document::ArgumentValue(int64_t ref) const { return Arguments.at(ref).Value; }

bool Document::ArgumentsAreEqual(int64_t left, int64_t right) const {
  return ArgumentNameBytes(left) == ArgumentNameBytes(right) &&
         ValuesAreEqual(ArgumentValue(left), ArgumentValue(right));
}

// Compares position by position, so order counts: (x: 1, y: 2) differs from (y: 2, x: 1).
bool Document::ArgumentSetsAreEquals(std::span<const int64_t> left,
                                     std::span<const int64_t> right) const {
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); i++) {
    if (!ArgumentsAreEqual(left[i], right[i])) return false;
  }
  return true;
}

namespace {

std::span<const int64_t> AncestorArguments(const Document& doc, Node ancestor) {
  switch (ancestor.Kind) {
    case NodeKindField:
      return doc.FieldArguments(ancestor.Ref);
    case NodeKindDirective:
      return doc.DirectiveArgumentSet(ancestor.Ref);
    default:
      // Other kinds yield an empty list, so ArgumentsBefore and ArgumentsAfter return empty for
      // them too.
      return {};
  }
}

}  // namespace

// Matches by ref, not by name. For the list {4, 7, 9} and argument 7 the result is {4}. An empty
// result means either that the argument comes first or that it isn't in the list.
std::span<const int64_t> Document::ArgumentsBefore(Node ancestor, int64_t argument) const {
  std::span<const int64_t> list = AncestorArguments(*this, ancestor);
  auto it = std::find(list.begin(), list.end(), argument);
  if (it == list.end()) return {};
  return list.first(static_cast<size_t>(it - list.begin()));
}

std::span<const int64_t> Document::ArgumentsAfter(Node ancestor, int64_t argument) const {
  std::span<const int64_t> list = AncestorArguments(*this, ancestor);
  auto it = std::find(list.begin(), list.end(), argument);
  if (it == list.end()) return {};
  // The extra 1 skips the argument itself; for the last one the offset equals the list's size,
  // which gives a valid empty span.
  return list.subspan(static_cast<size_t>(it - list.begin()) + 1);
}

int64_t Document::CopyArgument(int64_t ref) {
  // Name and value are taken into locals, so no reference into Arguments is held when the append
  // below may move its records.
  ByteSliceReference name = CopyRange(Arguments.at(ref).Name);
  ast::Value source = Arguments.at(ref).Value;
  Argument a;
  a.Name = name;
  a.Value = ast::Value{source.Kind, CopyValueRef(source.Kind, source.Ref), {}};
  return AppendRecord(Arguments, std::move(a));
}

ArgumentList Document::CopyArgumentList(const ArgumentList& list) {
  // Works from its own copy because list may sit inside a document record that moves while
  // arguments are being appended.
  RefList source = list.Refs;
  ArgumentList out;
  out.Refs = NewEmptyRefs();
  for (int64_t r : source) out.Refs.push_back(CopyArgument(r));
  return out;
}

// Stops at the first failed write and returns that error, so the writer may already hold part of
// the argument.
base::Error Document::PrintArgument(int64_t ref, Writer& writer) const {
  const Argument& a = Arguments.at(ref);
  if (base::Error err = writer.Write(Bytes(a.Name))) return err;
  if (base::Error err = writer.Write(literal::COLON)) return err;
  if (base::Error err = writer.Write(literal::SPACE)) return err;
  if (a.PrintBeforeValue) {
    if (base::Error err = writer.Write(*a.PrintBeforeValue)) return err;
  }
  if (base::Error err = PrintValue(a.Value, writer)) return err;
  if (a.PrintAfterValue) return writer.Write(*a.PrintAfterValue);
  return {};
}

// Writes the parentheses even for an empty list, giving "()", so a caller wanting nothing printed
// must check beforehand.
base::Error Document::PrintArguments(std::span<const int64_t> refs, Writer& writer) const {
  if (base::Error err = writer.Write(literal::LPAREN)) return err;
  for (size_t i = 0; i < refs.size(); i++) {
    if (base::Error err = PrintArgument(refs[i], writer)) return err;
    // Writes a separator after each argument but the last; adding to i avoids subtracting from an
    // unsigned size.
    if (i + 1 < refs.size()) {
      if (base::Error err = writer.Write(literal::COMMA)) return err;
      if (base::Error err = writer.Write(literal::SPACE)) return err;
    }
  }
  return writer.Write(literal::RPAREN);
}

}  // namespace norq::ast
