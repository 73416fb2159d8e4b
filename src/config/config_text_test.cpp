/*
 * Checks the writer, the reader and the two chained together with the binary form. Write and Parse
 * wrap the calls under test, so a refusal shows up as a test failure with its reason, and Line
 * builds the expected text of a top-level value. The writer tests compare whole outputs byte by
 * byte, while the reader tests look at the type and value of single tags. The last test goes from
 * a tree to text, to binary and back to text, which ties both directions to one result.
 */
#include "config/config_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "config/binary_tag_file.h"

namespace {

const std::string kBom = "\xEF\xBB\xBF";

std::string Write(const SoupHandle& soup) {
    std::string out;
    StringSink sink(out);
    std::string error;
    EXPECT_TRUE(WriteSoupText(soup, sink, &error)) << error;
    return out;
}

// The text is handed over as not known to be UTF-8, so bytes of 0x80 and above are converted
// unless the text starts with kBom. A refused text fails the test but does not stop it, and the
// handle is still returned.
SoupHandle Parse(const std::string& text) {
    SoupHandle soup;
    std::string error;
    EXPECT_TRUE(ParseSoupText(soup, text, false, &error)) << error;
    return soup;
}

// The value line of a tag at depth 0: the name, blanks to column 40, the value.
std::string Line(const std::string& name, const std::string& value) {
    // "kind" has 4 characters and gets 36 blanks, so the value starts after 40 characters. A name
    // of 39 characters or more gets a single blank, which keeps name and value apart.
    return name + std::string(name.size() < 39 ? 40 - name.size() : 1, ' ') + value + "\r\n";
}

TEST(ConfigTextWriterTest, LayoutOfTagsAndContainers) {
    EXPECT_EQ(Write(SoupHandle()), "");
    SoupHandle empty;
    empty.MakeContainer();
    EXPECT_EQ(Write(empty), kBom + "\r\n");

    // The expected text shows several rules at once. Double quotes inside a value become single
    // ones, and a KUID whose last number is 0 is written with two numbers. A container has a blank
    // line before it. Inside it the indent counts towards the value column: 2 blanks, "mesh" and
    // 34 blanks make 40, as do 2, "x" and 37. A null tag still gets its padding, with nothing
    // after it.
    SoupHandle soup, table, second;
    soup.SetInt("kind", 3);
    soup.SetString("username", "Bob \"B\" Smith");
    table.SetKUID(KUID(1, 2, 0), "mesh");
    soup.SetContainer("mesh-table", table);
    second.SetNull("x");
    soup.SetContainer("second", second);
    soup.SetFloat("Main Mesh", 0.5f);
    EXPECT_EQ(Write(soup), kBom + "\r\n" + Line("kind", "3") + Line("username", "\"Bob 'B' Smith\"") +
                               "\r\nmesh-table\r\n{\r\n" + "  mesh" + std::string(34, ' ') + "<kuid:1:2>\r\n" +
                               "}\r\n\r\nsecond\r\n{\r\n  x" + std::string(37, ' ') + "\r\n}\r\n" +
                               Line("main_mesh", "0.5"));
}

TEST(ConfigTextWriterTest, NamesAreNormalised) {
    EXPECT_EQ(NormaliseTagName("Main Mesh"), "main_mesh");
    EXPECT_EQ(NormaliseTagName("caf\xE9"), "caf_");
    EXPECT_EQ(NormaliseTagName("a}b"), "a_b");
    EXPECT_EQ(NormaliseTagName("{a{"), "_a{");
    EXPECT_EQ(NormaliseTagName(""), "_");
}

TEST(ConfigTextWriterTest, ChildrenOfOneNameAreWrittenByPosition) {
    SoupHandle soup;
    ZRCChunk::Ref root = soup.GetOrMakeContainer();
    int32_t one = 1, two = 2;
    // The children are added to the chunk directly so that two tags named "n" can stand side by
    // side. A writer that looked its children up by name could not tell them apart and would lose
    // or repeat a value.
    root->AddChild("n", root->CreateChunk(kZRCInt, ZRCRawDataCore::CreateCopy(4, &one).Get()).Get());
    root->AddChild("n", root->CreateChunk(kZRCInt, ZRCRawDataCore::CreateCopy(4, &two).Get()).Get());
    EXPECT_EQ(Write(soup), kBom + "\r\n" + Line("n", "1") + Line("n", "2"));
}

TEST(ConfigTextReaderTest, ValuesAreClassified) {
    SoupHandle soup = Parse(
        "colour 1,0.5,0\n"
        "count 12\n"
        "scale 1.5\n"
        "big 1e5\n"
        "quoted \"12\"\n"
        "asset <KUID2:1:2:3>\n"
        "pair \"<kuid:1:2> <kuid:3:4>\"\n"
        "said \"<kuid:1:2> is mine\"\n"
        "minus -\n"
        "Upper 7\n"
        "none\n");
    // The list mixes whole numbers and fractions, yet all its elements are read as floats.
    std::vector<float> colour;
    EXPECT_TRUE(soup.GetFloatArray("colour", colour));
    EXPECT_EQ(colour, (std::vector<float>{1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(soup.GetTagType("count"), kZRCInt);
    EXPECT_EQ(soup.GetInt("count", 0), 12);
    EXPECT_EQ(soup.GetTagType("scale"), kZRCFloat);
    // An exponent is not accepted as part of a number, so 1e5 stays text; the writer must
    // therefore not use that form for floats.
    EXPECT_EQ(soup.GetTagType("big"), kZRCText);
    // Quotes make the value text even when it holds only digits.
    EXPECT_EQ(soup.GetTagType("quoted"), kZRCText);
    EXPECT_EQ(soup.GetKUID("asset", KUID::Null()), KUID(1, 2, 3));
    EXPECT_EQ(soup.GetTagType("asset"), kZRCKUID);
    // Two KUIDs in one value do not make a KUID tag; only a value that is a single KUID does.
    EXPECT_EQ(soup.GetTagType("pair"), kZRCText);
    // A text that only begins with a KUID keeps its words.
    EXPECT_STREQ(soup.GetString("said").c_str(), "<kuid:1:2> is mine");
    // A lone minus sign passes as an integer.
    EXPECT_EQ(soup.GetTagType("minus"), kZRCInt);
    EXPECT_EQ(soup.GetInt("upper", -1), 7);
    EXPECT_EQ(soup.GetTagType("none"), kZRCNull);
}

TEST(ConfigTextReaderTest, ContainersRepeatedNamesAndStrayBraces) {
    SoupHandle soup = Parse(
        "mesh-table\n"
        "{\n"
        "  default { mesh \"body.im\" }\n"
        "  lod 2\n"
        "}\n"
        "a 1\n"
        "a 2\n"
        "}\n"
        "after 3\n");
    SoupHandle table = soup.GetContainer("mesh-table");
    EXPECT_STREQ(table.GetContainer("default").GetString("mesh").c_str(), "body.im");
    EXPECT_EQ(table.GetInt("lod", 0), 2);
    // The second "a" replaces the first instead of standing beside it, so the count below is 2:
    // "mesh-table" and "a".
    EXPECT_EQ(soup.GetInt("a", 0), 2);
    EXPECT_EQ(soup.GetTagCount(), 2u);
    // A closing brace with no open container ends the reading, so the line after it is not seen,
    // and the parse still succeeds.
    EXPECT_FALSE(soup.HasTag("after"));
}

TEST(ConfigTextReaderTest, ValueForms) {
    SoupHandle soup = Parse(
        "path c:\\dir\\\n"
        "lines \"one\rtwo\nthree\"\n"
        "escaped a\\nb\n"
        "inline { v 1 }\n");
    // A backslash before the line end is kept as part of the value and does not join the next line
    // to it.
    EXPECT_STREQ(soup.GetString("path").c_str(), "c:\\dir\\");
    // Inside quotes a lone CR and a lone LF each become CR LF, and the value runs on over the line
    // break.
    EXPECT_STREQ(soup.GetString("lines").c_str(), "one\r\ntwo\r\nthree");
    // Here the text holds a backslash and the letter n, not a line break; the reader turns the
    // pair into CR LF.
    EXPECT_STREQ(soup.GetString("escaped").c_str(), "a\r\nb");
    // The number tests want a line end; before the brace the value is text.
    EXPECT_STREQ(soup.GetContainer("inline").GetString("v").c_str(), "1 ");
}

TEST(ConfigTextReaderTest, TextWithoutByteOrderMarkIsCodePage1252) {
    EXPECT_STREQ(Parse("name \"caf\xE9\"\n").GetString("name").c_str(), "caf\xC3\xA9");
    // With the mark the byte is kept as it stands, although it is not valid UTF-8 by itself: the
    // reader neither converts nor rejects it.
    EXPECT_STREQ(Parse(kBom + "name \"caf\xE9\"\n").GetString("name").c_str(), "caf\xE9");
}

TEST(ConfigTextReaderTest, LongNumberListsAreKeptWhole) {
    // The 200 numbers and their commas make a value of 1,289 characters, far longer than a usual
    // line. A quarter is exact in binary, so the floats can be compared for equality.
    std::string list;
    std::vector<float> expected;
    for (int i = 0; i < 200; ++i) {
        list += (i ? "," : "") + std::to_string(i) + ".25";
        expected.push_back(static_cast<float>(i) + 0.25f);
    }
    std::vector<float> read;
    EXPECT_TRUE(Parse("list " + list + "\n").GetFloatArray("list", read));
    EXPECT_EQ(read, expected);
}

// The reader stores tags in batches; every tag keeps its place and value
// across the batch boundaries, rewritten values (line breaks, escapes,
// capitals in names) included, and repeated names still move to the end.
TEST(ConfigTextReaderTest, ManyTagsKeepTheirOrderAndValues) {
    std::string text;
    std::vector<std::pair<std::string, std::string>> expected;  // name, text of the value
    // Models what the reader does with a repeated name: the old entry goes and the new one is
    // added at the end, so expected holds the order as well as the values.
    auto set = [&](const std::string& name, const std::string& value) {
        std::erase_if(expected, [&](const auto& e) { return e.first == name; });
        expected.emplace_back(name, value);
    };
    for (int i = 0; i < 700; ++i) {
        std::string n = std::to_string(i);
        switch (i % 6) {
            case 0:
                text += "Tag" + n + " \"one\rtwo " + n + "\"\n";
                set("tag" + n, "one\r\ntwo " + n);
                break;
            case 1:
                text += "esc" + n + " a\\nb" + n + "\n";
                set("esc" + n, "a\r\nb" + n);
                break;
            case 2:
                // The name comes back every six rounds and moves to the end each time. The last
                // one is "rep 698", so in the finished tree "rep" stands just before "box699".
                text += "rep " + n + "\n";
                set("rep", n);
                break;
            case 3:
                text += "box" + n + "\n{\n  Inner \"x" + n + "\"\n  rep 1\n}\n";
                set("box" + n, "{inner=x" + n + ",rep=1}");
                break;
            case 4:
                text += "gone" + n + " 1\ngone" + n + " ,\n";  // an empty list removes the tag
                break;
            default:
                text += "said" + n + " \"caf\xE9 " + n + "\"\n";
                set("said" + n, "caf\xC3\xA9 " + n);
                break;
        }
    }
    SoupHandle soup = Parse(text);
    // The loop below reads the tags by position, so the test stops here if the counts differ. The
    // 700 rounds leave 468 tags: "rep" counts once and the "gone" tags not at all.
    ASSERT_EQ(soup.GetTagCount(), expected.size());
    for (uint32_t i = 0; i < expected.size(); ++i) {
        Qub::PString name = soup.GetTagName(i);
        ASSERT_EQ(std::string(name.View()), expected[i].first) << i;
        std::string value;
        // A container is flattened to the same one-line form that was stored for it above, so one
        // comparison serves both kinds of tag. The integer "rep" is read back as its digits.
        if (SoupHandle box = soup.GetContainerAt(i); box.IsValid())
            value = "{inner=" + std::string(box.GetString("inner").View()) + ",rep=" +
                    std::string(box.GetString("rep").View()) + "}";
        else
            value = soup.GetString(name).View();
        EXPECT_EQ(value, expected[i].second) << expected[i].first;
    }
}

// In the first text no tag is ever stored, so no tree is made. In the second "a 1" makes the tree,
// and removing the tag leaves it there, empty but valid.
TEST(ConfigTextReaderTest, OnlyAnEmptyNumberListLeavesTheSoupNull) {
    EXPECT_TRUE(Parse("a ,\n").IsNull());
    SoupHandle emptied = Parse("a 1\na ,\n");
    EXPECT_TRUE(emptied.IsValid());
    EXPECT_EQ(emptied.GetTagCount(), 0u);
}

TEST(ConfigTextReaderTest, NestingIsBounded) {
    std::string deep;
    // The loop includes the limit itself, so it opens one container more than kMaxSoupDepth. The
    // braces are left open, which alone would not be an error.
    for (int i = 0; i <= kMaxSoupDepth; ++i) deep += "c {\n";
    SoupHandle soup;
    std::string error;
    EXPECT_FALSE(ParseSoupText(soup, deep, false, &error));
    EXPECT_TRUE(soup.IsNull());
    EXPECT_NE(error.find("nest"), std::string::npos);
}

TEST(ConfigTextReaderTest, NulEndsTheText) {
    // The length is given because a string built from the literal alone would stop at the NUL. It
    // counts 4 characters for the first line, 3 for "b 2", 1 for the NUL and 4 for the rest.
    SoupHandle soup = Parse(std::string("a 1\nb 2\0c 3\n", 12));
    EXPECT_EQ(soup.GetInt("b", 0), 2);
    EXPECT_FALSE(soup.HasTag("c"));
}

// Every value survives text -> binary -> text and binary -> text -> binary,
// as far as the text form can hold it (typed accessors read the same).
TEST(ConfigTextRoundTripTest, ValuesSurviveBothForms) {
    SoupHandle soup, inner;
    // Several of these are sizes that a plain %g would write with an exponent, which the reader
    // takes for text. FLT_MAX and 0.1f also need enough digits to come back as the same float.
    const float floats[] = {1e8f, 1e-5f, 3e9f, FLT_MAX, 0.1f, -2.5f, 5.0f};
    for (size_t i = 0; i < std::size(floats); ++i) soup.SetFloat(("f" + std::to_string(i)).c_str(), floats[i]);
    soup.SetFloatArray("list", floats);
    soup.SetInt("int", -2147483647 - 1);
    soup.SetString("text", "two words\r\nand a line");
    // Must be written in quotes, or the reader would make it an integer and the type check below
    // would fail.
    soup.SetString("number-text", "12");
    soup.SetKUID(KUID(5, 10, 3), "kuid");
    soup.SetKUID(KUID::Null(), "null-kuid");
    inner.SetString("name", "caf\xC3\xA9");
    soup.SetContainer("inner", inner);

    std::string text = Write(soup);
    std::string binary;
    StringSink sink(binary);
    // The binary is made from the parsed text and not from soup, so a loss in either step shows in
    // the final checks. Write puts the mark first, so the UTF-8 name in the inner container is not
    // converted a second time.
    ASSERT_TRUE(WriteSoupBinary(Parse(text), sink, nullptr));
    RefMP<WobBinaryFile> file = MakeRefMP<WobBinaryFile>();
    ASSERT_TRUE(file->ReadFromMemory(binary.data(), binary.size()));
    SoupHandle back = SoupHandle::FromChunk(file->GetRoot().Get());
    EXPECT_EQ(Write(back), text);

    // Compared for exact equality, not within a tolerance: the text has to carry each float
    // without loss.
    for (size_t i = 0; i < std::size(floats); ++i)
        EXPECT_EQ(back.GetFloat(("f" + std::to_string(i)).c_str(), 0), floats[i]) << floats[i];
    std::vector<float> list;
    back.GetFloatArray("list", list);
    EXPECT_EQ(list, std::vector<float>(std::begin(floats), std::end(floats)));
    EXPECT_EQ(back.GetInt("int", 0), -2147483647 - 1);
    EXPECT_STREQ(back.GetString("text").c_str(), "two words\r\nand a line");
    EXPECT_EQ(back.GetTagType("number-text"), kZRCText);
    EXPECT_EQ(back.GetKUID("kuid", KUID()), KUID(5, 10, 3));
    EXPECT_EQ(back.GetTagType("null-kuid"), kZRCKUID);
    EXPECT_STREQ(back.GetContainer("inner").GetString("name").c_str(), "caf\xC3\xA9");
}

}  // namespace
