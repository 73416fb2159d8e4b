/*
 * Checks the author table first through direct calls and then through byte strings. The first
 * group covers the names given for special, stored and absent ids, the take-over of keys by later
 * records, refused records, clearing, and the process-wide table. The second group builds sections
 * by hand with U32, Text and Record, passes them through ReadTable, and compares what Write puts
 * out byte for byte.
 */
#include "assetdb/author_table.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "base/memory_stream.h"

namespace {

// The ids cover each branch of Name: 0, -2, other negative ids on both sides of -2, a stored id,
// and absent ids up to the largest int32_t.
TEST(AuthorTable, Names) {
    AuthorTable table;
    ASSERT_TRUE(table.Add("Big Bob", 5, 1234));
    struct Case {
        int32_t userId;
        const char* name;
    } cases[] = {
        {0, "-"}, {-2, "unknown"}, {-1, "Molvi"}, {-3, "Molvi"}, {1234, "big bob"}, {99, "#99"}, {2147483647, "#2147483647"},
    };
    for (const Case& c : cases) EXPECT_STREQ(table.Name(c.userId).c_str(), c.name) << c.userId;
    // Names are interned: the same author gives the same string.
    EXPECT_EQ(table.Name(1234), Qub::PString("big bob"));
}

// Both records stay in the list, so the count is 2 although only the second is found by user id
// 77.
TEST(AuthorTable, LaterRecordTakesTheUserIdOver) {
    AuthorTable table;
    ASSERT_TRUE(table.Add("first", 1, 77));
    ASSERT_TRUE(table.Add("SECOND", 2, 77));
    EXPECT_EQ(table.Count(), 2u);
    EXPECT_STREQ(table.Name(77).c_str(), "second");
}

// Each key finds the record read last with it; the other keys of an earlier
// record still find it.
TEST(AuthorTable, EachOfTheThreeKeysFindsTheRecordReadLast) {
    AuthorTable table;
    ASSERT_TRUE(table.Add("Alice", 1, 10));
    ASSERT_TRUE(table.Add("Bob", 1, 20));
    ASSERT_TRUE(table.Add("alice", 3, 30));
    struct Case {
        const AuthorTable::Record* found;
        int32_t userId;  // of the record expected; 0 for none
    } cases[] = {
        {table.FindByUserId(10), 10}, {table.FindByUserId(20), 20}, {table.FindByUserId(40), 0},
        {table.FindByOtherId(1), 20}, {table.FindByOtherId(3), 30}, {table.FindByOtherId(2), 0},
        {table.FindByName("alice"), 30}, {table.FindByName("BOB"), 20}, {table.FindByName("carol"), 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].userId == 0) {
            EXPECT_EQ(cases[i].found, nullptr) << i;
            continue;
        }
        ASSERT_NE(cases[i].found, nullptr) << i;
        EXPECT_EQ(cases[i].found->userId, cases[i].userId) << i;
    }
    // Clear ends the life of the records that the pointers in cases refer to, so only fresh
    // look-ups may follow.
    table.Clear();
    EXPECT_EQ(table.FindByOtherId(1), nullptr);
    EXPECT_EQ(table.FindByName("bob"), nullptr);
}

TEST(AuthorTable, RefusesRecordsItNeverHolds) {
    AuthorTable table;
    EXPECT_FALSE(table.Add("name", -1, 5));
    EXPECT_FALSE(table.Add("", 3, -1));
    EXPECT_TRUE(table.Add("", 3, 9));  // an empty name is kept for a real user id
    // User id -1 is refused only together with an empty name.
    EXPECT_TRUE(table.Add("x", 3, -1));
    EXPECT_EQ(table.Count(), 2u);
    EXPECT_STREQ(table.Name(9).c_str(), "");
    EXPECT_STREQ(table.Name(5).c_str(), "#5");
}

TEST(AuthorTable, ClearForgetsEveryName) {
    AuthorTable table;
    // The hundred records share other id 0, so that key moves on with each Add while the user ids
    // stay distinct.
    for (int i = 1; i <= 100; ++i) ASSERT_TRUE(table.Add(Qub::PString::Format("Author %d", i), 0, i));
    EXPECT_STREQ(table.Name(57).c_str(), "author 57");
    table.Clear();
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_STREQ(table.Name(57).c_str(), "#57");
    ASSERT_TRUE(table.Add("again", 0, 57));
    EXPECT_STREQ(table.Name(57).c_str(), "again");
}

