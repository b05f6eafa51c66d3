/*
 * Checks the ID lists, the path and seek key limits and the conversions between numbers and text.
 * The IdList tests mostly use a list of their own, while the last of them and the CommandState
 * test work on the module's shared state, so they set up what they check.
 */
#include "commands/commandState.h"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <string>

#include "commands/commandNumber.h"

namespace {

// Counts how often it was closed, which shows whether registration called the close function.
struct item {
  int closes = 0;
};
int closeItem(item* i) {
  i->closes++;
  return 0;
}

class IdList : public ::testing::Test {
 protected:
  void SetUp() override { list.present = true; }
  commandIdList list;
  // One more than the list has slots, so that the last item can be refused.
  item items[idListSlots + 1];
};

TEST_F(IdList, LowestFreeIdIsTakenAndReused) {
  EXPECT_EQ(idListRegister(list, items[0], closeItem), 1);
  EXPECT_EQ(idListRegister(list, items[1], closeItem), 2);
  EXPECT_EQ(idListRegister(list, items[2], closeItem), 3);
  idListRemove(list, 2);
  EXPECT_EQ(idListFind(list, 2), nullptr);
  EXPECT_EQ(idListRegister(list, items[3], closeItem), 2);
  EXPECT_EQ(idListFind(list, 2), &items[3]);
  EXPECT_EQ(list.count, 3);
  // Releasing an empty slot or an ID outside 1..256 leaves the count alone.
  for (int64_t id : {int64_t{0}, int64_t{-1}, int64_t{4}, int64_t{257}, int64_t{1} << 40})
    idListRemove(list, id);
  EXPECT_EQ(list.count, 3);
  // 65537 would turn into the occupied ID 1 if it were cut to 16 bits.
  for (int64_t id : {int64_t{0}, int64_t{-1}, int64_t{257}, int64_t{65537}})
    EXPECT_EQ(idListFind(list, id), nullptr) << id;
}

TEST_F(IdList, TheTwoHundredFiftySeventhIsRefusedAndClosed) {
  // Stops at the first wrong ID, since the checks below need a completely full list.
  for (int i = 0; i < idListSlots; i++) ASSERT_EQ(idListRegister(list, items[i], closeItem), i + 1);
  EXPECT_EQ(idListRegister(list, items[idListSlots], closeItem), -120);
  EXPECT_EQ(items[idListSlots].closes, 1);
  EXPECT_EQ(list.count, idListSlots);
  for (int i = 0; i < idListSlots; i++) EXPECT_EQ(items[i].closes, 0);
  for (int64_t id = 1; id <= idListSlots; id++) EXPECT_NE(idListFind(list, id), &items[idListSlots]);
  // With a single gap in the list, the item refused before must receive exactly that ID.
  idListRemove(list, 17);
  EXPECT_EQ(idListRegister(list, items[idListSlots], closeItem), 17);
}

TEST_F(IdList, GivenUpListRefusesAndFindsNothing) {
  createIdLists();
  // The casts work because registering and finding only handle addresses; no close function is
  // passed, so the items are never used as tables, indexes or relations.
  EXPECT_EQ(registerTable(*reinterpret_cast<table4*>(&items[0])), 1);
  EXPECT_EQ(registerIndex(*reinterpret_cast<index4*>(&items[1])), 1);
  EXPECT_EQ(registerRelation(*reinterpret_cast<relate4*>(&items[2])), 1);
  releaseIdLists();
  EXPECT_EQ(tableById(1), nullptr);
  EXPECT_EQ(indexById(1), nullptr);
  EXPECT_EQ(relationById(1), nullptr);
  // A list that was given up refuses with the same code as a full one, although its slots are
  // empty.
  EXPECT_EQ(registerTable(*reinterpret_cast<table4*>(&items[0])), -120);
}

TEST(CommandState, PathAndSeekKeyRefuseWhatDoesNotFit) {
  EXPECT_STREQ(joinPath("/data/", "t.dbf"), "/data/t.dbf");
  EXPECT_NE(joinPath(std::string(200, 'a'), std::string(55, 'b')), nullptr);
  EXPECT_EQ(joinPath(std::string(200, 'a'), std::string(56, 'b')), nullptr);
  EXPECT_EQ(joinPath(std::string(300, 'a'), ""), nullptr);
  EXPECT_TRUE(storeSeekKey(std::string(seekKeyMax, 'k')));
  EXPECT_FALSE(storeSeekKey(std::string(seekKeyMax + 1, 'x')));
  // The longer key was refused, so the earlier one must still be stored.
  EXPECT_EQ(commandStateGet().seekKey, std::string(seekKeyMax, 'k'));
}

// Being numeric and having a value are separate results: "--3" counts as numeric yet gives 0,
// "1-2" gives 1, and twenty nines stop at the largest 64-bit integer.
TEST(CommandNumber, NumericTextsAndTheirLeadingInteger) {
  const struct {
    const char* text;
    bool numeric;
    int64_t value;
  } cases[] = {
      {"3", true, 3},        {"3.9", true, 3},     {"-12", true, -12},  {"-0", true, 0},
      {".5", true, 0},       {"--3", true, 0},     {"1-2", true, 1},    {"007", true, 7},
      {"65538", true, 65538}, {"99999999999999999999", true, std::numeric_limits<int64_t>::max()},
      {"", false, 0},        {".", false, 0},      {"-", false, 0},     {"-.", false, 0},
      {"3a", false, 0},      {" 3", false, 0},     {"+3", false, 0},    {"1e5", false, 0},
  };
  for (const auto& c : cases) {
    // Starts at a value no case expects, so a refused text must also be seen to set 0.
    int64_t value = -99;
    EXPECT_EQ(numberFromText(c.text, value), c.numeric) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(CommandNumber, DoublesInTheShortestFormThatReadsBack) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.5, "0.5"}, {12345.67, "12345.67"}, {-2.25, "-2.25"}, {3, "3"},
               {0.1, "0.1"}, {1234567.0, "1234567"}, {1e-7, "1e-07"}};
  for (const auto& c : cases) EXPECT_EQ(textFromDouble(c.value), c.text);
  // These values have no short decimal form to compare with, so the text is parsed back and must
  // give exactly the same double.
  for (double d : {1.0 / 3.0, 123456789.123, 2.0 / 7.0 * 1e-300, 6.02214076e23}) {
    const std::string text = textFromDouble(d);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, d) << text;
  }
}

}  // namespace
