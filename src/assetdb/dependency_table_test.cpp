/*
 * Exercises the process-wide dependency table together with the asset index, whose records carry
 * the flags that the table updates. The tests set dependencies on one side, then look at the sets
 * of both entries, the record flags, the collected lists and the stream form. Table and index are
 * shared state, so the fixture clears the index before and after every test; records have to be in
 * the index before SetDependencies if their flags are to be looked at. The stream tests write
 * bytes, seek back to the start and read them into the same table.
 */
#include "assetdb/dependency_table.h"

#include <gtest/gtest.h>

#include "assetdb/asset_index.h"
#include "base/memory_stream.h"

namespace {

// The content numbers differ because Kuids sorts by content alone; the order A, B, C is also the
// sorted order.
const KUID kA{1, 1, 0}, kB{1, 2, 0}, kC{1, 3, 0};

KUIDList List(std::initializer_list<KUID> kuids) {
    KUIDList list;
    for (const KUID& k : kuids) list.Add(k);
    return list;
}

// Returns a sorted copy, since the order in a set changes when a removal moves the last entry into
// the gap. User and version play no part in the sort, so the members compared must differ in
// content.
std::vector<KUID> Kuids(const PymDependencyTable::EntrySet& set) {
    std::vector<KUID> out(set.begin(), set.end());
    std::sort(out.begin(), out.end(), [](const KUID& x, const KUID& y) { return x.content < y.content; });
    return out;
}

class DependencyTableTest : public ::testing::Test {
protected:
    void SetUp() override { gPymAssetIndex.Clear(); }
    void TearDown() override { gPymAssetIndex.Clear(); }

