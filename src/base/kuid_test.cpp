/*
 * Checks the KUID text, packed and stream forms against fixed values and against each other, then
 * KUIDList against expected positions and a plain vector. The form tests concentrate on the edges
 * of the user id range, where version 127 makes bit 24 a sign. The list tests use enough entries
 * to span several blocks and to pass the length from which an index is kept.
 */
#include "base/kuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/memory_stream.h"

namespace {

const KUID kNull = KUID::Null();

// The version is left out only for version 0 with a user id of 0 or more, or 127 with a negative
// one. So (5,10,127) needs the long form, and (-3,10,2) is still written although it is not a
// valid KUID.
TEST(KUIDText, Forms) {
    struct Case {
        KUID k;
        const char* text;
        const char* words;
        const char* tag;
    } cases[] = {
        {{5, 10, 0}, "5:10", "kuid 5 10", "<kuid:5:10>"},
        {{5, 10, 3}, "5:10:3", "kuid2 5 10 3", "<kuid2:5:10:3>"},
        {{-3, 10, 127}, "-3:10", "kuid -3 10", "<kuid:-3:10>"},
        {{-3, 10, 2}, "-3:10:2", "kuid2 -3 10 2", "<kuid2:-3:10:2>"},
        {{5, 10, 127}, "5:10:127", "kuid2 5 10 127", "<kuid2:5:10:127>"},
        {kNull, "NULLKUID", "NULLKUID", "<NULL>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KUIDToString(c.k), c.text);
        EXPECT_EQ(KUIDToWords(c.k), c.words);
        EXPECT_STREQ(KUIDToTag(c.k).c_str(), c.tag);
    }
    // The null tag is one shared interned string.
    EXPECT_EQ(KUIDToTag(kNull), Qub::PString("<NULL>"));
}

// An omitted version becomes 0 for a user id of 0 or more and 127 for a negative one. Strict mode
// refuses a missing closing bracket, a surplus version after kuid: and a minus sign in the content
// id, yet takes the prefix without brackets and ignores text after the closing one. A bare 42 is a
// content id with user -1, and content 4294967295 wraps to -1. Ranges are enforced in both modes:
// user 16777216 is refused with version 127.
TEST(KUIDParse, StrictAndLenient) {
    struct Case {
        const char* text;
        KUID strict;
        KUID lenient;
    } cases[] = {
        {"<kuid:5:10>", {5, 10, 0}, {5, 10, 0}},
        {"<KUID2:5:10:3>", {5, 10, 3}, {5, 10, 3}},
        {"<kuid:-3:10>", {-3, 10, 127}, {-3, 10, 127}},
        {"<kuid2:-5:10:3>", kNull, kNull},
        {"<kuid2:-3:10:2>", kNull, kNull},
        {"<kuid:5:10", kNull, {5, 10, 0}},
        {"<kuid:5:10>trailing", {5, 10, 0}, {5, 10, 0}},
        {"<kuid:1:2:3>", kNull, {1, 2, 0}},
        {"kuid2:1:2:3", {1, 2, 3}, {1, 2, 3}},
        {"kuid:7:8", {7, 8, 0}, {7, 8, 0}},
        {"KUID:-7:8", {-7, 8, 127}, {-7, 8, 127}},
        {"<null>", kNull, kNull},
        {"<NULL>", kNull, kNull},
        {"5:10", kNull, {5, 10, 0}},
        {"-5:10", kNull, {-5, 10, 127}},
        {"<5:10>", kNull, {5, 10, 0}},
        {"<5:10", kNull, {5, 10, 0}},
        {"42", kNull, {-1, 42, 127}},
        {"", kNull, kNull},
        {"5:10:3", kNull, kNull},
        {"<kuid2:5:10:128>", kNull, kNull},
        {"<kuid2:33554432:1:0>", kNull, kNull},
        {"<kuid2:33554431:1:0>", {33554431, 1, 0}, {33554431, 1, 0}},
        {"<kuid:20000000:77>", {20000000, 77, 0}, {20000000, 77, 0}},
        {"<kuid2:33554431:1:126>", {33554431, 1, 126}, {33554431, 1, 126}},
        {"<kuid2:16777215:1:127>", {16777215, 1, 127}, {16777215, 1, 127}},
        {"<kuid2:16777216:1:127>", kNull, kNull},
        {"<kuid:-16777216:4>", {-16777216, 4, 127}, {-16777216, 4, 127}},
        {"<kuid:-16777217:4>", kNull, kNull},
        {"<kuid:-33554432:4>", kNull, kNull},
        {"<kuid:33554432:4>", kNull, kNull},
        {"<kuid2:5:-10:3>", kNull, {5, -10, 3}},
        {"<kuid:5:4294967295>", {5, -1, 0}, {5, -1, 0}},
        {"hello", kNull, kNull},
        {"<kuid:>", kNull, kNull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseKUID(c.text, true), c.strict) << "strict " << c.text;
        EXPECT_EQ(ParseKUID(c.text, false), c.lenient) << "lenient " << c.text;
    }
    EXPECT_EQ(ParseKUID(static_cast<const char*>(nullptr), true), kNull);
    EXPECT_EQ(ParseKUID(static_cast<const char*>(nullptr), false), kNull);
}

// The tag of (-3,10,127) carries no version, so the parser has to restore 127 from the sign of the
// user id.
TEST(KUIDParse, TagRoundTrip) {
    for (KUID k : {KUID(0, 0, 0), KUID(5, 10, 3), KUID(-3, 10, 127), KUID(33554431, 2147483647, 126)})
        EXPECT_EQ(ParseKUID(KUIDToTag(k).c_str(), true), k);
}

TEST(KUIDPack, PackedWords) {
    PackedKUID p = PackKUID(KUID(5, 10, 3));
    // 3 << 25 is 100663296, and user 5 fills the low bits.
    EXPECT_EQ(p.packed, 100663301u);
    EXPECT_EQ(p.content, 10u);
    // Below version 127 the 25-bit user field is never negative.
    EXPECT_EQ(UnpackKUID((1u << 27) - 1, 7), KUID(33554431, 7, 3));
    // The words that stored files hold for negative user ids read as before.
    EXPECT_EQ(UnpackKUID(0xFFFFFFFDu, 7), KUID(-3, 7, 127));
    // The top seven bits are 127 and bit 24 is set with nothing below it, which gives the lowest
    // user id. In the next word bit 24 is clear, so the user id stays positive at its highest
    // value for version 127.
    EXPECT_EQ(UnpackKUID(0xFF000000u, 7), KUID(-16777216, 7, 127));
    EXPECT_EQ(UnpackKUID(0xFEFFFFFFu, 7), KUID(16777215, 7, 127));
    // All bits set is user -1, content -1, version 127, so the null KUID needs no special case
    // when packed.
    EXPECT_EQ(UnpackKUID(0xFFFFFFFFu, 0xFFFFFFFFu), kNull);
}

// The user ids at the edges of the 24- and 25-bit ranges, each with the
// versions that border on 127.
const KUID kBoundaryKuids[] = {
    {16777215, 1, 0},   {16777216, 1, 0},   {16777216, 1, 126}, {20000000, 77, 0},  {33554431, -1, 0},
    {33554431, 9, 126}, {16777215, 1, 127}, {0, 0, 127},        {-1, 2, 127},       {-16777216, 3, 127},
};

TEST(KUIDPack, EveryValidKuidSurvivesThePackedAndStreamForms) {
    for (const KUID& k : kBoundaryKuids) {
        SCOPED_TRACE(KUIDToTag(k).c_str());
        ASSERT_TRUE(k.IsValid());
        PackedKUID q = PackKUID(k);
        EXPECT_EQ(UnpackKUID(q.packed, q.content), k);
        Qub::DynamicBuffer memory;
        TBuffer s(memory);
        ASSERT_TRUE(WriteKUID(k, s));
        // Reading has to start at the first word again, since writing left the position after the
        // second.
        s.Seek(SeekFrom::kStart, 0);
        EXPECT_EQ(ReadKUID(s), k);
        EXPECT_EQ(ParseKUID(KUIDToTag(k).c_str(), false), k);
    }
}

TEST(KUIDPack, KuidsThePackedFormCannotHoldAreInvalid) {
    // Each shares its packed words with a valid KUID of another user.
    for (KUID k : {KUID(16777216, 1, 127), KUID(33554431, 1, 127), KUID(-16777217, 1, 127), KUID(-33554432, 1, 127),
                   KUID(33554432, 1, 0), KUID(-3, 1, 126)}) {
        SCOPED_TRACE(KUIDToTag(k).c_str());
        EXPECT_FALSE(k.IsValid());
        PackedKUID q = PackKUID(k);
        // The user id is cut to 25 bits: (16777216,1,127) comes back as user -16777216, and
        // (-3,1,126) as user 33554429.
        EXPECT_NE(UnpackKUID(q.packed, q.content), k);
    }
}

TEST(KUIDStream, ContentWordThenPackedWord) {
    Qub::DynamicBuffer memory;
    TBuffer s(memory);
    ASSERT_TRUE(WriteKUID(KUID(5, 10, 3), s));
    ASSERT_TRUE(WriteKUID(KUID(-3, 7, 127), s));
    // Words are little-endian. The packed word of (5,10,3) is 0x06000005, stored as 05 00 00 06;
    // user -3 with version 127 gives 0xFFFFFFFD.
    const std::vector<uint8_t> expected = {0x0A, 0, 0, 0, 0x05, 0, 0, 0x06, 0x07, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(memory.Data(), memory.Data() + memory.Length()), expected);
    s.Seek(SeekFrom::kStart, 0);
    EXPECT_EQ(ReadKUID(s), KUID(5, 10, 3));
    // The last KUID ends exactly at the end of the stream and keeps its value.
    EXPECT_EQ(ReadKUID(s), KUID(-3, 7, 127));
    EXPECT_TRUE(s.IsEOF());
    // Reaching the end is not an error in itself; only a read that comes up short sets the error
    // flag.
    EXPECT_EQ(s.Error(), TStream::kNoError);
}

TEST(KUIDStream, TruncatedKUIDReadsNull) {
    Qub::DynamicBuffer memory;
    const uint8_t bytes[] = {0x0A, 0, 0, 0, 0x05, 0};
    memory.Write(bytes, sizeof bytes);
    memory.SetPosition(0);
    TBuffer s(memory);
    // The content word is complete but only two bytes of the packed word follow, and the result is
    // the whole null KUID, not one with content 10.
    EXPECT_EQ(ReadKUID(s), kNull);
    EXPECT_EQ(s.Error(), TStream::kErrorIO);
}

TEST(KUIDListTest, BlocksFindAtErase) {
    KUIDList list;
    // One entry more than a block holds, so the last entry sits alone in a second block.
    for (int i = 0; i < 129; ++i) list.Add(KUID(i, i, 0));
    EXPECT_EQ(list.BlockCount(), 2u);
    EXPECT_EQ(list.Count(), 129u);
    ASSERT_NE(list.At(128), nullptr);
    EXPECT_EQ(*list.At(128), KUID(128, 128, 0));
    EXPECT_EQ(list.At(129), nullptr);
    EXPECT_FALSE(list.Find(KUID(100, 100, 0)).AtEnd());
    EXPECT_TRUE(list.Find(KUID(100, 100, 1)).AtEnd());

    auto next = list.Erase(list.Find(KUID(128, 128, 0)));
    EXPECT_TRUE(next.AtEnd());
    // Erasing the only entry of a block removes the block too, so the list never has an empty one
    // to step over here.
    EXPECT_EQ(list.BlockCount(), 1u);
    EXPECT_EQ(list.At(128), nullptr);

    // Ordered erase keeps the order; unordered erase moves the block's last entry in.
    list.Erase(list.Find(KUID(0, 0, 0)));
    EXPECT_EQ(*list.At(0), KUID(1, 1, 0));
    list.EraseUnordered(list.Find(KUID(1, 1, 0)));
    // The first block held 1 to 127 in order; 127 was its last entry and fills the gap left by 1.
    EXPECT_EQ(*list.At(0), KUID(127, 127, 0));
    EXPECT_EQ(list.Count(), 126u);
}

TEST(KUIDListTest, IndexedLoopAcrossBlocksVisitsEveryEntryInOrder) {
    KUIDList list;
    for (int i = 0; i < 1000; ++i) list.Add(KUID(i, 0, 0));
    for (size_t i = 0; i < list.Count(); ++i) ASSERT_EQ(list.At(i)->user, static_cast<int>(i));
    // Random access after the cursor moved forward still finds earlier entries.
    EXPECT_EQ(list.At(3)->user, 3);
    EXPECT_EQ(list.At(999)->user, 999);
    // Erase makes the old iterator unusable, so the loop goes on from the one it returns.
    for (auto it = list.Begin(); !it.AtEnd();) it = list.Erase(it);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.BlockCount(), 0u);
}

// Equal KUIDs are the hard case: when the first of them goes or a new one appears earlier, the
// index must point at another entry.
TEST(KUIDListTest, LookupsStayRightThroughEveryChange) {
    // A model of the list beside it: every Find must give the first equal entry.
    KUIDList list;
    std::vector<KUID> model;
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(list.Count(), model.size());
        for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(*list.At(i), model[i]);
        // Ids 60 to 69 are absent at first, so misses are checked too; 65 and 66 come in with the
        // later steps.
        for (int u = 0; u < 70; ++u) {
            KUID k(u, 1, 0);
            auto it = list.Find(k);
            size_t first = 0;
            while (first < model.size() && model[first] != k) ++first;
            if (first == model.size()) {
                ASSERT_TRUE(it.AtEnd()) << u;
            } else {
                // Compares addresses, because equal KUIDs at different positions would pass a
                // comparison by value.
                ASSERT_EQ(it.Get(), list.At(first)) << u;
            }
        }
    };
    for (int i = 0; i < 300; ++i) {
        // Each of 60 KUIDs is added five times, 60 positions apart, so its copies lie in more than
        // one block.
        list.Add(KUID(i % 60, 1, 0));
        model.push_back(KUID(i % 60, 1, 0));
    }
    check("filled with duplicates");
    // Positions refer to the list as already shortened. Erasing 0 removes the first KUID with user
    // 0, and erasing 5 then removes the first with user 6, so both need a new first entry.
    for (size_t at : {size_t{0}, size_t{5}, size_t{127}, size_t{128}, size_t{200}}) {
        list.Erase(list.Begin().Advance(static_cast<int64_t>(at)));
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    }
    check("ordered erases");
    // The first 7 turns into the only 65, so a later 7 becomes the first and 65 must now be found.
    list.Replace(list.Find(KUID(7, 1, 0)), KUID(65, 1, 0));
    *std::find(model.begin(), model.end(), KUID(7, 1, 0)) = KUID(65, 1, 0);
    check("replace");
    // Every 3 becomes 66, so 3 must vanish from the index as 66 enters it.
    list.Transform([](const KUID& k) { return k.user == 3 ? KUID(66, 1, 0) : k; });
    for (KUID& k : model)
        if (k.user == 3) k = KUID(66, 1, 0);
    check("transform");
    // Unordered erase: the block's last entry moves into the slot. Two of the
    // ordered erases fell in the first block, which now holds 126 entries.
    KUIDList::Iterator it = list.Begin().Advance(10);
    size_t blockLast = 125;
    list.EraseUnordered(it);
    // The moved entry has user 7 and lands at position 10, ahead of the 7 at position 65 that was
    // first until now. The overwritten 12 was a first entry too, so its next copy, at position 70,
    // takes over.
    model[10] = model[blockLast];
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(blockLast));
    check("unordered erase");
    while (!list.IsEmpty()) list.Erase(list.Begin());
    model.clear();
    check("emptied");
}

}  // namespace
