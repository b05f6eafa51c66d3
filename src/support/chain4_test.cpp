/*
 * Checks order, last, selected and count after inserts, removals and pops. The forward and
 * backward helpers start their walks from null, one following the next links and the other the
 * prev links, so a break in either direction shows.
 */
#include "support/chain4.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct item {
  // Must stay first: forward and backward cast a node pointer straight to its item.
  chain4node link;
  int value;
};

class ChainTest : public ::testing::Test {
 protected:
  item items[5] = {{{}, 0}, {{}, 1}, {{}, 2}, {{}, 3}, {{}, 4}};
  chain4 list;

  void appendAll(int n) {
    for (int i = 0; i < n; i++) chain4append(list, &items[i].link);
  }
  std::vector<int> forward() const {
    std::vector<int> out;
    for (chain4node* n = chain4next(list, nullptr); n; n = chain4next(list, n))
      out.push_back(reinterpret_cast<item*>(n)->value);
    return out;
  }
  std::vector<int> backward() const {
    std::vector<int> out;
    for (chain4node* n = chain4previous(list, nullptr); n; n = chain4previous(list, n))
      out.push_back(reinterpret_cast<item*>(n)->value);
    return out;
  }
};

TEST_F(ChainTest, InsertAfterAndBeforeKeepOrderAndLast) {
  chain4insertAfter(list, nullptr, &items[1].link);         // empty list: the only node
  chain4insertBefore(list, &items[1].link, &items[0].link); // before the first
  chain4insertAfter(list, list.last, &items[3].link);       // after the last: new last
  chain4insertAfter(list, &items[1].link, &items[2].link);  // in the middle
  // Item 4 goes between last (item 3) and item 0 in the ring, which makes it the first, as
  // last->next.
  chain4insertBefore(list, &items[0].link, &items[4].link); // new first, last unchanged
  EXPECT_EQ(forward(), (std::vector<int>{4, 0, 1, 2, 3}));
  EXPECT_EQ(backward(), (std::vector<int>{3, 2, 1, 0, 4}));
  EXPECT_EQ(list.last, &items[3].link);
  EXPECT_EQ(list.count, 5u);
}

TEST_F(ChainTest, AppendAndPopMakeAStack) {
  appendAll(3);
  EXPECT_EQ(chain4pop(list), &items[2].link);
  EXPECT_EQ(chain4pop(list), &items[1].link);
  EXPECT_EQ(chain4pop(list), &items[0].link);
  // The list is empty, so pop hands back the null it read from last.
  EXPECT_EQ(chain4pop(list), nullptr);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.last, nullptr);
}

TEST_F(ChainTest, RemovingTheSelectedNodeMovesTheSelectionBack) {
  appendAll(3);
  list.selected = &items[1].link;
  // The selection moves to the removed node's prev, read before the node is unlinked.
  chain4remove(list, &items[1].link);
  EXPECT_EQ(list.selected, &items[0].link);
  // The first node's prev is the last: the selection wraps to it.
  chain4remove(list, &items[0].link);
  EXPECT_EQ(list.selected, &items[2].link);
  chain4remove(list, &items[2].link);
  // The removed node was alone, so there is no other to select.
  EXPECT_EQ(list.selected, nullptr);
  EXPECT_EQ(list.count, 0u);
}

TEST_F(ChainTest, RemovingTheLastMakesItsPrevLastAndKeepsOthersSelected) {
  appendAll(4);
  // Selected is not the node removed below, so it stays put.
  list.selected = &items[0].link;
  chain4remove(list, &items[3].link);
  EXPECT_EQ(list.last, &items[2].link);
  EXPECT_EQ(list.selected, &items[0].link);
  chain4remove(list, nullptr);  // ignored
  EXPECT_EQ(forward(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(list.count, 3u);
}

TEST_F(ChainTest, ContainsAndWalkEnds) {
  EXPECT_EQ(chain4next(list, nullptr), nullptr);
  EXPECT_EQ(chain4previous(list, nullptr), nullptr);
  appendAll(2);
  EXPECT_TRUE(chain4contains(list, &items[1].link));
  // Item 2 was not linked: the walk ends at last without meeting it.
  EXPECT_FALSE(chain4contains(list, &items[2].link));
  EXPECT_EQ(chain4next(list, &items[1].link), nullptr);
  EXPECT_EQ(chain4previous(list, &items[0].link), nullptr);
}

TEST(ChainCount, HoldsMoreThanSixteenBitsOfNodes) {
  // Full size from the start, so the node addresses stay fixed while linked; 70000 exceeds 65535,
  // the 16-bit limit.
  std::vector<chain4node> nodes(70000);
  chain4 list;
  for (auto& n : nodes) chain4append(list, &n);
  EXPECT_EQ(list.count, 70000u);
  EXPECT_EQ(chain4pop(list), &nodes.back());
  EXPECT_EQ(list.count, 69999u);
}

}  // namespace
