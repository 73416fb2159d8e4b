/*
 * Tests KuidPairTable in memory first and then through its stream form. The in-memory tests check
 * an add or removal from both sides, by source with Lookup and by final target with
 * CollectSources, because the table keeps a separate map for each. The stream tests build sections
 * byte by byte with small helpers, so the file layout is checked against something other than the
 * table's own Write.
 */
#include "assetdb/kuid_pair_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory_stream.h"

namespace {

const KUID A(1, 1, 0), B(1, 2, 0), C(1, 3, 0), D(1, 4, 0), E(1, 5, 0);
const KUID kNull = KUID::Null();

// Copies the list into a vector, so that a test can compare contents and order in one step.
std::vector<KUID> Sources(const KuidPairTable& table, const KUID& target) {
    KUIDList list;
    table.CollectSources(target, list);
    std::vector<KUID> out;
    for (const KUID& k : list) out.push_back(k);
    return out;
}

TEST(KuidPairTable, ChainsResolveToTheirEnd) {
    KuidPairTable table;
    EXPECT_TRUE(table.Add(A, B));
    EXPECT_TRUE(table.Add(B, C));  // what led to B now leads to C
    EXPECT_EQ(table.Lookup(A), C);
    EXPECT_EQ(table.Lookup(B), C);
    EXPECT_EQ(table.Lookup(C), kNull);
    EXPECT_FALSE(table.Add(C, A));  // A resolves to C
    EXPECT_EQ(table.Count(), 2u);
    // A comes first because it is redirected to C before B itself is filed there.
    EXPECT_EQ(Sources(table, C), (std::vector<KUID>{A, B}));
    EXPECT_TRUE(Sources(table, B).empty());

    EXPECT_TRUE(table.Add(D, A));  // a target that is a source resolves first
    EXPECT_EQ(table.Lookup(D), C);
}

// The pair from B to A is refused only because A already resolves to B; the others fail on a null
// KUID or on equal ends. The checks after the loop cover both maps, so a refusal that changed just
// one of them would show.
TEST(KuidPairTable, RefusesWithoutChange) {
    KuidPairTable table;
    ASSERT_TRUE(table.Add(A, B));
    struct Case {
        KUID source, target;
    } cases[] = {{kNull, B}, {C, kNull}, {kNull, kNull}, {C, C}, {B, A}};
    for (const Case& c : cases) EXPECT_FALSE(table.Add(c.source, c.target));
    EXPECT_EQ(table.Count(), 1u);
    EXPECT_EQ(table.Lookup(A), B);
    EXPECT_EQ(Sources(table, B), (std::vector<KUID>{A}));
}

TEST(KuidPairTable, ReAddingASourceReplacesItsEntry) {
    KuidPairTable table;
    ASSERT_TRUE(table.Add(A, B));
    // Adding the same pair again must take the old filing away first, or A would be listed twice
    // under B.
    ASSERT_TRUE(table.Add(A, B));
    EXPECT_EQ(table.Count(), 1u);
    EXPECT_EQ(Sources(table, B), (std::vector<KUID>{A}));
    ASSERT_TRUE(table.Add(A, C));
    EXPECT_EQ(table.Lookup(A), C);
    EXPECT_TRUE(Sources(table, B).empty());
    EXPECT_EQ(Sources(table, C), (std::vector<KUID>{A}));
}

TEST(KuidPairTable, DirectTargetIsKept) {
    KuidPairTable table;
    ASSERT_TRUE(table.Add(B, C));
    // The chain runs through B, so the final target is C, while D is stored as given although it
    // is not on the chain.
    ASSERT_TRUE(table.AddWithDirect(A, B, D));
    std::vector<KuidPairTable::Entry> entries;
    table.ForEach([&](const KuidPairTable::Entry& e) { entries.push_back(e); });
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        EXPECT_EQ(e.final, C);
        EXPECT_EQ(e.direct, e.source == A ? D : C);
    }
}

