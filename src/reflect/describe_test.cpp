/*
 * Exercises the runtime type descriptions behind TypeOf<T>(): their Go-style names and kinds,
 * record fields, containers, zero and empty checks, and lookup of methods. The model types come
 * first and are registered with NORQ_NAMED or NORQ_RECORD; the tests then reach their values
 * through TypeInfo. Access follows one pattern: a Field turns an object's address into the field's
 * address, and the field's TypeInfo reads or writes there through untyped pointers. Results are
 * checked against the ordinary C++ member, so a wrong offset or type shows up. Each test builds
 * its own objects, so none depends on another's order.
 */
#include "reflect/describe.h"

#include <gtest/gtest.h>

#include "reflect/reflect.h"

namespace norq::testmodels {

using reflect::Bytes;
using reflect::Dynamic;
using reflect::Map;
using reflect::Ptr;
using reflect::Slice;

// No enumerators are declared, so values are made by cast, as in Level(3). The int64_t base is
// what gives the type Kind::kInt64 while it keeps its own name.
enum class Level : int64_t {};
NORQ_NAMED(Level, "models", "Level");

// A derived struct rather than an alias: an alias would be the same C++ type as Slice<std::string>
// and could not have a separate TypeInfo.
struct Tags : Slice<std::string> {
  using Slice<std::string>::Slice;
};
NORQ_NAMED(Tags, "models", "Tags");

struct Name : std::string {
  using std::string::string;
};
NORQ_NAMED(Name, "models", "Name");

struct Inner {
  int32_t A = 0;
  std::string B;
};
NORQ_RECORD(Inner, "models", (A, R"(json:"a")"), (B, R"(json:"b,omitempty")"));

// Refers to itself through both a pointer and a slice, so describing its fields leads back to the
// type being described.
struct Node {
  std::string Id;
  Ptr<Node> Next;
  Slice<Node> Children;
};
NORQ_RECORD(Node, "models", (Id, ""), (Next, ""), (Children, ""));

struct Custom {
  int64_t V = 0;
  // Deliberately at odds with the data: a default object (V = 0) reports non-zero and V = 42
  // reports zero, so a result taken from the fields can be told from one taken from this method.
  bool IsZero() const { return V == 42; }
  std::string String() const { return "custom"; }
  base::Error MarshalJSON(std::string* out) const {
    *out = "1";
    return base::Error();
  }
};
NORQ_RECORD(Custom, "models", (V, ""));

// Members found by name: an inherited method, one in any form, and a data
// member that shares such a name.
struct Scanning {
  int64_t Seen = 0;
  base::Error Scan(const Dynamic&) {
    Seen++;
    return base::Error();
  }
};

struct Counted : Scanning {
  // Shares its name with MethodName::kValue, which lookup must not report as a method.
  int64_t Value = 0;
  std::string TableName() const { return "counted"; }
  void AfterFind() {}
};
// Lists Value alone, so Scan has to be found through the C++ base class and not through the
// record's field list.
NORQ_RECORD(Counted, "models", (Value, ""));

struct DefRequest {
  std::string OrgId;
  Slice<std::string> Tags;
  bool LoadOAS = false;
  // The type is qualified because the member takes the same name and hides it inside this struct.
  testmodels::Inner Inner;
  Ptr<testmodels::Inner> Extra;
  Map<std::string, Dynamic> Meta;
  Bytes Raw;
  base::Time When;
  base::Duration Wait;
  // The braces zero the enum; without them a default DefRequest would hold an indeterminate value
  // here and the IsZero check on it would be unreliable.
  Level Lvl{};
  std::array<uint8_t, 3> Id{};
  reflect::GoInt Count = 0;
  float F32 = 0;
  uint16_t U16 = 0;
  Dynamic Any;
};
// The order here is the order of Fields(): the tests rely on 15 entries, with OrgId at index 0 and
// Inner at index 3.
NORQ_RECORD(DefRequest, "models", (OrgId, R"(json:"org_id")"), (Tags, ""), (LoadOAS, ""),
            (Inner, R"(json:",inline")", Embedded), (Extra, ""), (Meta, ""), (Raw, ""), (When, ""),
            (Wait, ""), (Lvl, ""), (Id, ""), (Count, ""), (F32, ""), (U16, ""), (Any, ""));

}  // namespace norq::testmodels

