/*
 * Builds small scripts and checks the library images they produce in memory. The fixture's Write
 * puts the source in a folder, builds it in a new context and has WriteLibrary fill the buffer;
 * Image then copies that buffer and reads it by offset. Tests find a top-level section by its tag
 * and step through nested records by adding each record's length word to its offset. The fixed
 * offsets within records mirror the writer's field order, so a new or moved field there shifts the
 * numbers here.
 */
#include "scriptc/library_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scriptc/byte_buffer.h"
#include "scriptc/checksum.h"
#include "scriptc/compiler_context.h"
#include "scriptc/library.h"
#include "scriptc/test_sources.h"

namespace GSCompiler {
namespace {

// Reads a library image the way a run time would, word by word.
class Image {
public:
    explicit Image(const ByteBuffer& buffer) : bytes_(buffer.Data(), buffer.Data() + buffer.Size()) {}
    uint32_t U32(size_t at) const {
        uint32_t v = 0;
        // A read past the end gives 0, so a wrong offset shows up as a failed comparison. The copy
        // is needed because the header's path is not padded, so words after it may lie at odd
        // offsets.
        if (at + 4 <= bytes_.size()) std::memcpy(&v, &bytes_[at], 4);
        return v;
    }
    int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
    size_t Size() const { return bytes_.size(); }
    const char* Text(size_t at) const { return reinterpret_cast<const char*>(&bytes_[at]); }
    // The offset of each top-level section after the header, by tag.
    size_t Section(uint32_t tag) const {
        // Six header words take 24 bytes, and the word at 20 is the path's length with its
        // terminator. A path of 16 bytes puts the first section at 40.
        size_t at = 24 + U32(20);
        while (at + 8 <= bytes_.size()) {
            if (U32(at + 4) == tag) return at;
            // A record's length includes its own length and tag words, so this lands on the next
            // record.
            at += U32(at);
        }
        // Zero can mean "not found" because the header occupies that offset.
        return 0;
    }
    // The texts of section 3 by index.
    std::vector<std::string> Strings() const {
        size_t at = Section(3);
        uint32_t count = U32(at + 8);
        std::vector<std::string> texts;
        // Skips length, tag, count and the offset table; the stored offsets count from here.
        size_t base = at + 12 + 4 * count;
        for (uint32_t i = 0; i < count; ++i) texts.emplace_back(Text(base + U32(at + 12 + 4 * i)));
        return texts;
    }

private:
    std::vector<uint8_t> bytes_;
};

class LibraryTest : public ::testing::Test {
protected:
    // A failed build is reported as a test failure with its log, so false without such a report
    // means that WriteLibrary refused. The path only reaches the image's header; the source
    // compiled is main.gs whatever it says.
    bool Write(const std::string& source, const std::string& path = "main.gs") {
        folder.Write("main.gs", source);
        paths = {{folder.Path(), ""}};
        context = std::make_unique<CompilerContext>(paths);
        int built = context->Build("main.gs", &log);
        EXPECT_EQ(built, 0) << LogText(log);
        if (built != 0) return false;
        buffer.Reset(1024);
        return WriteLibrary(buffer, *context, path);
    }
    // The class record of the first class in section 6.
    size_t FirstClass(const Image& image) const { return image.Section(6) + 12; }

