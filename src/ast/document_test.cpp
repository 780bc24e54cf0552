/*
 * Checks the document container itself: the state of a new Document, the handing out of ref rows,
 * removal of root nodes, Reset, and the pool behind NewDocument and Recycle. The first four tests
 * each build a local Document, while the pool test draws documents from several threads at once.
 */
#include "ast/document.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace norq::ast {
namespace {

TEST(DocumentTest, NewDocumentIsEmptyWithBooleans) {
  Document doc;
  EXPECT_TRUE(doc.RootNodes.empty());
  EXPECT_GE(doc.RootNodes.capacity(), 48u);
  EXPECT_GE(doc.Fields.capacity(), 128u);
  EXPECT_EQ(doc.BooleanValues, (std::vector<bool>{false, true}));
  // One below the first row, so the first NextRefIndex call yields 0.
  EXPECT_EQ(doc.RefIndex, -1);
  EXPECT_EQ(doc.Refs.size(), 48u);
  EXPECT_EQ(doc.Input.TextPosition, Position{});
}

TEST(DocumentTest, NextRefIndexHandsOutRowsInTurnAndAgainAfterReset) {
  Document doc;
  // The 48 rows present from construction are used up first; the next call returns 48 and grows
  // Refs to 49.
  for (int64_t i = 0; i < 48; i++) EXPECT_EQ(doc.NextRefIndex(), i);
  EXPECT_EQ(doc.Refs.size(), 48u);
  EXPECT_EQ(doc.NextRefIndex(), 48);
  EXPECT_EQ(doc.Refs.size(), 49u);
  RefList refs = doc.NewEmptyRefs();
  EXPECT_TRUE(refs.empty());
  EXPECT_GE(refs.capacity(), 8u);
  doc.Reset();
  EXPECT_EQ(doc.NextRefIndex(), 0);
}

TEST(DocumentTest, RootNodeRemoval) {
  Document doc;
  Node a{NodeKindObjectTypeDefinition, 0};
  // Shares Ref 0 with a, so only the kind tells the two nodes apart.
  Node b{NodeKindScalarTypeDefinition, 0};
  doc.RootNodes = {a, b, a};
  doc.DeleteRootNode(a);
  // One call removes one occurrence: {a, b, a} loses its first a and keeps the last.
  EXPECT_EQ(doc.RootNodes, (std::vector<Node>{b, a}));
  doc.DeleteRootNode(Node{NodeKindEnumTypeDefinition, 3});
  EXPECT_EQ(doc.RootNodes.size(), 2u);
  doc.Index.MergedTypeExtensions = {b};
  doc.RemoveMergedTypeExtensions();
  EXPECT_EQ(doc.RootNodes, (std::vector<Node>{a}));
  // Removal edits RootNodes only and leaves the index's list of merged extensions as it was.
  EXPECT_EQ(doc.Index.MergedTypeExtensions.size(), 1u);
}

TEST(DocumentTest, ResetEmptiesListsIndexAndInput) {
  Document doc;
  doc.ImportObjectTypeDefinition("Query", "", {}, {});
  doc.ImportRootOperationTypeDefinition("Query", OperationTypeQuery);
  doc.NewEmptyRefs();
  doc.Reset();
  EXPECT_TRUE(doc.RootNodes.empty());
  EXPECT_TRUE(doc.ObjectTypeDefinitions.empty());
  EXPECT_TRUE(doc.RootOperationTypeDefinitions.empty());
  EXPECT_TRUE(doc.Input.RawBytes.empty());
  EXPECT_TRUE(doc.Index.QueryTypeName.empty());
  EXPECT_FALSE(doc.NodeByNameStr("Query").second);
  EXPECT_EQ(doc.RefIndex, -1);
  EXPECT_EQ(doc.BooleanValues.size(), 2u);
}

TEST(DocumentPoolTest, RecycledDocumentsComeBackResetUnderConcurrentUse) {
  // Bounded stress of the process-wide pool from several threads; run it
  // under ThreadSanitizer as well.
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  std::atomic<int> dirty{0};
  for (int t = 0; t < kThreads; t++) {
    // t is captured by value because the loop changes it while threads run; the other locals
    // outlive the threads thanks to the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; i++) {
        std::unique_ptr<Document> doc = NewDocument();
        if (!doc->RootNodes.empty() || !doc->Input.RawBytes.empty()) dirty++;
        // Dirties the document before it goes back, so a missed reset would show in a later round.
        doc->ImportScalarTypeDefinition("S" + std::to_string(t), "");
        Recycle(std::move(doc));
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(dirty.load(), 0);
}

}  // namespace
}  // namespace norq::ast