    // The index takes ownership of the record. The pointer returned is for looking at flags and
    // must not be used after the record is removed.
    PymAssetRecord* Add(const KUID& kuid) {
        auto record = std::make_unique<PymAssetRecord>();
        record->kuid = kuid;
        return gPymAssetIndex.AppendRecord(std::move(record));
    }
    PymDependencyTable& table = gPymDependencyTable;
};

TEST_F(DependencyTableTest, ReplacingDependenciesKeepsBothSidesInStep) {
    table.SetDependencies(kA, List({kB, kC}));
    // The second list replaces the first, so the link to B must go from A's dependencies and A
    // from B's dependants.
    table.SetDependencies(kA, List({kC}));
    EXPECT_EQ(Kuids(table.Find(kA)->dependencies), std::vector<KUID>({kC}));
    EXPECT_EQ(Kuids(table.Find(kC)->dependants), std::vector<KUID>({kA}));
    ASSERT_NE(table.Find(kB), nullptr);  // B keeps its entry, with empty sets
    EXPECT_TRUE(table.Find(kB)->dependants.IsEmpty());
    EXPECT_TRUE(table.Find(kB)->dependencies.IsEmpty());
}

TEST_F(DependencyTableTest, RecordFlagsFollowTheTable) {
    PymAssetRecord* a = Add(kA);
    PymAssetRecord* b = Add(kB);
    // Both flags are set beforehand, so that the exact comparison further down shows them cleared
    // as well as the two known flags set.
    a->flagsB = kRecordMissingDeps | kRecordFaultyDeps;
    table.SetDependencies(kA, List({kB}));
    EXPECT_TRUE(a->flagsC & kRecordHasDependencies);
    EXPECT_TRUE(b->flagsC & kRecordHasDependants);
    EXPECT_TRUE(IndexChangeFlags() & kIndexChangedDependencies);

    // A lost its only dependency: no dependencies, none missing or faulty, both known.
    table.SetDependencies(kA, KUIDList());
    EXPECT_FALSE(a->flagsC & kRecordHasDependencies);
    // Compared as a whole value, not bit by bit: a leftover missing or faulty flag fails the test.
    EXPECT_EQ(a->flagsB, kRecordMissingDepsKnown | kRecordFaultyDepsKnown);
    // And B, which lost its last dependant, no longer claims one.
    EXPECT_FALSE(b->flagsC & kRecordHasDependants);
}

TEST_F(DependencyTableTest, DuplicateKuidsInTheListCountOnce) {
    // Four items name two KUIDs, so A gets two links and B gets one dependant, not three.
    table.SetDependencies(kA, List({kB, kB, kC, kB}));
    EXPECT_EQ(table.Find(kA)->dependencies.Count(), 2u);
    EXPECT_EQ(table.Find(kB)->dependants.Count(), 1u);
    table.SetDependencies(KUID::Null(), List({kB}));
    // The null KUID must not even get an empty entry.
    EXPECT_EQ(table.Find(KUID::Null()), nullptr);
}

TEST_F(DependencyTableTest, ManyDependantsOfOneAsset) {
    // A large dependant set is kept indexed; removing members in any order keeps it exact.
    for (int i = 0; i < 200; ++i) table.SetDependencies({2, i, 0}, List({kA}));
    // Dropping the even numbers takes 100 of the 200 members out of A's dependants and leaves the
    // odd ones, while removals keep moving last members into gaps.
    for (int i = 0; i < 200; i += 2) table.SetDependencies({2, i, 0}, KUIDList());
    const auto* a = table.Find(kA);
    ASSERT_EQ(a->dependants.Count(), 100u);
    for (int i = 0; i < 200; ++i) {
        // An entry outlives its links: the even KUIDs are still found although their sets are
        // empty.
        ASSERT_NE(table.Find({2, i, 0}), nullptr);
        EXPECT_EQ(a->dependants.Contains({2, i, 0}), i % 2 == 1) << i;
    }
}

TEST_F(DependencyTableTest, CollectsDependenciesAndDependantsOfRelatives) {
    // B:1 obsoletes B:0; C depends on B:0, A on B:1.
    const KUID b0{1, 2, 0}, b1{1, 2, 1};
    // The obsoletes table is what makes the two versions of B relatives; without this link C would
    // not be reached from B:1.
    ASSERT_TRUE(gPymAssetIndex.obsoletes.Add(b0, b1));
    table.SetDependencies(kC, List({b0}));
    table.SetDependencies(kA, List({b1, kC}));
    KUIDList dependants;
    dependants.Add(kC);  // already there: not added twice
    // A is found directly and C through B:0. As C is in the list already, the count ends at 2.
    table.CollectDependants(b1, dependants);
    EXPECT_EQ(dependants.Count(), 2u);
    EXPECT_TRUE(dependants.Contains(kA));

    KUIDList dependencies;
    table.CollectDependencies(kA, dependencies);
    EXPECT_EQ(dependencies.Count(), 2u);
    table.CollectDependencies(kA, dependencies);
    EXPECT_EQ(dependencies.Count(), 2u);
}

TEST_F(DependencyTableTest, RemovingARecordEmptiesItsDependencies) {
    Add(kA);
    PymAssetRecord* b = Add(kB);
    table.SetDependencies(kA, List({kB}));
    // Removing the record clears A's own dependencies but keeps its table entry, which is why Find
    // can be dereferenced next.
    ASSERT_TRUE(gPymAssetIndex.RemoveRecord(kA));
    EXPECT_TRUE(table.Find(kA)->dependencies.IsEmpty());
    EXPECT_FALSE(b->flagsC & kRecordHasDependants);
}

}  // namespace