namespace norq::reflect {
namespace {

using testmodels::DefRequest;

TEST(DescribeTest, GoTypeStrings) {
  struct Case {
    const TypeInfo& type;
    const char* text;
    Kind kind;
  };
  // Text and kind are checked separately because they can diverge: Duration prints as
  // time.Duration but is kInt64, and Bytes prints as []uint8 but has its own kBytes.
  const Case cases[] = {
      {TypeOf<DefRequest>(), "models.DefRequest", Kind::kStruct},
      {TypeOf<Ptr<DefRequest>>(), "*models.DefRequest", Kind::kPointer},
      {TypeOf<Slice<std::string>>(), "[]string", Kind::kSlice},
      {TypeOf<Map<std::string, Dynamic>>(), "map[string]interface {}", Kind::kMap},
      {TypeOf<int64_t>(), "int64", Kind::kInt64},
      {TypeOf<GoInt>(), "int", Kind::kInt},
      {TypeOf<GoUint>(), "uint", Kind::kUint},
      {TypeOf<int32_t>(), "int32", Kind::kInt32},
      {TypeOf<uint8_t>(), "uint8", Kind::kUint8},
      {TypeOf<double>(), "float64", Kind::kFloat64},
      {TypeOf<float>(), "float32", Kind::kFloat32},
      {TypeOf<bool>(), "bool", Kind::kBool},
      {TypeOf<Bytes>(), "[]uint8", Kind::kBytes},
      {TypeOf<base::Time>(), "time.Time", Kind::kTime},
      {TypeOf<base::Duration>(), "time.Duration", Kind::kInt64},
      {TypeOf<Dynamic>(), "interface {}", Kind::kInterface},
      {TypeOf<std::array<uint8_t, 12>>(), "[12]uint8", Kind::kArray},
      {TypeOf<testmodels::Level>(), "models.Level", Kind::kInt64},
      {TypeOf<testmodels::Tags>(), "models.Tags", Kind::kSlice},
      {TypeOf<Slice<testmodels::Tags>>(), "[]models.Tags", Kind::kSlice},
      {TypeOf<testmodels::Name>(), "models.Name", Kind::kString},
      {TypeOf<Map<int64_t, Ptr<testmodels::Node>>>(), "map[int64]*models.Node", Kind::kMap},
      {TypeOf<Number>(), "json.Number", Kind::kString},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.type.String(), c.text);
    EXPECT_EQ(c.type.kind(), c.kind) << c.text;
  }
  // Descriptions are compared by address: const does not produce a second one, while a named slice
  // stays distinct from the plain slice it derives from.
  EXPECT_EQ(&TypeOf<DefRequest>(), &TypeOf<const DefRequest>());
  EXPECT_NE(&TypeOf<testmodels::Tags>(), &TypeOf<Slice<std::string>>());
  EXPECT_EQ(TypeOf<DefRequest>().Name(), "DefRequest");
  EXPECT_EQ(TypeOf<DefRequest>().PkgName(), "models");
  EXPECT_EQ(TypeOf<Slice<std::string>>().Name(), "");
}

TEST(DescribeTest, FieldsInDeclarationOrderWithTagsAndAccess) {
  const TypeInfo& t = TypeOf<DefRequest>();
  // Must stop the test on failure, since fixed indexes are used below.
  ASSERT_EQ(t.Fields().size(), 15u);
  EXPECT_EQ(t.Fields()[0].name, "OrgId");
  EXPECT_EQ(t.Fields()[0].tag.Get("json"), "org_id");
  EXPECT_EQ(t.Fields()[3].name, "Inner");
  EXPECT_TRUE(t.Fields()[3].embedded);
  EXPECT_FALSE(t.Fields()[0].embedded);
  EXPECT_EQ(&t.Fields()[3].Type(), &TypeOf<testmodels::Inner>());

  DefRequest r;
  const Field* org = t.FieldByName("OrgId");
  ASSERT_NE(org, nullptr);
  org->Type().Str(org->Address(&r)) = "o1";
  EXPECT_EQ(r.OrgId, "o1");

  const Field* inner = t.FieldByName("Inner");
  const TypeInfo& it = inner->Type();
  // Nested access goes in two steps: A's address is computed from the start of Inner, so passing
  // &r to it would point at the wrong bytes.
  void* inner_addr = inner->Address(&r);
  it.Fields()[0].Type().SetInt(it.Fields()[0].Address(inner_addr), -7);
  EXPECT_EQ(r.Inner.A, -7);

  const Field* lvl = t.FieldByName("Lvl");
  lvl->Type().SetInt(lvl->Address(&r), 3);
  EXPECT_EQ(r.Lvl, testmodels::Level(3));
  EXPECT_EQ(lvl->Type().GetInt(lvl->Address(&r)), 3);

  const Field* wait = t.FieldByName("Wait");
  wait->Type().SetInt(wait->Address(&r), 1500);
  EXPECT_EQ(r.Wait.Nanoseconds(), 1500);

  const Field* f32 = t.FieldByName("F32");
  // 1.5 has an exact float representation, so narrowing from double loses nothing and the equality
  // check is sound.
  f32->Type().SetFloat(f32->Address(&r), 1.5);
  EXPECT_EQ(r.F32, 1.5f);
  const Field* u16 = t.FieldByName("U16");
  u16->Type().SetUint(u16->Address(&r), 65535);
  EXPECT_EQ(r.U16, 65535);
  EXPECT_EQ(t.FieldByName("Nope"), nullptr);
}

TEST(DescribeTest, ContainersThroughErasedOperations) {
  DefRequest r;
  const TypeInfo& t = TypeOf<DefRequest>();

  const Field* tags = t.FieldByName("Tags");
  const TypeInfo& st = tags->Type();
  void* sv = tags->Address(&r);
  EXPECT_TRUE(st.IsNil(sv));
  st.MakeEmpty(sv);
  EXPECT_FALSE(st.IsNil(sv));
  EXPECT_FALSE(r.Tags.IsNil());
  // Index 1 exists only after this resize. sv remains usable because it addresses the slice member
  // itself, not its elements.
  st.Resize(sv, 2);
  st.Elem().Str(st.Index(sv, 1)) = "b";
  EXPECT_EQ(r.Tags.size(), 2u);
  EXPECT_EQ(r.Tags[1], "b");
  st.SetNil(sv);
  EXPECT_TRUE(r.Tags.IsNil());

  const Field* meta = t.FieldByName("Meta");
  const TypeInfo& mt = meta->Type();
  void* mv = meta->Address(&r);
  std::string key = "zz";
  // The key is passed by address and the result addresses the value stored under it, which the
  // second insertion assigns through.
  mt.MapInsert(mv, &key);
  std::string key2 = "aa";
  static_cast<Dynamic*>(mt.MapInsert(mv, &key2))->operator=(Dynamic::Of<double>(2));
  std::vector<std::string> seen;
  mt.MapRange(
      mv, [&](const void* k, const void*) { seen.push_back(*static_cast<const std::string*>(k)); });
  // Keys went in as zz, aa and come out as aa, zz, so iteration follows key order and not
  // insertion order.
  EXPECT_EQ(seen, (std::vector<std::string>{"aa", "zz"}));
  EXPECT_EQ(*r.Meta["aa"].As<double>(), 2.0);

  const Field* extra = t.FieldByName("Extra");
  const TypeInfo& pt = extra->Type();
  void* pv = extra->Address(&r);
  EXPECT_EQ(pt.Pointee(pv), nullptr);
  // Creates the Inner, stores it in the Ptr field and returns the pointee's address, so inner and
  // r.Extra.get() agree.
  void* inner = pt.Allocate(pv);
  ASSERT_NE(r.Extra.get(), nullptr);
  EXPECT_EQ(inner, r.Extra.get());
  // Copying a Ptr shares the pointee, so the 9 written through alias is visible through r.Extra.
  Ptr<testmodels::Inner> alias = r.Extra;
  alias->A = 9;
  EXPECT_EQ(r.Extra->A, 9);

  const Field* id = t.FieldByName("Id");
  EXPECT_EQ(id->Type().Len(id->Address(&r)), 3u);
  id->Type().Elem().SetUint(id->Type().Index(id->Address(&r), 2), 0xff);
  EXPECT_EQ(r.Id[2], 0xff);
}

TEST(DescribeTest, RecursiveRecordsResolveLazily) {
  const TypeInfo& n = TypeOf<testmodels::Node>();
  EXPECT_EQ(n.FieldByName("Next")->Type().String(), "*models.Node");
  // The cycle closes on the very same description object, not on an equal copy.
  EXPECT_EQ(&n.FieldByName("Next")->Type().Elem(), &n);
  EXPECT_EQ(n.FieldByName("Children")->Type().String(), "[]models.Node");
}

TEST(DescribeTest, ZeroAndEmptyByKind) {
  DefRequest r;
  const TypeInfo& t = TypeOf<DefRequest>();
  EXPECT_TRUE(t.IsZero(&r));
  r.Tags.MakeEmpty();
  EXPECT_FALSE(t.IsZero(&r));  // an empty slice is not nil
  const Field* tags = t.FieldByName("Tags");
  EXPECT_TRUE(tags->Type().IsEmpty(tags->Address(&r)));

  double neg_zero = -0.0;
  // IsZero tells -0.0 from +0.0, while IsEmpty accepts it, as -0.0 == 0.0 does.
  EXPECT_FALSE(TypeOf<double>().IsZero(&neg_zero));
  EXPECT_TRUE(TypeOf<double>().IsEmpty(&neg_zero));

  testmodels::Inner in;
  EXPECT_TRUE(TypeOf<testmodels::Inner>().IsZero(&in));
  EXPECT_FALSE(TypeOf<testmodels::Inner>().IsEmpty(&in));  // structs are never empty

  // Only the last element is non-zero, so a check that stopped early would wrongly report zero.
  std::array<uint8_t, 3> arr{0, 0, 1};
  EXPECT_FALSE((TypeOf<std::array<uint8_t, 3>>().IsZero(&arr)));
  EXPECT_FALSE((TypeOf<std::array<uint8_t, 3>>().IsEmpty(&arr)));

  // The Unix epoch is a real instant; the zero time is the default-constructed one.
  base::Time epoch = base::Time::Unix(0, 0);
  EXPECT_FALSE(TypeOf<base::Time>().IsZero(&epoch));
  base::Time zero;
  EXPECT_TRUE(TypeOf<base::Time>().IsZero(&zero));

  Dynamic nil_any;
  EXPECT_TRUE(TypeOf<Dynamic>().IsZero(&nil_any));
  // An interface holding 0 is not empty: what counts is that it holds a value, not what that value
  // is.
  Dynamic zero_int = Dynamic::Of<int64_t>(0);
  EXPECT_FALSE(TypeOf<Dynamic>().IsEmpty(&zero_int));
}

TEST(DescribeTest, DeclaredMethodsAreFound) {
  const TypeInfo& t = TypeOf<testmodels::Custom>();
  testmodels::Custom c;
  EXPECT_FALSE(t.IsZero(&c));  // the override wins over the field walk
  c.V = 42;
  EXPECT_TRUE(t.IsZero(&c));
  ASSERT_NE(t.methods().string, nullptr);
  EXPECT_EQ(t.methods().string(&c), "custom");
  ASSERT_NE(t.methods().marshal_json, nullptr);
  std::string out;
  // A base::Error tests false when the call succeeded.
  EXPECT_FALSE(t.methods().marshal_json(&c, &out));
  EXPECT_EQ(out, "1");
  EXPECT_EQ(t.methods().unmarshal_json, nullptr);
  EXPECT_EQ(TypeOf<DefRequest>().methods().marshal_json, nullptr);
  EXPECT_NE(TypeOf<base::Duration>().methods().string, nullptr);
}

TEST(DescribeTest, MethodsLookedUpByNameKeepTheirForm) {
  const TypeInfo& t = TypeOf<testmodels::Counted>();
  testmodels::Counted c;
  // As<> yields a callable taking the object's address first, or null when the requested signature
  // does not match, as with the extra int below.
  auto table = t.MethodByName(MethodName::kTableName).As<std::string()>();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table(&c), "counted");
  EXPECT_EQ(t.MethodByName(MethodName::kTableName).As<std::string(int)>(), nullptr);

