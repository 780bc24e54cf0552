/*
 * Checks exact output bytes for two behaviours: promotion of embedded records, including the way
 * back through Unmarshal, and AppendValue leaving earlier output alone when it fails. The record
 * types in enc_types exist to set up a hidden name, a tied name and a pointer cycle.
 */
#include "encoding/msgpack/encode.h"

#include <gtest/gtest.h>

#include "encoding/msgpack/decode.h"
#include "encoding/msgpack/errors.h"
#include "reflect/reflect.h"

namespace enc_types {

using norq::reflect::Ptr;

struct Base {
  std::string ID;
  int64_t Shared = 0;
};
NORQ_RECORD(Base, "enc", (ID, ""), (Shared, ""));

struct Other {
  int64_t Shared = 0;
  std::string Only;
};
NORQ_RECORD(Other, "enc", (Shared, ""), (Only, ""));

// ID of Base is hidden by the outer ID; Shared ties between the two
// embedded records and is left out.
struct WithEmbedded {
  enc_types::Base Base;
  Ptr<enc_types::Other> Other;
  std::string Own;
  std::string ID;
};
NORQ_RECORD(WithEmbedded, "enc", (Base, "", Embedded), (Other, "", Embedded), (Own, ""), (ID, ""));

struct Node {
  Ptr<Node> Next;
};
NORQ_RECORD(Node, "enc", (Next, ""));

}  // namespace enc_types

namespace norq::encoding::msgpack {
namespace {

using enc_types::Node;
using enc_types::WithEmbedded;

// Builds the short string form, whose header byte has room for lengths up to 31: "Own" gives a3
// and then its three bytes.
std::string Str(std::string_view s) { return char(0xa0 | s.size()) + std::string(s); }

TEST(MsgpackEncode, EmbeddedRecordsArePromoted) {
  WithEmbedded v;
  v.Base = {"base id", 1};
  v.Own = "y";
  v.ID = "z";

  std::string out;
  ASSERT_FALSE(Marshal(v, &out));
  // Shared is missing even though Other is nil here, because ties are settled per type and not per
  // value.
  EXPECT_EQ(out, "\x82" + Str("Own") + Str("y") + Str("ID") + Str("z"))
      << "a nil embedded pointer contributes no keys";

  v.Other = reflect::Ptr<enc_types::Other>::Make({2, "x"});
  ASSERT_FALSE(Marshal(v, &out));
  std::string want = "\x83" + Str("Only") + Str("x") + Str("Own") + Str("y") + Str("ID") + Str("z");
  EXPECT_EQ(out, want);

  WithEmbedded back;
  ASSERT_FALSE(Unmarshal(want, &back));
  ASSERT_FALSE(back.Other.IsNil()) << "decoding a promoted key allocates its record";
  EXPECT_EQ(back.Other->Only, "x");
  EXPECT_EQ(back.ID, "z");
  // The key ID belongs to the outer field, so the hidden one keeps its default.
  EXPECT_EQ(back.Base.ID, "");
}

TEST(MsgpackEncode, AppendsAndKeepsOutputOnError) {
  std::string out = "prefix";
  int64_t three_hundred = 300;
  ASSERT_FALSE(AppendValue(&out, reflect::TypeOf<int64_t>(), &three_hundred));
  // 300 is 0x012c, too big for one byte, so it takes the two-byte unsigned form cd.
  EXPECT_EQ(out, "prefix\xcd\x01\x2c");

  auto n = reflect::Ptr<Node>::Make();
  n->Next = n;  // a cycle: Go's encoders recurse until the stack gives out
  base::Error err = AppendValue(&out, reflect::TypeOf<Node>(), n.get());
  n->Next.reset();
  EXPECT_TRUE(base::Is(err, ErrExceededMaxDepth)) << err.Message();
  EXPECT_EQ(out, "prefix\xcd\x01\x2c");
}

}  // namespace
}  // namespace norq::encoding::msgpack