TEST(KuidPairTable, RemoveByTarget) {
    KuidPairTable table;
    ASSERT_TRUE(table.Add(A, C));
    ASSERT_TRUE(table.Add(B, C));
    ASSERT_TRUE(table.Add(D, E));
    table.RemoveByTarget(C);
    EXPECT_EQ(table.Lookup(A), kNull);
    EXPECT_EQ(table.Lookup(B), kNull);
    EXPECT_EQ(table.Lookup(D), E);
    EXPECT_EQ(table.Count(), 1u);
    EXPECT_TRUE(Sources(table, C).empty());
    table.RemoveByTarget(A);  // nothing leads there
    EXPECT_EQ(table.Count(), 1u);
    // A removed source can take a new target.
    EXPECT_TRUE(table.Add(A, D));
    // D still leads to E, so A, added with target D, ends at E.
    EXPECT_EQ(table.Lookup(A), E);
}

TEST(KuidPairTable, StoredOrderIsByBucketThenAddition) {
    // Buckets of 97 over ((content << 5) ^ user ^ version): content 3 and
    // content 100 share bucket 96, content 4 is in bucket 31 (with user 0).
    const KUID first(0, 100, 0), second(0, 3, 0), other(0, 4, 0), target(0, 1000, 0);
    KuidPairTable table;
    ASSERT_TRUE(table.Add(first, target));
    ASSERT_TRUE(table.Add(second, target));
    ASSERT_TRUE(table.Add(other, target));
    std::vector<KUID> order;
    table.ForEach([&](const KuidPairTable::Entry& e) { order.push_back(e.source); });
    // The last one added comes first because its bucket is lower. Within bucket 96 the order of
    // adding counts and not the content id, so 100 stays ahead of 3.
    EXPECT_EQ(order, (std::vector<KUID>{other, first, second}));
}

// Ten sources share each of the 10,000 first targets, and 1,000 of those targets are then
// replaced. A redirect that searched the whole table would make this test very slow.
TEST(KuidPairTable, ScalesToManyEntries) {
    KuidPairTable table;
    const int kCount = 100000;
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(table.Add(KUID(7, i, 0), KUID(8, i / 10, 0)));
    // Every tenth target is itself replaced: its ten sources are redirected.
    for (int i = 0; i < kCount / 10; i += 10) ASSERT_TRUE(table.Add(KUID(8, i, 0), KUID(9, i, 0)));
    EXPECT_EQ(table.Lookup(KUID(7, 5, 0)), KUID(9, 0, 0));
    // Source 15 leads to target 15 / 10 = 1, which is not a multiple of ten and so was not
    // replaced.
    EXPECT_EQ(table.Lookup(KUID(7, 15, 0)), KUID(8, 1, 0));
    // The ten redirected sources and the replaced target KUID(8, 0, 0) itself make eleven.
    EXPECT_EQ(Sources(table, KUID(9, 0, 0)).size(), 11u);
    // Redirecting adds no entries; only the 1,000 replaced targets do, for 101,000 in all.
    EXPECT_EQ(table.Count(), static_cast<size_t>(kCount + kCount / 100));
}

}  // namespace

namespace {

// Lowest byte first, whatever the byte order of the machine: 7 becomes the bytes 7, 0, 0, 0.
std::string U32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}
// A KUID takes eight bytes, the content id before the packed word.
std::string Kuid(const KUID& k) {
    PackedKUID p = PackKUID(k);
    return U32(p.content) + U32(p.packed);
}
const std::string kEnd = Kuid(KUID::Null());

bool ReadTable(KuidPairTable& table, const std::string& bytes) {
    Qub::DynamicBuffer buffer;
    buffer.Write(bytes.data(), bytes.size());
    // Goes back to the first byte, so that the stream reads what was just put in.
    buffer.SetPosition(0);
    TBuffer stream(buffer);
    return table.Read(stream);
}

