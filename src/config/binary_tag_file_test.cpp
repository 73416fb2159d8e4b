/*
 * Builds tag files byte by byte, loads them through WobBinaryFile and checks the names, values and
 * saved bytes that come out. Record makes one record and TagFile puts the header before the
 * records; Load passes the bytes to ReadFromMemory and wraps the root, and Save writes a tree back
 * through WriteSoupBinary. Round trips chain Save into Load, while refusals and unusual records
 * start from handmade bytes. Edits go through the soup handle of a loaded file, so they run
 * against its record index.
 */
#include "config/binary_tag_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "config/tag_tree.h"

namespace {

using Bytes = std::string;

// Little-endian whatever the host's byte order: U32(0x80000000) ends in the byte 80.
Bytes U32(uint32_t v) {
    return Bytes{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A tag record: length, name size, name with NUL, type byte, payload.
Bytes Record(const std::string& name, uint8_t type, const Bytes& payload) {
    // A nameless record stores size 0 and no NUL at all.
    Bytes named = name.empty() ? Bytes() : name + '\0';
    // The name size counts the NUL and fits one byte, so 254 characters is the longest name this
    // can build.
    Bytes body = Bytes(1, static_cast<char>(named.size())) + named + Bytes(1, static_cast<char>(type)) + payload;
    // The length leaves out its own four bytes: for "a" with an int it is 1 + 2 + 1 + 4 = 8, and
    // the record takes 12.
    return U32(static_cast<uint32_t>(body.size())) + body;
}

// The last header field counts the tag bytes only, not the 16 bytes of the header.
Bytes TagFile(const Bytes& tags, uint32_t version = 1) {
    return "ZRC$" + U32(version) + U32(0) + U32(static_cast<uint32_t>(tags.size())) + tags;
}

struct Loaded {
    RefMP<WobBinaryFile> file = MakeRefMP<WobBinaryFile>();
    SoupHandle soup;
    bool ok = false;
};

Loaded Load(const Bytes& bytes) {
    Loaded l;
    l.ok = l.file->ReadFromMemory(bytes.data(), bytes.size());
    // The root is fetched after a refused load too; the handle is then null, which the refusal
    // test relies on.
    l.soup = SoupHandle::FromChunk(l.file->GetRoot().Get());
    return l;
}

Bytes Save(const SoupHandle& soup) {
    Bytes out;
    StringSink sink(out);
    std::string error;
    // A failed save is reported here but does not stop the test, so the caller may go on with
    // empty or partial bytes.
    EXPECT_TRUE(WriteSoupBinary(soup, sink, &error)) << error;
    return out;
}

// Lists by position, so the order shows and a repeated name appears as often as it occurs.
std::vector<std::string> Names(const SoupHandle& soup) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < soup.GetTagCount(); ++i) names.push_back(soup.GetTagName(i).c_str());
    return names;
}
using Strings = std::vector<std::string>;

// Values inside a file are not aligned.
int32_t IntOf(ZRCChunk* chunk) {
    int32_t v = 0;
    if (chunk->GetDataSize() >= 4) std::memcpy(&v, chunk->GetData(), 4);
    return v;
}

TEST(BinaryTagFileTest, OneIntTagHasTheDocumentedBytes) {
    SoupHandle soup;
    soup.SetInt("a", 5);
    // The literal is split after \x02 because a hex escape swallows every hex digit that follows,
    // the letter a included. The explicit 12 keeps the zero bytes.
    EXPECT_EQ(Save(soup), TagFile(Bytes("\x08\x00\x00\x00\x02" "a\x00" "\x01" "\x05\x00\x00\x00", 12)));
}

TEST(BinaryTagFileTest, EmptyTreeLoadsBackAsAnEmptyTree) {
    Bytes bytes = Save(SoupHandle());
    EXPECT_EQ(bytes, Bytes("ZRC$\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16));
    Loaded l = Load(bytes);
    ASSERT_TRUE(l.ok) << l.file->Error();
    // An empty tree must stay distinct from the null handle that a refused file gives.
    EXPECT_TRUE(l.soup.IsValid());
    EXPECT_EQ(l.soup.GetTagCount(), 0u);
}

TEST(BinaryTagFileTest, EveryTypeRoundTrips) {
    SoupHandle soup, inner;
    soup.SetInt("int", -7);
    soup.SetFloat("float", 0.1f);
    soup.SetString("text", "caf\xC3\xA9");
    soup.SetKUID(KUID(5, 10, 3), "kuid");
    soup.SetNull("none");
    inner.SetInt("deep", 1);
    soup.SetContainer("inner", inner);
    ZRCChunk::Ref raw = soup.GetChunk()->CreateChunk(kZRCRaw, ZRCRawDataCore::CreateCopy(3, "\x00\x01\x02").Get());
    soup.GetChunk()->AddChild("raw", raw.Get());

    Loaded l = Load(Save(soup));
    ASSERT_TRUE(l.ok) << l.file->Error();
    EXPECT_EQ(Names(l.soup), (Strings{"int", "float", "text", "kuid", "none", "inner", "raw"}));
    EXPECT_EQ(l.soup.GetInt("int", 0), -7);
    // Exact equality is intended: a float that passed through rounding or text could differ.
    EXPECT_EQ(l.soup.GetFloat("float", 0), 0.1f);
    EXPECT_STREQ(l.soup.GetString("text").c_str(), "caf\xC3\xA9");
    EXPECT_EQ(l.soup.GetKUID("kuid", KUID::Null()), KUID(5, 10, 3));
    EXPECT_EQ(l.soup.GetTagType("none"), kZRCNull);
    EXPECT_EQ(l.soup.GetContainer("inner").GetInt("deep", 0), 1);
    RefMP<ZRCRawDataCore> back = l.soup.GetData("raw");
    ASSERT_TRUE(back);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(back->Data()), back->Size()), Bytes("\x00\x01\x02", 3));
    // Comparing whole files also catches a change of order or type that the lookups above would
    // miss.
    EXPECT_EQ(Save(l.soup), Save(soup));
}

TEST(BinaryTagFileTest, HostileFilesAreRefused) {
    // The cut file announces 12 tag bytes but holds 9. The inner record claims 100 bytes where 4
    // follow, although its container fits the stream. The version 2 file is otherwise well formed,
    // so only its version can refuse it.
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"short header", Bytes("ZRC$\x01\x00", 6)},
        {"wrong magic", "ZRCX" + U32(1) + U32(0) + U32(0)},
        {"claims more than it holds", TagFile(Record("a", 1, U32(5))).substr(0, 25)},
        {"length beyond 2 GB", "ZRC$" + U32(1) + U32(0) + U32(0x80000000u) + Bytes(64, 'x')},
        {"record longer than the stream", TagFile(U32(0xFFFFFFF0u) + Bytes("\x01" "a\x00\x01", 4))},
        {"name beyond the record", TagFile(U32(3) + Bytes("\x05" "ab", 3))},
        {"inner record overruns its container",
         TagFile(Record("c", 0, U32(100) + Bytes("\x02" "x\x00\x01", 4)))},
        {"version 2", TagFile(Record("a", 1, U32(5)), 2)},
    };
    for (const Case& c : cases) {
        Loaded l = Load(c.bytes);
        EXPECT_FALSE(l.ok) << c.what;
        EXPECT_TRUE(l.soup.IsNull()) << c.what;
        EXPECT_FALSE(l.file->Error().empty()) << c.what;
    }
}

