// The order files dropped at once are repaired in: Explorer's, numbers by
// value and case aside, on Windows by the system's own rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/names.h"
#include "support/case_names.h"

namespace {

struct OrderCase {
  const char* what;
  const char* first;
  const char* second;  // comes after first
};

class NameOrderTest : public ::testing::TestWithParam<OrderCase> {};

// Each pair is compared both ways round, so a comparison that returns 0, or the same sign whatever
// the order of its arguments, fails.
TEST_P(NameOrderTest, PutsTheFirstBeforeTheSecond) {
  const OrderCase& order = GetParam();
  EXPECT_LT(CompareNamesAsExplorer(order.first, order.second, kSystemCodePage), 0);
  EXPECT_GT(CompareNamesAsExplorer(order.second, order.first, kSystemCodePage), 0);
}

// Plain byte order would get most of these wrong: 'B' (66) sorts below 'a' (97), and "10" below
// "2". In the last pair the folder must decide, 2 before 10, although x.wav comes after a.wav.
INSTANTIATE_TEST_SUITE_P(
    Names, NameOrderTest,
    ::testing::Values(
        OrderCase{"numbers by value", "Track2.wav", "Track10.wav"},
        OrderCase{"case aside", "track1.wav", "Track2.wav"},
        OrderCase{"letters case aside", "alone.wav", "Beta.wav"},
        OrderCase{"a number inside", "a9b.wav", "a10b.wav"},
        OrderCase{"the second number decides", "a1-b2.wav", "a1-b10.wav"},
        OrderCase{"digits before letters", "1 song.wav", "a song.wav"},
        OrderCase{"folders as names", "/m/Disc 2/x.wav", "/m/Disc 10/a.wav"}),
    CaseName<OrderCase>);

TEST(NameList, SortsItsNamesInExplorersOrder) {
  static NameList list;
  // The list is static and outlives a run of the test, so it is emptied before use.
  ClearNames(list, kSystemCodePage);
  // By bytes these would sort as 10, 100, 9, B, a.
  for (const char* name : {"10.wav", "9.wav", "B.wav", "a.wav", "100.wav"}) {
    ASSERT_TRUE(AddName(list, name, static_cast<int>(std::strlen(name))));
  }
  SortNamesAsExplorer(list, 0);
  std::vector<std::string> sorted;
  for (int i = 0; i < list.count; ++i) sorted.push_back(NameAt(list, i));
  EXPECT_EQ(sorted, (std::vector<std::string>{"9.wav", "10.wav", "100.wav",
                                              "a.wav", "B.wav"}));
}

TEST(NameList, RefusesANameThatDoesNotFitAndKeepsTheOthers) {
  static NameList list;
  ClearNames(list, kSystemCodePage);
  static char big[kListedNameBytes];
  // No terminator is written, so the length passed to AddName has to mark the end.
  std::memset(big, 'x', sizeof big);
  ASSERT_TRUE(AddName(list, "a.wav", 5));
  // The limits expected here count one byte beyond each name's length: "a.wav" takes 6, leaving
  // kListedNameBytes - 6, so this name is one byte too long and the next fits exactly.
  EXPECT_FALSE(AddName(list, big, kListedNameBytes - 6));
  EXPECT_EQ(list.count, 1);
  EXPECT_TRUE(AddName(list, big, kListedNameBytes - 7));
  EXPECT_EQ(list.count, 2);
}

}  // namespace