std::string Written(const KuidPairTable& table) {
    Qub::DynamicBuffer out;
    TBuffer stream(out);
    table.Write(stream);
    return std::string(out.View());
}

// In format 0 the second pair redirects the first, so A ends at C although the section names B as
// its target. A section with nothing but the end mark is a valid empty table, not a damaged one.
TEST(KuidPairTableStream, ReadsBothFormats) {
    KuidPairTable table;
    // Format 0: target, source.
    ASSERT_TRUE(ReadTable(table, U32(0) + Kuid(B) + Kuid(A) + Kuid(C) + Kuid(B) + kEnd));
    EXPECT_EQ(table.Lookup(A), C);
    EXPECT_EQ(table.Lookup(B), C);
    // Another format carries the direct target after the source.
    ASSERT_TRUE(ReadTable(table, U32(1) + Kuid(C) + Kuid(A) + Kuid(D) + kEnd));
    EXPECT_EQ(table.Count(), 1u);  // reading replaced the table
    table.ForEach([](const KuidPairTable::Entry& e) { EXPECT_EQ(e.direct, D); });
    EXPECT_TRUE(ReadTable(table, U32(0) + kEnd));
    EXPECT_EQ(table.Count(), 0u);
}

TEST(KuidPairTableStream, WritesFinalTargetsInStoredOrder) {
    const KUID first(0, 100, 0), second(0, 3, 0), other(0, 4, 0), target(0, 1000, 0), end(0, 2000, 0);
    KuidPairTable table;
    ASSERT_TRUE(table.AddWithDirect(first, target, other));
    ASSERT_TRUE(table.Add(second, target));
    ASSERT_TRUE(table.Add(other, target));
    // Added last, this redirects the three entries before it from target to end, so the old target
    // may appear in the bytes only as a source.
    ASSERT_TRUE(table.Add(target, end));
    std::string bytes = Written(table);
    // Final targets only, by the source's bucket: other (31), target (87), then first and second (96).
    EXPECT_EQ(bytes, U32(0) + Kuid(end) + Kuid(other) + Kuid(end) + Kuid(target) + Kuid(end) + Kuid(first) +
                         Kuid(end) + Kuid(second) + kEnd);
    KuidPairTable back;
    ASSERT_TRUE(ReadTable(back, bytes));
    EXPECT_EQ(back.Count(), 4u);
    for (const KUID& k : {first, second, other, target}) EXPECT_EQ(back.Lookup(k), end);
    back.ForEach([&](const KuidPairTable::Entry& e) { EXPECT_EQ(e.direct, end); });
    // Reading adds the entries in the order they were written, so ties within a bucket come out
    // the same and the bytes do not change on a second write.
    EXPECT_EQ(Written(back), bytes);
}

TEST(KuidPairTableStream, BadSectionsLeaveTheTableEmpty) {
    const std::string cases[] = {
        U32(0) + Kuid(A) + Kuid(A) + kEnd,                 // maps a KUID onto itself
        U32(0) + Kuid(B) + Kuid(A) + Kuid(A) + Kuid(B) + kEnd,  // A -> B, then B -> A: a loop
        U32(0) + Kuid(B) + Kuid(KUID::Null()) + kEnd,      // null source
        U32(0) + Kuid(B) + Kuid(A),                        // no end
        U32(0) + Kuid(B) + Kuid(A) + U32(7),               // cut inside a KUID
        U32(1) + Kuid(B) + Kuid(A) + kEnd,                 // the end taken as the direct target: no end left
        "",
    };
    for (const std::string& bytes : cases) {
        KuidPairTable table;
        // The table starts with an entry, so the zero count shows that a failed read drops the old
        // contents as well as the pairs read before the fault.
        ASSERT_TRUE(table.Add(D, E));
        EXPECT_FALSE(ReadTable(table, bytes)) << testing::PrintToString(bytes);
        EXPECT_EQ(table.Count(), 0u);
    }
}

}  // namespace