namespace {

TEST_F(DependencyTableTest, StreamWithLinksListedOnOneSideLoadsConsistent) {
    // A depends on B (listed only with A); C depends on A (listed only as A's dependant).
    Qub::DynamicBuffer memory;
    TBuffer stream(memory);
    // A KUID takes eight bytes in the stream: the content, then one packed word.
    auto kuid = [&](const KUID& k) {
        stream.WriteUInt32(uint32_t(k.content));
        stream.WriteUInt32(PackKUID(k).packed);
    };
    // The stream is format 1 with one entry: A, one dependency (B), one dependant (C). That makes
    // 2 + 4 + 8 + 4 + 8 + 4 + 8 = 38 bytes.
    stream.WriteUInt16(1);
    stream.WriteUInt32(1);
    kuid(kA);
    stream.WriteUInt32(1);
    kuid(kB);
    stream.WriteUInt32(1);
    kuid(kC);
    // Writing left the position at the end, and Read starts from the current position.
    stream.Seek(SeekFrom::kStart, 0);
    ASSERT_TRUE(table.Read(stream, memory.Length()));
    EXPECT_EQ(Kuids(table.Find(kB)->dependants), std::vector<KUID>({kA}));
    EXPECT_EQ(Kuids(table.Find(kC)->dependencies), std::vector<KUID>({kA}));
    EXPECT_EQ(Kuids(table.Find(kA)->dependants), std::vector<KUID>({kC}));

    // Written and read again, the table is the same.
    Qub::DynamicBuffer again;
    TBuffer out(again);
    table.Write(out);
    out.Seek(SeekFrom::kStart, 0);
    ASSERT_TRUE(table.Read(out, again.Length()));
    // The first stream listed one entry, yet there are three now: reading also made entries for B
    // and C in order to hold their halves of the links.
    EXPECT_EQ(table.EntryCount(), 3u);
    EXPECT_EQ(Kuids(table.Find(kA)->dependencies), std::vector<KUID>({kB}));
}

// Sets larger than those an entry holds itself, read into a table that
// already held entries, twice: every link comes back, and can be undone.
TEST_F(DependencyTableTest, LargeSetsReadAgainKeepEveryLink) {
    std::vector<KUID> library;
    // Contents rise from 0 to 39, so library is already in the order Kuids returns and can be
    // compared directly.
    for (int i = 0; i < 40; ++i) library.push_back({7, i, 0});
    KUIDList many;
    for (const KUID& k : library) many.Add(k);
    table.SetDependencies(kA, many);
    // This gives B 40 dependants, so a large set is tested on each side: A's dependencies and B's
    // dependants.
    for (const KUID& k : library) table.SetDependencies(k, List({kB}));
    Qub::DynamicBuffer memory;
    TBuffer stream(memory);
    table.Write(stream);
    for (int round = 0; round < 2; ++round) {
        stream.Seek(SeekFrom::kStart, 0);
        ASSERT_TRUE(table.Read(stream, memory.Length()));
        // 40 library entries plus A and B make 42.
        EXPECT_EQ(table.EntryCount(), library.size() + 2);
        EXPECT_EQ(Kuids(table.Find(kA)->dependencies), library);
        EXPECT_EQ(Kuids(table.Find(kB)->dependants), library);
        // Changes a set that came from the stream, leaving 39 dependants. The next round must
        // bring the lost link back from the bytes.
        table.SetDependencies(library[3], KUIDList());
        EXPECT_EQ(table.Find(kB)->dependants.Count(), library.size() - 1);
    }
}

TEST_F(DependencyTableTest, DamagedStreamsLeaveTheTableEmpty) {
    // The byte strings contain zeros, so their lengths are given explicitly; without a length
    // std::string would stop at the first zero.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"another format", std::string("\x02\x00\x00\x00\x00\x00", 6)},
        {"more entries than bytes", std::string("\x01\x00\xFF\xFF\xFF\x0F", 6)},
        {"a dependency count beyond the data",
         std::string("\x01\x00\x01\x00\x00\x00" "\x01\x00\x00\x00\x01\x00\x00\x00" "\xFF\xFF\xFF\x7F", 18)},
    };
    for (const Case& c : cases) {
        // Filled before each read, so that a count of zero proves the failed read dropped the
        // earlier entries too.
        table.SetDependencies(kA, List({kB}));
        Qub::DynamicBuffer memory;
        memory.Write(c.bytes.data(), c.bytes.size());
        memory.SetPosition(0);
        TBuffer stream(memory);
        EXPECT_FALSE(table.Read(stream, memory.Length())) << c.what;
        EXPECT_EQ(table.EntryCount(), 0u) << c.what;
    }
}

}  // namespace