  auto scan = t.MethodByName(MethodName::kScan).As<base::Error(const Dynamic&)>();
  ASSERT_NE(scan, nullptr);
  EXPECT_FALSE(scan(&c, Dynamic()));
  // Scan ran on c itself, although it is declared in the base class.
  EXPECT_EQ(c.Seen, 1);

  EXPECT_TRUE(t.MethodByName(MethodName::kAfterFind).Found());
  // Found() ignores the signature, but AfterFind returns void, so asking for a base::Error result
  // gives null.
  EXPECT_EQ(t.MethodByName(MethodName::kAfterFind).As<base::Error()>(), nullptr);
  EXPECT_FALSE(t.MethodByName(MethodName::kValue).Found()) << "a data member is no method";
  EXPECT_FALSE(TypeOf<DefRequest>().MethodByName(MethodName::kTableName).Found());
  EXPECT_FALSE(TypeOf<int64_t>().MethodByName(MethodName::kValue).Found());
}

TEST(DescribeTest, NewAndCopyMakeIndependentValues) {
  const TypeInfo& t = TypeOf<DefRequest>();
  // v owns the object; r merely borrows it and is valid while v lives.
  std::shared_ptr<void> v = t.New();
  auto* r = static_cast<DefRequest*>(v.get());
  EXPECT_TRUE(r->Tags.IsNil());
  r->OrgId = "x";
  DefRequest other;
  // The destination comes first, then the source.
  t.Copy(&other, r);
  EXPECT_EQ(other.OrgId, "x");
}

}  // namespace
}  // namespace norq::reflect