Bytes Nested(int levels) {
    Bytes tags = Record("leaf", 1, U32(1));
    // Wraps from the inside out: Nested(2) is a root holding c, which holds c, which holds the
    // leaf.
    for (int i = 0; i < levels; ++i) tags = Record("c", 0, tags);
    return TagFile(tags);
}

TEST(BinaryTagFileTest, NestingIsBounded) {
    EXPECT_TRUE(Load(Nested(kMaxSoupDepth)).ok);
    Loaded deep = Load(Nested(kMaxSoupDepth + 1));
    EXPECT_FALSE(deep.ok);
    // The message is checked so that a refusal for another reason does not pass as the depth
    // limit.
    EXPECT_NE(deep.file->Error().find("nest"), std::string::npos);
}

TEST(BinaryTagFileTest, TrailingBytesInAContainerAreIgnored) {
    // The header's length includes the three extra bytes, 12 + 3 = 15, but they are too few for
    // another length field.
    Loaded l = Load(TagFile(Record("a", 1, U32(5)) + Bytes("\x01\x02\x03", 3)));
    ASSERT_TRUE(l.ok) << l.file->Error();
    EXPECT_EQ(Names(l.soup), (Strings{"a"}));
}

TEST(BinaryTagFileTest, RecordTypesReadAsChunkTypes) {
    // "al" starts at 0; its payload at 4 + 1 + 3 + 1 = 9, so 7 bytes of padding.
    Bytes aligned = Record("al", 12, Bytes(7, '\0') + "DATA");
    Loaded l = Load(TagFile(aligned + Record("n", 5, "") + Record("odd", 9, "zz") + Record("k", 13, U32(3) + U32(4))));
    ASSERT_TRUE(l.ok) << l.file->Error();
    RefMP<ZRCRawDataCore> data = l.soup.GetData("al");
    ASSERT_TRUE(data);
    // The value starts after the padding, at offset 9 + 7 = 16, so only four of the payload's
    // eleven bytes belong to it.
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(data->Data()), data->Size()), "DATA");
    EXPECT_EQ(l.soup.GetTagType("al"), kZRCRaw);
    EXPECT_EQ(l.soup.GetTagType("n"), kZRCNull);
    // An unfamiliar record type does not refuse the file; the tag keeps its name and reads as
    // null.
    EXPECT_EQ(l.soup.GetTagType("odd"), kZRCNull);
    EXPECT_EQ(l.soup.GetKUID("k", KUID::Null()), KUID(3, 4, 0));
}

