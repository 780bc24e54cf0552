/*
 * Pins the hash to fixed XXH64 values and checks the name index built on it. The lookup test
 * relies on the order of insertion, because the first node under a name wins, and the removal test
 * checks that root type names follow their nodes.
 */
#include <gtest/gtest.h>

#include "ast/document.h"

namespace norq::ast {
namespace {

TEST(NameHashTest, IsXXH64WithSeedZero) {
  // Published XXH64 test vectors for seed 0.
  EXPECT_EQ(NameHash(""), 0xEF46DB3751D8E999ULL);
  EXPECT_EQ(NameHash("a"), 0xD24EC4F1A98C6E5BULL);
  EXPECT_EQ(NameHash("abc"), 0x44BC2CF5AD770999ULL);
}

TEST(IndexTest, LookUps) {
  Index index;
  EXPECT_EQ(index.FirstNodeByNameBytes("missing"), std::make_pair(InvalidNode, false));
  EXPECT_EQ(index.NodesByNameBytes("missing").second, false);

  // The extension goes in ahead of the definition, so the plain first lookup and the one that
  // skips extensions must give different answers.
  Node ext{NodeKindObjectTypeExtension, 0};
  Node def{NodeKindObjectTypeDefinition, 1};
  index.AddNodeStr("User", ext);
  index.AddNodeBytes("User", def);
  index.AddNodeStr("Other", Node{NodeKindScalarTypeDefinition, 0});
  EXPECT_EQ(index.NodesByNameStr("User"), std::make_pair(std::vector<Node>{ext, def}, true));
  EXPECT_EQ(index.FirstNodeByNameStr("User"), std::make_pair(ext, true));
  EXPECT_EQ(index.FirstNonExtensionNodeByNameBytes("User"), std::make_pair(def, true));

  // A second, equal entry for the extension shows that ReplaceNode changes both and leaves def
  // between them.
  index.AddNodeStr("User", ext);
  Node replaced{NodeKindUnionTypeDefinition, 9};
  index.ReplaceNode("User", ext, replaced);
  EXPECT_EQ(index.NodesByNameStr("User").first, (std::vector<Node>{replaced, def, replaced}));
  // An unknown name is ignored, even though the old node given does exist under "User".
  index.ReplaceNode("Nobody", def, replaced);
  EXPECT_EQ(index.NodesByNameStr("User").first[1], def);
}

TEST(IndexTest, RemoveNodeByNameClearsEqualRootTypeNames) {
  Index index;
  index.AddNodeStr("Query", Node{NodeKindObjectTypeDefinition, 0});
  index.AddNodeStr("Mutation", Node{NodeKindObjectTypeDefinition, 1});
  index.QueryTypeName = "Query";
  index.MutationTypeName = "Mutation";
  EXPECT_TRUE(index.IsRootOperationTypeNameString("Query"));
  index.RemoveNodeByName("Query");
  EXPECT_FALSE(index.FirstNodeByNameStr("Query").second);
  EXPECT_TRUE(index.QueryTypeName.empty());
  EXPECT_FALSE(index.IsRootOperationTypeNameString("Query"));
  // Removing "Query" must leave the other root type name and its node in place.
  EXPECT_TRUE(index.IsRootOperationTypeNameString("Mutation"));
  EXPECT_TRUE(index.FirstNodeByNameStr("Mutation").second);
  // An empty name is never a root type name, even when one is unset.
  EXPECT_FALSE(index.IsRootOperationTypeNameBytes(""));
}

}  // namespace
}  // namespace norq::ast