TEST(AuthorTable, ProcessTable) {
    // The table is shared by the whole test program, so it is emptied before and after to keep
    // other tests apart from this one.
    PymAuthorTable().Clear();
    ASSERT_TRUE(PymAuthorTable().Add("Carol", 0, 4321));
    Qub::PString name;
    EXPECT_TRUE(PymGetAuthorName(4321, name));
    EXPECT_STREQ(name.c_str(), "carol");
    EXPECT_TRUE(PymGetAuthorName(-7, name));
    EXPECT_STREQ(name.c_str(), "Molvi");
    EXPECT_STREQ(AuthorName(1).c_str(), "#1");
    ASSERT_TRUE(PymAuthorTable().Add("", 0, 5));
    EXPECT_FALSE(PymGetAuthorName(5, name));  // a stored empty name is no name
    PymAuthorTable().Clear();
}

}  // namespace

namespace {

// Gives the four bytes with the lowest first: 1000 becomes E8 03 00 00.
std::string U32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}
// The length goes before the text and no terminator follows, so an empty text is four zero bytes.
std::string Text(const std::string& t) { return U32(static_cast<uint32_t>(t.size())) + t; }
std::string Record(const std::string& name, int32_t otherId, int32_t userId) {
    return Text(name) + U32(static_cast<uint32_t>(otherId)) + U32(static_cast<uint32_t>(userId));
}

bool ReadTable(AuthorTable& table, const std::string& bytes) {
    Qub::DynamicBuffer buffer;
    buffer.Write(bytes.data(), bytes.size());
    // Goes back to the start, so that the table reads from the first byte written.
    buffer.SetPosition(0);
    TBuffer stream(buffer);
    return table.Read(stream);
}

TEST(AuthorTableStream, ReadsAndWritesBack) {
    AuthorTable table;
    // The records take 17, 15 and 23 bytes, so 55 are left after the count. That allows 55 / 12 =
    // 4 records, and the count of 3 passes.
    std::string bytes = U32(0) + U32(3) + Record("Alice", 1, 10) + Record("BOB", 2, 20) + Record("alice again", 3, 10);
    ASSERT_TRUE(ReadTable(table, bytes));
    EXPECT_EQ(table.Count(), 3u);
    EXPECT_STREQ(table.Name(10).c_str(), "alice again");
    EXPECT_STREQ(table.Name(20).c_str(), "bob");  // names come back lower-cased

    Qub::DynamicBuffer out;
    TBuffer stream(out);
    // The first record is written although the third took user id 10 over, and the result differs
    // from the input only in the case of the names.
    table.Write(stream);
    EXPECT_EQ(std::string(out.View()),
              U32(0) + U32(3) + Record("alice", 1, 10) + Record("bob", 2, 20) + Record("alice again", 3, 10));
}

TEST(AuthorTableStream, BadSectionsLeaveTheTableEmpty) {
    // Only the two rows with a refused record get as far as Add. The four after them fail at the
    // count: one record "a" takes 13 bytes, which allows one record and not two, and the 9 bytes
    // of the next two rows allow none.
    const std::string cases[] = {
        U32(1) + U32(0),                                             // unknown format
        U32(0) + U32(2) + Record("a", 1, 1) + Record("b", -1, 2),    // other id -1
        U32(0) + U32(1) + Record("", 1, -1),                         // no name, no user
        U32(0) + U32(0xFFFFFFFFu) + Record("a", 1, 1),               // count beyond the bytes
        U32(0) + U32(2) + Record("a", 1, 1),                         // a record missing
        U32(0) + U32(1) + U32(1000) + "short",                       // name beyond the bytes
        U32(0) + U32(1) + Text("a") + U32(1),                        // user id missing
        U32(0),                                                      // no count
        "",
    };
    for (const std::string& bytes : cases) {
        AuthorTable table;
        // A record is put in first to show that a failed Read also drops what the table held
        // before, even when the format is refused at once.
        ASSERT_TRUE(table.Add("left over", 0, 5));
        EXPECT_FALSE(ReadTable(table, bytes)) << testing::PrintToString(bytes);
        EXPECT_EQ(table.Count(), 0u);
        EXPECT_STREQ(table.Name(5).c_str(), "#5");
    }
    AuthorTable table;
    // A count of zero is a valid section, unlike a section without a count.
    EXPECT_TRUE(ReadTable(table, U32(0) + U32(0)));
    EXPECT_EQ(table.Count(), 0u);
}

}  // namespace