    // Members are destroyed in reverse order, so the context goes before the log, paths and folder
    // it worked with.
    SourceFolder folder;
    IncludePathList paths;
    CompileLog log;
    std::unique_ptr<CompilerContext> context;
    ByteBuffer buffer{1024};
};

TEST(StringTable, IndexesInFirstUseAndWalksByBucket) {
    StringTable table;
    EXPECT_EQ(table.Index("a"), 0u);
    EXPECT_EQ(table.Index("bc"), 1u);
    // Asking again must not use up a number.
    EXPECT_EQ(table.Index("a"), 0u);
    // Buckets of 61: "a" is 97 % 61 = 36, "bc" is (98 * 3 + 99) % 61 = 27.
    EXPECT_EQ(table.WalkOrder(), (std::vector<uint32_t>{1, 0}));
}

TEST_F(LibraryTest, HeaderAndEmptyReferenceSections) {
    // The path given differs from the source's file name, which shows that the header stores the
    // path as passed while the name checksum covers "main.gs" alone.
    ASSERT_TRUE(Write("class A {};", "scripts/main.gs"));
    Image image(buffer);
    EXPECT_EQ(image.U32(0), image.Size());
    EXPECT_EQ(image.U32(4), 0xF762575Du);
    EXPECT_EQ(image.U32(8), 0x3F828F5Cu);
    std::string text = folder.Read("main.gs");
    EXPECT_EQ(image.U32(12), Crc32(text.data(), text.size()));
    EXPECT_EQ(image.U32(16), Crc32LowerName("main.gs"));
    EXPECT_EQ(image.U32(20), std::strlen("scripts/main.gs") + 1);
    EXPECT_STREQ(image.Text(24), "scripts/main.gs");

    size_t dependencies = image.Section(2);
    // Length, tag and count make 12 bytes, and one checksum pair adds 8. The pair is the main
    // source's own.
    EXPECT_EQ(image.U32(dependencies), 20u);
    EXPECT_EQ(image.U32(dependencies + 8), 1u);
    EXPECT_EQ(image.U32(dependencies + 12), image.U32(12));
    for (uint32_t tag : {4u, 5u}) {
        size_t at = image.Section(tag);
        ASSERT_NE(at, 0u) << tag;
        // An empty table is still written: length, tag and a zero count.
        EXPECT_EQ(image.U32(at), 12u) << tag;
        EXPECT_EQ(image.U32(at + 8), 0u) << tag;
    }
    EXPECT_EQ(image.Section(4) % 4, 0u);  // the strings end padded, whatever the path's length
}

TEST_F(LibraryTest, StringsAreStoredByBucketWithOffsets) {
    ASSERT_TRUE(Write("class A { void f() { \"bc\"; } };"));
    Image image(buffer);
    std::vector<std::string> texts = image.Strings();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "bc");  // the code's constant came first
    size_t strings = image.Section(3);
    EXPECT_EQ((strings + image.U32(strings)) % 4, 0u);
}

TEST_F(LibraryTest, ClassRecordWithInitialiserAndFunction) {
    ASSERT_TRUE(Write("class Train { int speed = 3; public int Speed() { return speed; } };"));
    Image image(buffer);
    std::vector<std::string> texts = image.Strings();
    size_t cls = FirstClass(image);
    EXPECT_EQ(image.U32(cls + 4), 7u);
    EXPECT_EQ(texts[image.U32(cls + 8)], "Train");
    EXPECT_EQ(image.U32(cls + 12), 0u);  // flags
    EXPECT_EQ(image.U32(cls + 16), 0u);  // ancestors
    // Without ancestors the class record has five words before its first nested record.
    size_t functions = cls + 20;
    EXPECT_EQ(image.U32(functions + 4), 8u);
    EXPECT_EQ(image.U32(functions + 8), 2u);  // one function and the initialiser
    size_t f = functions + 12;
    EXPECT_EQ(image.U32(f + 4), 9u);
    EXPECT_EQ(texts[image.U32(f + 8)], "$int@Train::Speed()");
    EXPECT_EQ(image.U32(f + 12), 2u);   // returns int
    EXPECT_EQ(image.I32(f + 16), -1);   // no return class
    EXPECT_EQ(image.U32(f + 20), 1u);   // public
    EXPECT_EQ(image.I32(f + 24), 0);    // slot
    // Stored as one less the local counter, here 1 - 1.
    EXPECT_EQ(image.I32(f + 32), 0);    // no parameters
    EXPECT_EQ(image.U32(f + 44), 1u);   // local counter
    // This offset holds only without reference slots, which would be listed just before it.
    EXPECT_EQ(image.U32(f + 60), 4u);   // LOAD_MEMBER, RETURN_VALUE
    // Four bytes of code from 64 to 67 need no padding, so the mark follows directly.
    EXPECT_EQ(image.U32(f + 68), 0x6462676Cu);
    EXPECT_EQ(f % 4, 0u);
    size_t initialiser = f + image.U32(f);
    // The function record's length is a multiple of 4, so its neighbour keeps the same alignment.
    EXPECT_EQ(f % 4, initialiser % 4);
    EXPECT_EQ(texts[image.U32(initialiser + 8)], "::Train()");
    EXPECT_EQ(image.U32(initialiser + 20), 0x20u);
    size_t members = initialiser + image.U32(initialiser);
    EXPECT_EQ(image.U32(members + 4), 10u);
    EXPECT_EQ(image.U32(members + 8), 1u);
    EXPECT_EQ(texts[image.U32(members + 12)], "speed");
    EXPECT_EQ(image.I32(members + 28), 2);  // the first variable's slot
    size_t overrides = members + image.U32(members);
    EXPECT_EQ(image.U32(overrides + 4), 11u);
    // One entry: the initialiser is counted among the functions but gets no override entry.
    EXPECT_EQ(image.U32(overrides), 8u * 1 + 12);
    size_t layout = overrides + image.U32(overrides);
    EXPECT_EQ(image.U32(layout + 4), 12u);
    // One own variable, the variable base of 2, and 3.
    EXPECT_EQ(image.U32(layout + 8), 1u + 2 + 3);
    EXPECT_EQ(image.U32(layout + 12), 1u);  // just the closing entry
    // The last nested record ends exactly where the class does, so all the nested lengths add up.
    EXPECT_EQ(layout + image.U32(layout), cls + image.U32(cls));
}

TEST_F(LibraryTest, AncestorsAndOverrides) {
    ASSERT_TRUE(Write("class A { int a; int b; public void f() {} };"
                      "class B { int c; public void g() {} };"
                      "class C isclass A, B { public void f() {} };"));
    Image image(buffer);
    size_t cls = FirstClass(image);
    cls += image.U32(cls);
    cls += image.U32(cls);  // the third class, C
    ASSERT_EQ(image.U32(cls + 16), 2u);
    EXPECT_EQ(image.I32(cls + 24), 2);                // A at 2
    EXPECT_EQ(image.U32(cls + 28), 1u);
    EXPECT_EQ(image.I32(cls + 36), 2 + 2 + 2);        // B after A's base and variables
    // Five words, then two ancestors of three words each.
    size_t at = cls + 20 + 24;
    at += image.U32(at);                              // functions
    at += image.U32(at);                              // members
    ASSERT_EQ(image.U32(at + 4), 11u);
    // C.f fills two entries, at 12 and 28, because A.f's entry now points to it; B.g at 20 is left
    // alone.
    ASSERT_EQ(image.U32(at + 8), 3u);                 // A.f (redirected), B.g, C.f
    GSFunctionSymbol* cf = static_cast<GSFunctionSymbol*>(
        static_cast<GSClassSymbol*>(context->FindGlobal("C"))->FindMember("::f()", true));
    EXPECT_EQ(image.I32(at + 12), cf->referenceIndex);
    EXPECT_EQ(image.I32(at + 16), 0);
    EXPECT_EQ(image.I32(at + 28), cf->referenceIndex);
    EXPECT_EQ(image.I32(at + 24), 6);                 // B.g with B's offset
}

TEST_F(LibraryTest, WrongReturnTypeOnOverride) {
    // The source itself builds without error; the refusal comes from the writer, which compares
    // "$int@" with "$float@" when it collects overrides.
    EXPECT_FALSE(Write("class A { public int f() { return 1; } }; class B isclass A { public float f() { return 1.0; } };"));
    EXPECT_EQ(LogText(log), "Wrong return type on function: \n$float@B::f()\n\n\n");
}

TEST_F(LibraryTest, DependenciesFollowTheOrderFirstMet) {
    folder.Write("lib.gs", "include \"base.gs\" class Lib {};");
    folder.Write("base.gs", "class Base {};");
    // base.gs is reached through lib.gs and again directly, yet it is listed once, third after the
    // main source and lib.gs.
    ASSERT_TRUE(Write("include \"lib.gs\" include \"base.gs\" class Main isclass Lib {};"));
    Image image(buffer);
    size_t at = image.Section(2);
    ASSERT_EQ(image.U32(at + 8), 3u);
    std::string base = folder.Read("base.gs"), lib = folder.Read("lib.gs");
    EXPECT_EQ(image.U32(at + 20), Crc32(lib.data(), lib.size()));
    EXPECT_EQ(image.U32(at + 28), Crc32(base.data(), base.size()));
    EXPECT_EQ(image.U32(at + 32), Crc32LowerName("base.gs"));
}

}  // namespace
}  // namespace GSCompiler
