/*
 * Exercises the integer list through its public calls: Add returns the index of the new item,
 * Capacity grows in fixed steps while the items keep their order, reads outside 0..Count-1 give 0,
 * and Clear drops both the count and the capacity.
 */
#include <gtest/gtest.h>

#include "common/vyn_integerlist.h"

using adrelon::common::TVynIntegerList;

TEST(IntegerList, GrowsInTheDocumentedStepsAndKeepsOrder) {
    TVynIntegerList list;
    std::vector<int> capacities;
    for (int i = 0; i < 118; ++i) {
        EXPECT_EQ(list.Add(i * 7 - 50), i);
        if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
    }
    // The expected capacities grow by 4 up to 12, then by 16 up to 76, then by a quarter: 76+19=95
    // and 95+23=118.
    EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
    EXPECT_EQ(list.Count(), 118);
    for (int i = 0; i < 118; ++i) ASSERT_EQ(list.Items(i), i * 7 - 50);
}

TEST(IntegerList, OutOfRangeReadsZeroAndClearEmpties) {
    TVynIntegerList list;
    list.Add(5);
    EXPECT_EQ(list.Items(-1), 0);
    EXPECT_EQ(list.Items(1), 0);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
    EXPECT_EQ(list.Items(0), 0);
    EXPECT_EQ(list.Add(9), 0);
    EXPECT_EQ(list.Items(0), 9);
}
