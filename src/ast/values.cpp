// Values: readers, equality, building and deep copies.
#include <cmath>
#include <limits>

#include "ast/document.h"
#include "base/strconv.h"
#include "encoding/json/stack_guard.h"

namespace norq::ast {
namespace {

// Returns the index of the new item, which is its ref. Refs stay valid as a table grows, but a C++
// reference into the table may not, and the copy methods below rely on that difference.
template <class V>
int64_t Append(std::vector<V>& list, V value) {
  list.push_back(std::move(value));
  return static_cast<int64_t>(list.size()) - 1;
}

// Go's ParseInt(text, 10, bits) as these readers use it: a bad text gives 0
// and an out-of-range one the nearest bound.
int64_t ParseClamped(std::string_view text, int bits) {
  int64_t v = 0;
  base::Error err = base::ParseInt(text, 10, bits, &v);
  // A range error is let through because v then holds the nearest bound: 3000000000 read in 32
  // bits gives 2147483647.
  if (err && !base::Is(err, base::ErrRange)) return 0;
  return v;
}

// The value of digits with the sign applied before clamping, so the minimum
// of the range ("-2147483648", "-9223372036854775808") reads as itself
// rather than as the negated maximum.
int64_t SignedValue(std::string_view raw, bool negative, int bits) {
  if (!negative) return ParseClamped(raw, bits);
  // The text has a sign of its own, so another one cannot be put in front. It is parsed as it
  // stands and the result negated: "-5" with negative set gives 5.
  if (!raw.empty() && (raw.front() == '-' || raw.front() == '+')) {
    int64_t v = ParseClamped(raw, bits);
    int64_t min =
        bits == 32 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int64_t>::min();
    int64_t max =
        bits == 32 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int64_t>::max();
    // The minimum has no positive counterpart in its range, and for 64 bits negating it would
    // overflow. It becomes the maximum instead: "-2147483648" negated in 32 bits gives 2147483647.
    if (v == min) return max;
    return -v;
  }
  std::string text = "-";
  text += raw;
  return ParseClamped(text, bits);
}

}  // namespace

ByteSlice Document::StringValueContentBytes(int64_t ref) const {
  return Bytes(StringValues.at(ref).Content);
}
bool Document::StringValueIsBlockString(int64_t ref) const {
  return StringValues.at(ref).BlockString;
}
ByteSlice Document::IntValueRaw(int64_t ref) const { return Bytes(IntValues.at(ref).Raw); }
bool Document::IntValueIsNegative(int64_t ref) const { return IntValues.at(ref).Negative; }

int64_t Document::IntValueAsInt(int64_t ref) const {
  const ast::IntValue& v = IntValues.at(ref);
  return SignedValue(Bytes(v.Raw), v.Negative, 64);
}

// The cast loses nothing, since SignedValue with 32 bits stays within the int32 range.
// Out-of-range numbers come back clamped, so a caller that has to notice them asks
// IntValueValidInt32.
int32_t Document::IntValueAsInt32(int64_t ref) const {
  const ast::IntValue& v = IntValues.at(ref);
  return static_cast<int32_t>(SignedValue(Bytes(v.Raw), v.Negative, 32));
}

// Parses with the sign in front, as the range is not symmetric: 2147483648 is valid when negative
// and invalid when positive. A malformed text and one out of range both give false.
bool Document::IntValueValidInt32(int64_t ref) const {
  const ast::IntValue& v = IntValues.at(ref);
  std::string text = v.Negative ? "-" : "";
  text += Bytes(v.Raw);
  int64_t out = 0;
  return !base::ParseInt(text, 10, 32, &out);
}

ByteSlice Document::FloatValueRaw(int64_t ref) const { return Bytes(FloatValues.at(ref).Raw); }
bool Document::FloatValueIsNegative(int64_t ref) const { return FloatValues.at(ref).Negative; }

// Parses in 64 bits and then narrows. Malformed text gives 0, while a range error keeps what
// ParseFloat stored, so 1e400 reads as infinity. The sign is applied last.
float Document::FloatValueAsFloat32(int64_t ref) const {
  const ast::FloatValue& v = FloatValues.at(ref);
  double d = 0;
  base::Error err = base::ParseFloat(Bytes(v.Raw), 64, &d);
  if (err && !base::Is(err, base::ErrRange)) d = 0;
  auto f = static_cast<float>(d);
  return v.Negative ? -f : f;
}

ByteSliceReference Document::EnumValueName(int64_t ref) const { return EnumValues.at(ref).Name; }
ByteSlice Document::EnumValueNameBytes(int64_t ref) const { return Bytes(EnumValues.at(ref).Name); }
ByteSlice Document::VariableValueNameBytes(int64_t ref) const {
  return Bytes(VariableValues.at(ref).Name);
}
ByteSlice Document::ObjectFieldNameBytes(int64_t ref) const {
  return Bytes(ObjectFields.at(ref).Name);
}
ast::Value Document::ObjectFieldValue(int64_t ref) const { return ObjectFields.at(ref).Value; }

// Walks both values side by side with a list of pairs still to compare
// rather than by recursion: a list or object nested many thousands deep
// compares on a task's small stack like any other.
bool Document::ValuesAreEqual(const ast::Value& left, const ast::Value& right) const {
  std::vector<std::pair<ast::Value, ast::Value>> pending{{left, right}};
  while (!pending.empty()) {
    // Copied out before the pop, which destroys the element, and before later pushes that may move
    // the list.
    auto [l, r] = pending.back();
    pending.pop_back();
    if (l.Kind != r.Kind) return false;
    switch (l.Kind) {
      case ValueKindString:
        if (!StringValuesAreEquals(l.Ref, r.Ref)) return false;
        break;
      case ValueKindBoolean:
        if (!BooleanValuesAreEqual(l.Ref, r.Ref)) return false;
        break;
      case ValueKindInteger:
        if (!IntValuesAreEquals(l.Ref, r.Ref)) return false;
        break;
      case ValueKindFloat:
        if (!FloatValuesAreEqual(l.Ref, r.Ref)) return false;
        break;
      case ValueKindVariable:
        if (!VariableValuesAreEqual(l.Ref, r.Ref)) return false;
        break;
      // A null carries nothing to compare, so two nulls are equal whatever their refs are.
      case ValueKindNull:
        break;
      case ValueKindList: {
        const RefList& ls = ListValues.at(l.Ref).Refs;
        const RefList& rs = ListValues.at(r.Ref).Refs;
        // Has to come before the loop, which indexes both lists by the size of the left one.
        if (ls.size() != rs.size()) return false;
        // Pushed last to first, so elements compare in order.
        for (size_t i = ls.size(); i-- > 0;)
          pending.emplace_back(Values.at(ls[i]), Values.at(rs[i]));
        break;
      }
      case ValueKindObject: {
        const RefList& ls = ObjectValues.at(l.Ref).Refs;
        const RefList& rs = ObjectValues.at(r.Ref).Refs;
        if (ls.size() != rs.size()) return false;
        for (size_t i = ls.size(); i-- > 0;) {
          // Fields are matched by position, so {a: 1,b: 2} and {b: 2,a: 1} differ. Names are
          // checked at once, before the field values are compared.
          if (ObjectFieldNameBytes(ls[i]) != ObjectFieldNameBytes(rs[i])) return false;
          pending.emplace_back(ObjectFields.at(ls[i]).Value, ObjectFields.at(rs[i]).Value);
        }
        break;
      }
      case ValueKindEnum:
        if (!EnumValuesAreEqual(l.Ref, r.Ref)) return false;
        break;
      // An unknown kind is unequal even to itself, so a default Value does not equal another
      // default Value.
      default:
        return false;
    }
  }
  return true;
}

// Gives the stored text without quotes or sign: a negative 5 yields "5", and the caller has to ask
// for the sign separately. Kinds without a single text, such as null, boolean, list and object,
// throw ValueContentError, and so does a variable.
ByteSlice Document::ValueContentBytes(const ast::Value& value) const {
  switch (value.Kind) {
    case ValueKindString:
      return StringValueContentBytes(value.Ref);
    case ValueKindInteger:
      return IntValueRaw(value.Ref);
    case ValueKindFloat:
      return FloatValueRaw(value.Ref);
    case ValueKindEnum:
      return EnumValueNameBytes(value.Ref);
    default:
      throw ValueContentError("ValueContentBytes not implemented for ValueKind: " +
                              String(value.Kind));
  }
}

// Depth first with a list of values still to look at, for the same reason
// as ValuesAreEqual.
bool Document::ValueContainsVariable(const ast::Value& value) const {
  std::vector<ast::Value> pending{value};
  while (!pending.empty()) {
    const ast::Value v = pending.back();
    pending.pop_back();
    switch (v.Kind) {
      case ValueKindVariable:
        return true;
      case ValueKindList: {
        const RefList& refs = ListValues.at(v.Ref).Refs;
        // Pushed last to first, so that items are visited in source order. The walk ends at the
        // first variable it meets.
        for (size_t i = refs.size(); i-- > 0;) pending.push_back(Values.at(refs[i]));
        break;
      }
      case ValueKindObject: {
        const RefList& refs = ObjectValues.at(v.Ref).Refs;
        for (size_t i = refs.size(); i-- > 0;) pending.push_back(ObjectFields.at(refs[i]).Value);
        break;
      }
      default:
        break;
    }
  }
  return false;
}

bool Document::BooleanValuesAreEqual(int64_t left, int64_t right) const {
  return BooleanValues.at(left) == BooleanValues.at(right);
}
// The form counts as well as the text: a block string x and a plain string x are not equal.
bool Document::StringValuesAreEquals(int64_t left, int64_t right) const {
  const ast::StringValue& l = StringValues.at(left);
  const ast::StringValue& r = StringValues.at(right);
  return l.BlockString == r.BlockString && Bytes(l.Content) == Bytes(r.Content);
}
bool Document::IntValuesAreEquals(int64_t left, int64_t right) const {
  const ast::IntValue& l = IntValues.at(left);
  const ast::IntValue& r = IntValues.at(right);
  return l.Negative == r.Negative && Bytes(l.Raw) == Bytes(r.Raw);
}
// Compares the written text, not the number, so 1.0 and 1.00 are different.
bool Document::FloatValuesAreEqual(int64_t left, int64_t right) const {
  const ast::FloatValue& l = FloatValues.at(left);
  const ast::FloatValue& r = FloatValues.at(right);
  return l.Negative == r.Negative && Bytes(l.Raw) == Bytes(r.Raw);
}
bool Document::EnumValuesAreEqual(int64_t left, int64_t right) const {
  return EnumValueNameBytes(left) == EnumValueNameBytes(right);
}
bool Document::VariableValuesAreEqual(int64_t left, int64_t right) const {
  return VariableValueNameBytes(left) == VariableValueNameBytes(right);
}
// Wraps the two refs as list values so that the walk in ValuesAreEqual does the work and nesting
// costs no stack here either.
bool Document::ListValuesAreEqual(int64_t left, int64_t right) const {
  return ValuesAreEqual(ast::Value{ValueKindList, left, {}}, ast::Value{ValueKindList, right, {}});
}
bool Document::ObjectValuesAreEqual(int64_t left, int64_t right) const {
  return ValuesAreEqual(ast::Value{ValueKindObject, left, {}},
                        ast::Value{ValueKindObject, right, {}});
}
bool Document::ObjectFieldsAreEqual(int64_t left, int64_t right) const {
  return ObjectFieldNameBytes(left) == ObjectFieldNameBytes(right) &&
         ValuesAreEqual(ObjectFields.at(left).Value, ObjectFields.at(right).Value);
}

int64_t Document::AddValue(ast::Value value) { return Append(Values, value); }
int64_t Document::AddStringValue(ast::StringValue value) { return Append(StringValues, value); }
// The text is appended to the document's input and the record holds just its range, so raw need
// not outlive the call.
int64_t Document::ImportStringValue(ByteSlice raw, bool isBlockString) {
  return Append(StringValues, ast::StringValue{isBlockString, Input.AppendInputBytes(raw)});
}
int64_t Document::AddIntValue(ast::IntValue value) { return Append(IntValues, value); }
// With isNegative set, raw should be the bare digits: the printers put a minus sign in front of
// it, and a sign in raw would appear as a second one.
int64_t Document::ImportIntValue(ByteSlice raw, bool isNegative) {
  return Append(IntValues, ast::IntValue{isNegative, {}, Input.AppendInputBytes(raw)});
}
int64_t Document::AddFloatValue(ast::FloatValue value) { return Append(FloatValues, value); }
int64_t Document::ImportFloatValue(ByteSlice raw, bool isNegative) {
  return Append(FloatValues, ast::FloatValue{isNegative, {}, Input.AppendInputBytes(raw)});
}
int64_t Document::AddEnumValue(ast::EnumValue value) { return Append(EnumValues, value); }
int64_t Document::ImportEnumValue(ByteSlice name) {
  return Append(EnumValues, ast::EnumValue{Input.AppendInputBytes(name)});
}
int64_t Document::AddVariableValue(ast::VariableValue value) {
  return Append(VariableValues, value);
}
int64_t Document::ImportVariableValue(ByteSlice name) {
  return Append(VariableValues, ast::VariableValue{{}, Input.AppendInputBytes(name)});
}
int64_t Document::AddListValue(ListValue value) { return Append(ListValues, std::move(value)); }
// valueRefs index Values, so each element has to be added with AddValue first. Refs into IntValues
// or another typed table would pick the wrong entries.
int64_t Document::ImportListValue(RefList valueRefs) {
  return Append(ListValues, ListValue{{}, std::move(valueRefs), {}});
}
int64_t Document::AddObjectValue(ObjectValue value) {
  return Append(ObjectValues, std::move(value));
}
// fieldRefs index ObjectFields, not Values, since a field holds its value inside its own record.
int64_t Document::ImportObjectValue(RefList fieldRefs) {
  return Append(ObjectValues, ObjectValue{{}, std::move(fieldRefs), {}});
}
int64_t Document::AddObjectField(ast::ObjectField field) { return Append(ObjectFields, field); }
int64_t Document::ImportObjectField(ByteSlice name, ast::Value value) {
  ast::ObjectField f;
  f.Name = Input.AppendInputBytes(name);
  f.Value = value;
  return Append(ObjectFields, f);
}

// Appends the text again, so a copy does not share its range with the source. An empty range,
// wherever it starts, becomes {0, 0} and adds nothing to the input.
ByteSliceReference Document::CopyRange(ByteSliceReference range) {
  if (range.Start == range.End) return {};
  // Copied out first, since Bytes points into the input buffer that the append below may move.
  std::string copy(Bytes(range));
  return Input.AppendInputBytes(copy);
}

// Copies the record behind a ref in the table that belongs to kind and returns the new ref. The
// caller has to put the result in a Value of the same kind.
int64_t Document::CopyValueRef(ValueKind kind, int64_t ref) {
  switch (kind) {
    case ValueKindString:
      return CopyStringValue(ref);
    case ValueKindInteger:
      return CopyIntValue(ref);
    case ValueKindFloat:
      return CopyFloatValue(ref);
    case ValueKindVariable:
      return CopyVariableValue(ref);
    case ValueKindList:
      return CopyListValue(ref);
    case ValueKindObject:
      return CopyObjectValue(ref);
    case ValueKindEnum:
      return CopyEnumValue(ref);
    case ValueKindBoolean:
      // Boolean refs are the values 0 and 1 themselves and have no record to copy.
      return ref;
    // Null has no record, so its copy gets the ref -1, and so does an unknown kind.
    default:
      return -1;
  }
}

int64_t Document::CopyValue(int64_t ref) {
  ValueKind kind = Values.at(ref).Kind;
  // Nested values are appended during this call, so the outer one lands after them: copying a list
  // of one integer adds the integer to Values first and the list next.
  int64_t copied = CopyValueRef(kind, Values.at(ref).Ref);
  return Append(Values, ast::Value{kind, copied, {}});
}
int64_t Document::CopyStringValue(int64_t ref) {
  ast::StringValue v = StringValues.at(ref);
  return Append(StringValues, ast::StringValue{v.BlockString, CopyRange(v.Content)});
}
int64_t Document::CopyIntValue(int64_t ref) {
  ast::IntValue v = IntValues.at(ref);
  return Append(IntValues, ast::IntValue{v.Negative, {}, CopyRange(v.Raw)});
}
int64_t Document::CopyFloatValue(int64_t ref) {
  ast::FloatValue v = FloatValues.at(ref);
  return Append(FloatValues, ast::FloatValue{v.Negative, {}, CopyRange(v.Raw)});
}
int64_t Document::CopyEnumValue(int64_t ref) {
  return Append(EnumValues, ast::EnumValue{CopyRange(EnumValues.at(ref).Name)});
}
int64_t Document::CopyVariableValue(int64_t ref) {
  return Append(VariableValues, ast::VariableValue{{}, CopyRange(VariableValues.at(ref).Name)});
}
// Recurses through CopyValue, so each nested list checks the stack again. If a deeper level
// throws, the records copied up to then remain in the document.
int64_t Document::CopyListValue(int64_t ref) {
  if (encoding::json::StackLow()) throw NestingError("value nested too deeply to copy");
  // A copy of the refs and not a reference, because copying a nested list appends to ListValues
  // and may move its records.
  RefList source = ListValues.at(ref).Refs;
  RefList refs = NewEmptyRefs();
  for (int64_t r : source) refs.push_back(CopyValue(r));
  return Append(ListValues, ListValue{{}, std::move(refs), {}});
}
int64_t Document::CopyObjectValue(int64_t ref) {
  if (encoding::json::StackLow()) throw NestingError("value nested too deeply to copy");
  // Copied for the same reason as in CopyListValue: a nested object appends to ObjectValues during
  // the loop.
  RefList source = ObjectValues.at(ref).Refs;
  RefList refs = NewEmptyRefs();
  for (int64_t r : source) refs.push_back(CopyObjectField(r));
  return Append(ObjectValues, ObjectValue{{}, std::move(refs), {}});
}
int64_t Document::CopyObjectField(int64_t ref) {
  // Taken by value, since copying an object inside this field appends to ObjectFields and may move
  // the source record.
  ast::ObjectField source = ObjectFields.at(ref);
  ast::ObjectField f;
  f.Name = CopyRange(source.Name);
  f.Value = ast::Value{source.Value.Kind, CopyValueRef(source.Value.Kind, source.Value.Ref), {}};
  return Append(ObjectFields, f);
}

std::pair<int64_t, int64_t> Document::AddVariableValueArgument(ByteSlice argName,
                                                               ByteSlice variableName) {
  return ImportVariableValueArgument(argName, variableName);
}

}  // namespace norq::ast
