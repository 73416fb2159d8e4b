/*
 * Checks KuidHashMap on small hand-placed records and on 20,000 generated ones: bucket choice,
 * iteration order, equal KUIDs, removal and look-up. The map holds pointers only, so each test
 * declares its records before the map and leaves them in place while they are in it.
 */
#include "base/kuid_hash_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The map finds the key through the member kuid; id tells apart records whose KUIDs are equal.
struct Record {
    KUID kuid;
    int id;
};

std::vector<int> Order(const KuidHashMap<Record>& map) {
    std::vector<int> ids;
    for (auto it = map.Begin(); !it.AtEnd(); it.Next()) ids.push_back(it->id);
    return ids;
}

TEST(KuidHashMapTest, BucketOfKUID) {
    struct Case {
        KUID kuid;
        uint32_t bucket;
    };
    // Worked values: (5,10,0) gives 320 ^ 5 = 325, bucket 34; version 3 makes it 326, bucket 35.
    // The null KUID gives 31 ^ 127 = 96, the last bucket.
    const Case cases[] = {
        {{0, 0, 0}, 0},
        {{5, 10, 0}, ((10u << 5) ^ 5u) % 97},
        {{5, 10, 3}, ((10u << 5) ^ 5u ^ 3u) % 97},
        {{-1, -1, 127}, ((0xFFFFFFFFu << 5) ^ 0xFFFFFFFFu ^ 127u) % 97},
        {{97, 0, 0}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ((KuidHashMap<Record>::BucketOf(c.kuid, 97)), c.bucket);
}

TEST(KuidHashMapTest, IterationIsBucketByBucketInInsertionOrder) {
    // Buckets: (2,0,0) -> 2, (1,0,0) -> 1, (99,0,0) -> 2, (0,0,0) -> 0.
    Record a{{2, 0, 0}, 1}, b{{1, 0, 0}, 2}, c{{99, 0, 0}, 3}, d{{0, 0, 0}, 4}, e{{2, 0, 0}, 5};
    KuidHashMap<Record> map;
    for (Record* r : {&a, &b, &c, &d, &e}) map.Insert(r);
    EXPECT_EQ(Order(map), (std::vector<int>{4, 2, 1, 3, 5}));
    EXPECT_EQ(map.Count(), 5u);

    auto it = map.Begin();
    it.SeekBucket(2);
    EXPECT_EQ(it->id, 1);
    it.SeekBucket(3);
    EXPECT_TRUE(it.AtEnd());

    // Find gives the first of equal KUIDs; the iterator goes on in map order.
    auto found = map.Find(KUID(2, 0, 0));
    ASSERT_FALSE(found.AtEnd());
    EXPECT_EQ(found->id, 1);
    // FindNext passes over record 3, which shares bucket 2 but has another KUID, while Next below
    // stops at it.
    EXPECT_EQ(map.FindNext(found)->id, 5);
    EXPECT_TRUE(map.FindNext(map.FindNext(found)).AtEnd());
    EXPECT_EQ(found.Next()->id, 3);
    EXPECT_TRUE(map.Find(KUID(2, 0, 1)).AtEnd());
}

TEST(KuidHashMapTest, EraseKeepsOrderAndLookups) {
    Record a{{2, 0, 0}, 1}, c{{99, 0, 0}, 3}, e{{2, 0, 0}, 5};
    KuidHashMap<Record> map;
    for (Record* r : {&a, &c, &e}) map.Insert(r);
    // Record 1 was the indexed first of two equal KUIDs, so Erase must search the bucket and make
    // record 5 the first.
    auto next = map.Erase(map.Find(KUID(2, 0, 0)));
    EXPECT_EQ(next->id, 3);
    EXPECT_EQ(map.Lookup(KUID(2, 0, 0)), &e);
    EXPECT_EQ(Order(map), (std::vector<int>{3, 5}));
    EXPECT_TRUE(map.Remove(&e));
    // The second Remove finds no entry with this KUID and reports false.
    EXPECT_FALSE(map.Remove(&e));
    EXPECT_EQ(map.Lookup(KUID(2, 0, 0)), nullptr);
    EXPECT_EQ(Order(map), (std::vector<int>{3}));
    map.Clear();
    EXPECT_TRUE(map.Begin().AtEnd());
    EXPECT_EQ(map.Count(), 0u);
}

TEST(KuidHashMapTest, ManyKUIDsInAnyBucketCount) {
    for (uint32_t buckets : {97u, 4093u}) {
        std::vector<Record> records;
        // All records are in the vector before the first Insert, because growing it would move
        // them and leave the map with dangling pointers.
        for (int i = 0; i < 20000; ++i) records.push_back({KUID(i % 5000, i / 5000, 0), i});
        KuidHashMap<Record> map(buckets);
        for (Record& r : records) map.Insert(&r);
        for (const Record& r : records) ASSERT_EQ(map.Lookup(r.kuid), &r);
        // Every entry once, each bucket's entries in insertion order.
        std::vector<int> seen;
        int lastBucket = -1;
        int lastId = -1;
        for (auto it = map.Begin(); !it.AtEnd(); it.Next()) {
            ASSERT_GE(it.Bucket(), lastBucket);
            if (it.Bucket() == lastBucket) {
                // Ids follow insertion order, so rising ids within rising buckets also prove that
                // no entry is visited twice.
                ASSERT_GT(it->id, lastId);
            }
            lastBucket = it.Bucket();
            lastId = it->id;
            seen.push_back(it->id);
        }
        EXPECT_EQ(seen.size(), records.size());
    }
}

TEST(KuidHashMapTest, KUIDEntriesAreTheirOwnKey) {
    KUID k(5, 10, 0);
    KuidHashMap<KUID> map;
    map.Insert(&k);
    EXPECT_EQ(map.Lookup(KUID(5, 10, 0)), &k);
}

}  // namespace
