/*
 * Tests how RefList and RefRows share a document's rows, going through Document as real callers
 * do. The cases follow a list's life: it gets a row from NewEmptyRefs, is edited there, leaves it
 * on the ninth ref, and is copied or moved. The last ones let lists outlive a reset, a recycled
 * document or the document itself. Most checks look at both sides, the list's refs with InRow and
 * the raw contents of the row, since a list could look right while writing into the wrong place.
 */
#include "ast/ref_list.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ast/document.h"

namespace norq::ast {
namespace {

// Copies the row into a vector so that it can be compared with one in a single expectation.
std::vector<int64_t> Row(const Document& doc, size_t row) {
  return {doc.Refs[row].begin(), doc.Refs[row].end()};
}

TEST(RefRowsTest, NewDocumentHas48ZeroedRowsAndNoRowInUse) {
  Document doc;
  EXPECT_EQ(doc.RefIndex, -1);
  ASSERT_EQ(doc.Refs.size(), 48u);
  for (size_t r = 0; r < 48; r++) EXPECT_EQ(Row(doc, r), std::vector<int64_t>(8, 0)) << r;
}

TEST(RefRowsTest, ListsWriteIntoRowsInTurnAndRow0AgainAfterReset) {
  Document doc;
  std::vector<RefList> lists;
  // 49 lists are one more than the 48 initial rows, so the last forces an appended row. The vector
  // also reallocates as it grows, which moves the lists, and each row must follow its list for the
  // later writes to land in it.
  for (int64_t i = 0; i < 49; i++) {
    lists.push_back(doc.NewEmptyRefs());
    EXPECT_EQ(doc.RefIndex, i);
    lists.back().push_back(100 + i);
  }
  ASSERT_EQ(doc.Refs.size(), 49u);
  for (size_t r = 0; r < 49; r++) EXPECT_EQ(doc.Refs[r][0], 100 + static_cast<int64_t>(r));

  // Destroying the lists releases their rows, so the reset below finds no list to move out.
  lists.clear();
  doc.Reset();
  EXPECT_EQ(doc.RefIndex, -1);
  // The appended row is kept: a reset starts again at row 0 but doesn't shrink the rows.
  EXPECT_EQ(doc.Refs.size(), 49u);
  // Rows keep what they hold until a new list writes over them.
  EXPECT_EQ(doc.Refs[1][0], 101);
  RefList again = doc.NewEmptyRefs();
  EXPECT_EQ(doc.RefIndex, 0);
  again.push_back(7);
  EXPECT_EQ(doc.Refs[0][0], 7);
}

TEST(RefRowsTest, EightRefsStayInTheRowAndTheNinthMovesTheList) {
  Document doc;
  RefList refs = doc.NewEmptyRefs();
  EXPECT_TRUE(refs.empty());
  EXPECT_EQ(refs.capacity(), 8u);
  EXPECT_TRUE(refs.InRow());
  for (int64_t i = 1; i <= 8; i++) refs.push_back(i);
  EXPECT_TRUE(refs.InRow());
  const std::vector<int64_t> eight{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(Row(doc, 0), eight);

  refs.push_back(9);
  EXPECT_FALSE(refs.InRow());
  // Written after the move, so the row must still show 1 in its first place; the comparison below
  // checks that.
  refs[0] = -5;
  refs.push_back(10);
  EXPECT_EQ(Row(doc, 0), eight);
  EXPECT_EQ(refs, (RefList{-5, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// Each case starts from a list holding {1, 2, 3} in row 0.
TEST(RefRowsTest, EditsStayInTheRowWhileEightRefsFit) {
  struct Case {
    std::string name;
    std::function<void(RefList&)> edit;
    RefList want;
    bool inRow;
  };
  const std::vector<Case> cases = {
      {"insert at front", [](RefList& l) { l.insert(l.begin(), 0); }, {0, 1, 2, 3}, true},
      {"insert a range in the middle",
       [](RefList& l) {
         // The tail {2, 3} moves up by two places, still inside the row.
         l.insert(l.begin() + 1, {7, 8});
       },
       {1, 7, 8, 2, 3},
       true},
      {"insert itself",
       [](RefList& l) { l.insert(l.begin() + 1, l.begin(), l.end()); },
       {1, 1, 2, 3, 2, 3},
       true},
      {"insert itself past eight",
       [](RefList& l) {
         // The first insert gives six refs and still fits. The second needs twelve and reads from
         // the very storage being replaced, so it covers both the self-insert copy and the move
         // out of the row.
         l.insert(l.end(), l.begin(), l.end());
         l.insert(l.begin(), l.begin(), l.end());
       },
       {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3},
       false},
      {"insert six past eight",
       [](RefList& l) {
         // 3 + 6 = 9 refs, one more than the row holds.
         l.insert(l.begin() + 2, {4, 4, 4, 4, 4, 4});
       },
       {1, 2, 4, 4, 4, 4, 4, 4, 3},
       false},
      {"erase one", [](RefList& l) { l.erase(l.begin() + 1); }, {1, 3}, true},
      {"erase all", [](RefList& l) { l.erase(l.begin(), l.end()); }, {}, true},
      {"clear then refill",
       [](RefList& l) {
         l.clear();
         for (int64_t i = 0; i < 8; i++) l.push_back(9);
       },
       {9, 9, 9, 9, 9, 9, 9, 9},
       true},
      {"assign a short copy",
       [](RefList& l) {
         // A temporary is move-assigned: the list gives up its row and takes the temporary's
         // storage, so it ends outside the row although two refs would fit.
         l = RefList{5, 6};
       },
       {5, 6},
       false},
      {"copy-assign eight",
       [](RefList& l) {
         // A named const list forces copy assignment, which reuses the row because eight refs fit
         // exactly.
         const RefList other{8, 7, 6, 5, 4, 3, 2, 1};
         l = other;
       },
       {8, 7, 6, 5, 4, 3, 2, 1},
       true},
      {"copy-assign nine",
       [](RefList& l) {
         // One ref more than above, so copy assignment has to allocate.
         const RefList other{9, 8, 7, 6, 5, 4, 3, 2, 1};
         l = other;
       },
       {9, 8, 7, 6, 5, 4, 3, 2, 1},
       false},
  };
  for (const Case& c : cases) {
    Document doc;
    RefList list = doc.NewEmptyRefs();
    list.insert(list.end(), {1, 2, 3});
    c.edit(list);
    EXPECT_EQ(list, c.want) << c.name;
    EXPECT_EQ(list.InRow(), c.inRow) << c.name;
    // Only the first size() places are compared, as the row may still hold older refs behind them.
    if (c.inRow) {
      EXPECT_EQ(std::vector<int64_t>(doc.Refs[0].begin(), doc.Refs[0].begin() + list.size()),
                std::vector<int64_t>(c.want.begin(), c.want.end()))
          << c.name;
    }
  }
}

TEST(RefRowsTest, CopiesHaveStorageOfTheirOwnAndMovesHandTheRowOn) {
  Document doc;
  RefList refs = doc.NewEmptyRefs();
  refs.push_back(1);
  RefList copy = refs;
  EXPECT_FALSE(copy.InRow());
  copy.push_back(2);
  copy[0] = 9;
  EXPECT_EQ(refs, (RefList{1}));
  // Place 1 of the row is still zero, so the copy's push_back went to other storage.
  EXPECT_EQ(doc.Refs[0][1], 0);

  // After the move the row belongs to moved, and refs is left empty without storage.
  RefList moved = std::move(refs);
  EXPECT_TRUE(moved.InRow());
  moved.push_back(3);
  EXPECT_EQ(doc.Refs[0][1], 3);

  // A record copy copies its lists.
  int64_t set = doc.AddSelectionSet().Ref;
  doc.AddSelection(set, Selection{SelectionKindField, 0});
  // Taken by value on purpose: the push below must reach only this copy, not the document's
  // record.
  SelectionSet record = doc.SelectionSets[set];
  record.SelectionRefs.push_back(5);
  EXPECT_EQ(doc.SelectionSets[set].SelectionRefs.size(), 1u);
}

TEST(RefRowsTest, ShortChildListsOfTheDocumentStayInRows) {
  Document doc;
  int64_t set = doc.AddSelectionSet().Ref;
  for (int64_t i = 0; i < 8; i++) {
    Field f;
    f.Name = doc.Input.AppendInputString("f" + std::to_string(i));
    int64_t field = doc.AddField(f).Ref;
    doc.AddArgumentToField(field, doc.ImportArgument("a", Value{ValueKindNull, 0, {}}));
    doc.AddSelection(set, Selection{SelectionKindField, field});
  }
  EXPECT_TRUE(doc.SelectionSets[set].SelectionRefs.InRow());
  for (const Field& f : doc.Fields) EXPECT_TRUE(f.Arguments.Refs.InRow());
  // One row for the set and one per field, in the order they were started.
  EXPECT_EQ(doc.RefIndex, 8);
  // The eighth entry is the ref of the eighth Selection, which is 7 as refs count from 0.
  EXPECT_EQ(doc.Refs[0][7], 7);

  int64_t copy = doc.CopySelectionSet(set);
  EXPECT_TRUE(doc.SelectionSets[copy].SelectionRefs.InRow());
  EXPECT_EQ(doc.SelectionSets[copy].SelectionRefs.size(), 8u);
  // The copied set has fields of its own, appended last, so back() is a copied field with an
  // argument list in a row.
  EXPECT_TRUE(doc.Fields.back().Arguments.Refs.InRow());

  Field ninth;
  ninth.Name = doc.Input.AppendInputString("g");
  doc.AddSelection(set, Selection{SelectionKindField, doc.AddField(ninth).Ref});
  EXPECT_FALSE(doc.SelectionSets[set].SelectionRefs.InRow());
  EXPECT_EQ(doc.SelectionSets[set].SelectionRefs.size(), 9u);
}

TEST(RefRowsTest, ListsLeftOutsideTheDocumentKeepTheirRefsOverResetAndItsEnd) {
  auto doc = std::make_unique<Document>();
  int64_t set = doc->AddSelectionSet().Ref;
  doc->AddSelection(set, Selection{SelectionKindField, 4});
  doc->AddSelection(set, Selection{SelectionKindField, 5});
  // Moves the list out of the record, so row 0 now has an owner outside the document.
  RefList kept = std::move(doc->SelectionSets[set].SelectionRefs);
  ASSERT_TRUE(kept.InRow());

  doc->Reset();
  EXPECT_FALSE(kept.InRow());
  RefList reused = doc->NewEmptyRefs();
  // Overwrites all of row 0; had kept still pointed there, it would read -1.
  for (int64_t i = 0; i < 8; i++) reused.push_back(-1);
  // The list holds the refs of the two Selection records, 0 and 1, not the field refs 4 and 5.
  EXPECT_EQ(kept, (RefList{0, 1}));

  // This list takes row 1, the row after the one used by reused.
  RefList outliving = doc->NewEmptyRefs();
  outliving.push_back(42);
  // A row handed out again while a list still writes into it (RefIndex set
  // back by hand) moves that list out first.
  doc->RefIndex = 0;
  RefList second = doc->NewEmptyRefs();
  second.push_back(43);
  EXPECT_EQ(outliving, (RefList{42}));
  EXPECT_FALSE(outliving.InRow());

  // A row index set past the rows by hand is refused, not written.
  doc->RefIndex = 100;
  EXPECT_THROW(doc->NewEmptyRefs(), std::out_of_range);
  EXPECT_THROW(doc->Refs[49], std::out_of_range);
  // The next list takes row 3, which no list has used in this test.
  doc->RefIndex = 2;

  RefList last = doc->NewEmptyRefs();
  last.push_back(44);
  // Destroys the document through the unique_ptr; this is not Document::Reset. The list must get
  // storage of its own before the rows are freed.
  doc.reset();
  EXPECT_FALSE(last.InRow());
  last.push_back(45);
  EXPECT_EQ(last, (RefList{44, 45}));
}

TEST(RefRowsTest, RecycledDocumentGivesRowsBackWithoutTouchingListsOutside) {
  std::unique_ptr<Document> doc = NewDocument();
  RefList outside = doc->NewEmptyRefs();
  outside.push_back(3);
  // The document is given away here, and the list must have left its row by the time the call
  // returns.
  Recycle(std::move(doc));
  EXPECT_FALSE(outside.InRow());
  EXPECT_EQ(outside, (RefList{3}));
}

}  // namespace
}  // namespace norq::ast
