/*
 * Exercises HashTable with int nodes whose hash is easy to predict. Walk turns the table into a
 * vector in iteration order, so that bucket order and chain order can be compared in one step.
 * Nodes can count their own destruction through a pointer, which shows which operations delete
 * nodes and which only let go of them.
 */
#include "base/hash_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Number : public Utils::IHashNode {
public:
    Number(int value, int* deleted = nullptr) : value(value), deleted_(deleted) {}
    ~Number() override {
        if (deleted_) ++*deleted_;
    }
    // The last decimal digit for values of 0 and more: 14 gives 4, which lands in bucket 1 of 3.
    uint32_t Hash() const override { return static_cast<uint32_t>(value) % 10; }
    int Compare(const IHashNode& other) const override {
        int o = static_cast<const Number&>(other).value;
        return value < o ? -1 : value > o ? 1 : 0;
    }
    int value;

private:
    int* deleted_;
};

std::vector<int> Walk(const Utils::HashTable& table) {
    std::vector<int> values;
    Utils::HashTable::Iterator it = table.Begin();
    if (!it.Get()) return values;
    do values.push_back(it.As<Number>()->value);
    while (it.Next());
    EXPECT_EQ(it.Bucket(), -1);
    return values;
}

TEST(HashTableTest, ChainsAreOrderedAndRefuseEquals) {
    Utils::HashTable table(3);
    std::vector<Number> numbers = {23, 5, 2, 14, 8, 11};  // hashes 3 5 2 4 8 1 -> buckets 0 2 2 1 2 1
    for (Number& n : numbers) ASSERT_TRUE(table.Insert(&n));
    // Bucket 0 holds 23, bucket 1 holds 11 and 14, bucket 2 holds 2, 5 and 8.
    EXPECT_EQ(Walk(table), (std::vector<int>{23, 11, 14, 2, 5, 8}));
    Number again(14);
    EXPECT_FALSE(table.Insert(&again));
    EXPECT_EQ(table.Count(), 6u);
    EXPECT_EQ(Walk(table), (std::vector<int>{23, 11, 14, 2, 5, 8}));
}

TEST(HashTableTest, FindAndUnlink) {
    Utils::HashTable table(3);
    std::vector<Number> numbers = {2, 5, 8};
    for (Number& n : numbers) table.Insert(&n);
    bool found = false;
    Number key(5);
    Utils::HashTable::Iterator it = table.Find(key, found);
    ASSERT_TRUE(found);
    EXPECT_EQ(it.Get(), &numbers[1]);
    // 6 falls in bucket 0, which is empty, as 7 falls in empty bucket 1 below.
    Number absent(6);
    table.Find(absent, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(table.Lookup(Number(7)), nullptr);
    EXPECT_EQ(table.Unlink(it), &numbers[1]);
    EXPECT_EQ(Walk(table), (std::vector<int>{2, 8}));
    EXPECT_EQ(table.Count(), 2u);
}

TEST(HashTableTest, FreeBucketsKeepsNodesDeleteAllDeletesThem) {
    int deleted = 0;
    Utils::HashTable table(7);
    Number kept(1, &deleted);
    table.Insert(&kept);
    table.FreeBuckets();
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_TRUE(Walk(table).empty());
    EXPECT_EQ(deleted, 0);
    // Insert remakes the freed bucket array. These nodes come from new, as DeleteAll needs; kept
    // is no longer linked and is not touched.
    for (int v : {3, 4}) table.Insert(new Number(v, &deleted));
    table.DeleteAll();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(table.Count(), 0u);
}

TEST(HashTableTest, ForgetEmptiesTheBucketsAndKeepsTheNodes) {
    int deleted = 0;
    Utils::HashTable table(7);
    Number a(1, &deleted), b(8, &deleted), c(9, &deleted);
    for (Number* n : {&a, &b, &c}) table.Insert(n);
    // a still points to b, both having been in bucket 1; inserting a again resets that link.
    table.Forget();
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_TRUE(Walk(table).empty());
    EXPECT_EQ(table.Lookup(Number(8, nullptr)), nullptr);
    EXPECT_EQ(deleted, 0);
    // The nodes come in again as new ones, chained afresh.
    for (Number* n : {&c, &a}) table.Insert(n);
    EXPECT_EQ(Walk(table), (std::vector<int>{1, 9}));
}

}  // namespace