TEST(BinaryTagFileTest, ANameRunsToItsFirstNulOrItsStoredSize) {
    // Stored name fields of every short length class, each alone and last in
    // the stream, so that a read past the field shows too.
    const struct {
        Bytes field;
        std::string name;
    } cases[] = {
        {Bytes("a\0", 2), "a"},
        {Bytes("abcdefg\0", 8), "abcdefg"},
        {Bytes("abcdefgh\0", 9), "abcdefgh"},
        {Bytes("abcdefghijklmno\0", 16), "abcdefghijklmno"},
        {Bytes("abcdefghijklmnop", 16), "abcdefghijklmnop"},
        {Bytes("abcdefghij", 10), "abcdefghij"},
        {Bytes("ab\0cd\0", 6), "ab"},
        {Bytes("abcdefghi\0klm\0", 14), "abcdefghi"},
        {Bytes("abcdefghijklmnopqrst", 20), "abcdefghijklmnopqrst"},
        {Bytes("abcdefghijklmnopq\0s\0", 20), "abcdefghijklmnopq"},
    };
    for (const auto& c : cases) {
        // Built by hand because Record would add a NUL, which the unterminated fields must not
        // have.
        Bytes body = Bytes(1, static_cast<char>(c.field.size())) + c.field + Bytes(1, 1) + U32(7);
        Loaded l = Load(TagFile(U32(static_cast<uint32_t>(body.size())) + body));
        ASSERT_TRUE(l.ok) << l.file->Error();
        EXPECT_EQ(Names(l.soup), (Strings{c.name})) << c.field.size();
        // Finding 7 shows that the type and payload are located by the stored size: for "ab\0cd\0"
        // they follow all six bytes, not the first NUL.
        EXPECT_EQ(l.soup.GetInt(c.name.c_str(), 0), 7) << c.name;
    }
}

TEST(BinaryTagFileTest, NamesMatchExactly) {
    Loaded l = Load(TagFile(Record("Kind", 3, Bytes("mesh\0", 5))));
    EXPECT_TRUE(l.soup.HasTag("Kind"));
    EXPECT_FALSE(l.soup.HasTag("kind"));
}

TEST(BinaryTagFileTest, OldTextIsConvertedAndCanBeReplaced) {
    Loaded l = Load(TagFile(Record("name", 3, Bytes("caf\xE9\0", 5)), 0));
    ASSERT_TRUE(l.ok) << l.file->Error();
    // Version 0 marks the text as old: its single byte E9 comes back as the UTF-8 pair C3 A9.
    EXPECT_STREQ(l.soup.GetString("name").c_str(), "caf\xC3\xA9");
    l.soup.SetString("name", "new");
    EXPECT_STREQ(l.soup.GetString("name").c_str(), "new");
    // The replaced record must be hidden, or the tag would count twice.
    EXPECT_EQ(l.soup.GetTagCount(), 1u);
}

