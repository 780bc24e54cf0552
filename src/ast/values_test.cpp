/*
 * Tests how values are built, printed, converted to JSON, compared, read as numbers and copied.
 * Most tests fill a Values helper, which owns one Document and returns Value handles into its
 * tables, so a handle is meaningful just with the helper that made it. Tables of cases set inputs
 * beside exact outputs. A writer that fails after a set number of writes covers the error path of
 * printing, and the copy test measures table and input sizes to prove that the copies are deep.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ast/document.h"

namespace norq::ast {
namespace {

// Builders over the import operations, so each case reads like the value.
struct Values {
  Document doc;
  Value Str(std::string_view s, bool block = false) {
    return Value{ValueKindString, doc.ImportStringValue(s, block), {}};
  }
  Value Int(std::string_view raw, bool negative = false) {
    return Value{ValueKindInteger, doc.ImportIntValue(raw, negative), {}};
  }
  Value Float(std::string_view raw, bool negative = false) {
    return Value{ValueKindFloat, doc.ImportFloatValue(raw, negative), {}};
  }
  // The ref is the truth value, 0 or 1, so nothing is imported.
  Value Bool(bool b) { return Value{ValueKindBoolean, b ? 1 : 0, {}}; }
  // Uses -1 because null has no record, which is also the ref that CopyValue gives a copied null.
  Value Null() { return Value{ValueKindNull, -1, {}}; }
  Value Enum(std::string_view name) { return Value{ValueKindEnum, doc.ImportEnumValue(name), {}}; }
  Value Var(std::string_view name) {
    return Value{ValueKindVariable, doc.ImportVariableValue(name), {}};
  }
  Value List(std::vector<Value> items) {
    RefList refs;
    // Items need an entry in Values to get a ref for the list, whereas Object below passes each
    // value straight into its field.
    for (const Value& v : items) refs.push_back(doc.AddValue(v));
    return Value{ValueKindList, doc.ImportListValue(refs), {}};
  }
  Value Object(std::vector<std::pair<std::string, Value>> fields) {
    RefList refs;
    for (auto& [name, v] : fields) refs.push_back(doc.ImportObjectField(name, v));
    return Value{ValueKindObject, doc.ImportObjectValue(refs), {}};
  }
  // Reports an error as a test failure, so it suits only values that should print. The failure
  // cases call the document directly.
  std::string Print(const Value& v) {
    auto [out, err] = doc.PrintValueBytes(v);
    EXPECT_FALSE(err);
    return out;
  }
  std::string JSON(const Value& v) {
    auto [out, err] = doc.ValueToJSON(v);
    EXPECT_FALSE(err) << err.Message();
    return out;
  }
};

TEST(ValuesTest, PrintAndJSON) {
  Values v;
  struct Case {
    Value value;
    std::string printed;
    std::string json;
  };
  const Case cases[] = {
      {v.Str("hi"), "\"hi\"", "\"hi\""},
      {v.Str("", true), "\"\"\"\"\"\"", "\"\""},
      {v.Bool(true), "true", "true"},
      {v.Bool(false), "false", "false"},
      {v.Int("42", true), "-42", "-42"},
      {v.Float("2.5"), "2.5", "2.5"},
      {v.Null(), "null", "null"},
      {v.Enum("RED"), "RED", "\"RED\""},
      {v.List({}), "[]", "[]"},
      {v.Object({}), "{}", "{}"},
      {v.List({v.Int("1"), v.Float("2.5", true)}), "[1,-2.5]", "[1,-2.5]"},
      {v.Object({{"a", v.Int("1")}, {"b", v.Bool(true)}}), "{a: 1,b: true}",
       "{\"a\":1,\"b\":true}"},
      {v.List({v.Object({{"x", v.List({v.Str("s")})}})}), "[{x: [\"s\"]}]", "[{\"x\":[\"s\"]}]"},
      // Printed as written; as JSON escaped so that it stays valid.
      {v.Str("a\"b\\c\nd", true), "\"\"\"a\"b\\c\nd\"\"\"", "\"a\\\"b\\\\c\\nd\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(v.Print(c.value), c.printed);
    EXPECT_EQ(v.JSON(c.value), c.json);
  }
  // Kept out of the table above because a variable prints but cannot be converted to JSON.
  EXPECT_EQ(v.Print(v.Var("id")), "$id");
  // The buffer passed in already holds text, and printing has to add to it rather than replace it.
  auto [prefixed, err] = v.doc.PrintValueBytes(v.Int("7"), "x=");
  EXPECT_EQ(prefixed, "x=7");
}

TEST(ValuesTest, JSONFailures) {
  Values v;
  struct Case {
    Value value;
    std::string message;
  };
  const Case cases[] = {
      {Value{}, "ValueToJSON: not implemented for kind: ValueKind(0)"},
      {v.Var("x"), "ValueToJSON: not implemented for kind: ValueKindVariable"},
      {v.List({v.Int("1"), v.Var("x")}),
       "ValueToJSON: not implemented for kind: ValueKindVariable"},
  };
  for (const Case& c : cases) {
    // The nested case matters most for the empty output: "[1," was already built when the variable
    // failed.
    auto [out, err] = v.doc.ValueToJSON(c.value);
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_TRUE(out.empty());
  }
  // The same default Value that fails as JSON prints as nothing, without an error.
  auto [out, err] = v.doc.PrintValueBytes(Value{});
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(err);
}

// Accepts the given number of writes and fails from then on, keeping the accepted text in out.
class FailingWriter : public Writer {
 public:
  explicit FailingWriter(int okWrites) : ok_(okWrites) {}
  base::Error Write(std::string_view bytes) override {
    // Compares before it decrements: starting from 3, the calls see 3, 2 and 1 and succeed, and
    // the fourth sees 0 and fails.
    if (ok_-- <= 0) return base::New("write failed");
    out += bytes;
    return {};
  }
  std::string out;

 private:
  int ok_;
};

TEST(ValuesTest, PrintStopsAtAFailingWrite) {
  Values v;
  Value obj = v.Object({{"a", v.Int("1")}, {"b", v.Int("2")}});
  FailingWriter w(3);  // "{", "a", ":" then the blank fails
  EXPECT_EQ(v.doc.PrintValue(obj, w).Message(), "write failed");
  EXPECT_EQ(w.out, "{a:");
}

TEST(ValuesTest, Equality) {
  Values v;
  EXPECT_TRUE(v.doc.ValuesAreEqual(v.Null(), v.Null()));
  // Default values have a kind that the comparison does not know, and that counts as unequal.
  EXPECT_FALSE(v.doc.ValuesAreEqual(Value{}, Value{}));
  EXPECT_FALSE(v.doc.ValuesAreEqual(v.Str("RED"), v.Enum("RED")));
  EXPECT_FALSE(v.doc.ValuesAreEqual(v.Int("5"), v.Int("5", true)));
  EXPECT_TRUE(v.doc.ValuesAreEqual(v.Int("5"), v.Int("5")));
  // Floats are compared as written, so the extra zero makes a difference.
  EXPECT_FALSE(v.doc.ValuesAreEqual(v.Float("1.0"), v.Float("1.00")));
  EXPECT_TRUE(v.doc.ValuesAreEqual(v.List({}), v.List({})));
  // Same fields in another order: objects compare by position.
  EXPECT_FALSE(v.doc.ValuesAreEqual(v.Object({{"a", v.Int("1")}, {"b", v.Int("2")}}),
                                    v.Object({{"b", v.Int("2")}, {"a", v.Int("1")}})));
  EXPECT_TRUE(v.doc.ValuesAreEqual(v.Object({{"a", v.List({v.Bool(true)})}}),
                                   v.Object({{"a", v.List({v.Bool(true)})}})));
  EXPECT_FALSE(v.doc.ValuesAreEqual(v.Str("x", true), v.Str("x")));
}

// Reads each raw text three ways. The 32-bit and 64-bit readers clamp on their own, so 3000000000
// fits the one and is cut to 2147483647 by the other, while the validity check tells the cut
// values from the exact ones.
TEST(ValuesTest, Numbers) {
  Values v;
  struct IntCase {
    std::string raw;
    bool negative;
    int64_t as64;
    int32_t as32;
    bool valid32;
  };
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  // The 32-bit minimum is spelled -2147483647 - 1, as 2147483648 alone does not fit a 32-bit int.
  const IntCase cases[] = {
      {"12", false, 12, 12, true},
      {"12", true, -12, -12, true},
      {"3000000000", false, 3000000000LL, 2147483647, false},
      {"3000000000", true, -3000000000LL, -2147483647 - 1, false},
      {"2147483647", false, 2147483647, 2147483647, true},
      // The minimum of each range reads as itself.
      {"2147483648", true, -2147483648LL, -2147483647 - 1, true},
      {"9223372036854775808", true, kMin64, -2147483647 - 1, false},
      {"99999999999999999999", false, kMax64, 2147483647, false},
      {"abc", false, 0, 0, false},
  };
  for (const IntCase& c : cases) {
    int64_t ref = v.Int(c.raw, c.negative).Ref;
    EXPECT_EQ(v.doc.IntValueAsInt(ref), c.as64) << c.raw;
    EXPECT_EQ(v.doc.IntValueAsInt32(ref), c.as32) << c.raw;
    EXPECT_EQ(v.doc.IntValueValidInt32(ref), c.valid32) << c.raw;
  }
  EXPECT_FLOAT_EQ(v.doc.FloatValueAsFloat32(v.Float("2.5", true).Ref), -2.5f);
  EXPECT_EQ(v.doc.FloatValueAsFloat32(v.Float("x").Ref), 0.0f);
  // The number is already too large for 64 bits, and the infinity it becomes survives the
  // narrowing to float.
  EXPECT_TRUE(std::isinf(v.doc.FloatValueAsFloat32(v.Float("1e400").Ref)));
}

TEST(ValuesTest, ContentAndVariables) {
  Values v;
  EXPECT_EQ(v.doc.ValueContentString(v.Str("s")), "s");
  // The sign is not part of the content, so a negative 5 reads as "5".
  EXPECT_EQ(v.doc.ValueContentBytes(v.Int("5", true)), "5");
  EXPECT_EQ(v.doc.ValueContentBytes(v.Enum("E")), "E");
  // Null has no text, so the call has to throw; reaching the line after it is reported as a
  // failure.
  try {
    v.doc.ValueContentBytes(v.Null());
    ADD_FAILURE() << "no fault";
  } catch (const ValueContentError& e) {
    EXPECT_STREQ(e.what(), "ValueContentBytes not implemented for ValueKind: ValueKindNull");
  }
  EXPECT_TRUE(v.doc.ValueContainsVariable(v.List({v.Object({{"a", v.Var("x")}})})));
  EXPECT_FALSE(v.doc.ValueContainsVariable(v.List({v.Object({{"a", v.Int("1")}})})));
}

// Sizes are taken just before the steps they measure, so a new import between them would change
// the expected counts.
TEST(ValuesTest, CopiesAreDeepAndOwnTheirText) {
  Values v;
  int64_t nullRef = v.doc.AddValue(v.Null());
  int64_t copy = v.doc.CopyValue(nullRef);
  EXPECT_EQ(v.doc.Values[copy].Kind, ValueKindNull);
  EXPECT_EQ(v.doc.Values[copy].Ref, -1);
  int64_t boolCopy = v.doc.CopyValue(v.doc.AddValue(v.Bool(true)));
  EXPECT_EQ(v.doc.Values[boolCopy].Ref, 1);

  size_t before = v.doc.Input.RawBytes.size();
  int64_t emptyStr = v.doc.CopyStringValue(v.Str("").Ref);
  // Copying an empty string gives the range {0, 0} and, as the next check shows, leaves the input
  // as long as it was.
  EXPECT_EQ(v.doc.StringValues[emptyStr].Content, (ByteSliceReference{0, 0}));
  EXPECT_EQ(v.doc.Input.RawBytes.size(), before);
  v.doc.CopyStringValue(v.Str("abc").Ref);
  // The import adds three bytes for "abc" and the copy adds three more, hence 6.
  EXPECT_EQ(v.doc.Input.RawBytes.size(), before + 6);

  Value list = v.List({v.Int("1"), v.Str("s"), v.Enum("E")});
  // Taken after the list's own three items were added, so the copied items get exactly this index
  // and the two after it.
  size_t values = v.doc.Values.size();
  int64_t copied = v.doc.CopyListValue(list.Ref);
  EXPECT_EQ(v.doc.Values.size(), values + 3);
  EXPECT_EQ(v.doc.ListValues[copied].Refs,
            (RefList{static_cast<int64_t>(values), static_cast<int64_t>(values + 1),
                     static_cast<int64_t>(values + 2)}));
  EXPECT_TRUE(v.doc.ValuesAreEqual(list, Value{ValueKindList, copied, {}}));
  EXPECT_NE(v.doc.StringValues.back().Content, v.doc.StringValues[list.Ref].Content);

  // Copies an object that holds a list that holds a variable, so each of the nested copy methods
  // has to pass on the right ref for the printed text to match.
  Value obj = v.Object({{"k", v.List({v.Var("x")})}});
  int64_t objCopy = v.doc.CopyObjectValue(obj.Ref);
  EXPECT_EQ(v.Print(Value{ValueKindObject, objCopy, {}}), "{k: [$x]}");
}

}  // namespace
}  // namespace norq::ast