TEST(BinaryTagFileTest, EditsHideRecordsAndAddAfterThem) {
    Loaded l = Load(TagFile(Record("a", 1, U32(1)) + Record("b", 1, U32(2)) + Record("c", 1, U32(3))));
    ASSERT_TRUE(l.ok);
    l.soup.SetInt("a", 10);
    // Setting a hides its record and adds a new child, so a moves behind the untouched records.
    EXPECT_EQ(Names(l.soup), (Strings{"b", "c", "a"}));
    l.soup.RemoveTag("c");
    l.soup.SetInt("x", 5);
    l.soup.SetInt("y", 6);
    l.soup.RemoveTag("x");
    l.soup.SetInt("z", 7);  // takes the slot x left, before y
    EXPECT_EQ(Names(l.soup), (Strings{"b", "a", "z", "y"}));
    // Saving turns the edited order into plain records, so the reload must match without any
    // edits.
    Loaded again = Load(Save(l.soup));
    EXPECT_EQ(Names(again.soup), (Strings{"b", "a", "z", "y"}));
    EXPECT_EQ(again.soup.GetInt("a", 0), 10);
}

TEST(BinaryTagFileTest, ChildrenOfOneNameAreWrittenByPosition) {
    Loaded l = Load(TagFile(Record("m", 1, U32(1)) + Record("m", 1, U32(2))));
    Loaded again = Load(Save(l.soup));
    ASSERT_EQ(again.soup.GetTagCount(), 2u);
    EXPECT_EQ(again.soup.GetChunk()->GetChildAt(1)->GetDataSize(), 4u);
    // A writer that fetched children by name would get the same m for both positions and could not
    // store both 1 and 2.
    EXPECT_EQ(IntOf(again.soup.GetChunk()->GetChildAt(1).Get()), 2);
}

TEST(BinaryTagFileTest, OverlongNamesFailTheSave) {
    SoupHandle soup;
    // With its NUL this name fills the one-byte size exactly, 254 + 1 = 255; one more character
    // cannot be stored.
    soup.SetInt(std::string(254, 'n').c_str(), 1);
    EXPECT_TRUE(Load(Save(soup)).soup.HasTag(std::string(254, 'n').c_str()));
    SoupHandle inner;
    inner.SetInt(std::string(255, 'n').c_str(), 1);
    soup.SetContainer("inner", inner);
    Bytes out;
    StringSink sink(out);
    std::string error;
    EXPECT_FALSE(WriteSoupBinary(soup, sink, &error));
    EXPECT_NE(error.find("255 characters"), std::string::npos) << error;
    // The bad name sits in a nested container, yet nothing is written, because the whole tree is
    // checked first.
    EXPECT_TRUE(out.empty());
}

// Walks over an edited binary container in every order must agree: the
// positions of added children are served from a cursor.
TEST(BinaryTagFileTest, EnumerationAgreesInEveryOrderAfterEdits) {
    Bytes tags;
    for (int i = 0; i < 200; ++i) tags += Record("r" + std::to_string(i), 1, U32(static_cast<uint32_t>(i)));
    Loaded l = Load(TagFile(tags));
    ASSERT_TRUE(l.ok);
    std::mt19937 random(3);
    for (int step = 0; step < 600; ++step) {
        // The file holds r0 to r199, so the names drawn cover existing records, added children and
        // tags that are absent.
        std::string name = (random() % 2 ? "r" : "n") + std::to_string(random() % 250);
        if (random() % 4 == 0)
            l.soup.RemoveTag(name.c_str());
        else
            l.soup.SetInt(name.c_str(), step);
        // Reading between edits leaves a cursor that later edits must keep valid. The + 1 allows a
        // position just past the end and avoids a modulo by zero on an empty tree.
        if (step % 7 == 0) l.soup.GetTagName(static_cast<uint32_t>(random() % (l.soup.GetTagCount() + 1)));
    }
    uint32_t count = l.soup.GetTagCount();
    std::vector<std::string> forward, backward(count);
    for (uint32_t i = 0; i < count; ++i) forward.push_back(l.soup.GetTagName(i).c_str());
    // The test comes before the decrement, so i runs from count - 1 down to 0 without wrapping.
    for (uint32_t i = count; i-- > 0;) backward[i] = l.soup.GetTagName(i).c_str();
    EXPECT_EQ(forward, backward);
    std::set<std::string> unique(forward.begin(), forward.end());
    EXPECT_EQ(unique.size(), forward.size());
    for (uint32_t i = 0; i < count; ++i) {
        Qub::PString name;
        ZRCChunk::Ref child = l.soup.GetChunk()->GetChildAt(i, &name);
        ASSERT_EQ(std::string(name.c_str()), forward[i]);
        ASSERT_EQ(child->GetDataSize(), 4u);
        // Values are never negative here, so the default -1 exposes a name that lookup fails to
        // find.
        ASSERT_EQ(IntOf(child.Get()), l.soup.GetInt(name, -1));
    }
}

}  // namespace
