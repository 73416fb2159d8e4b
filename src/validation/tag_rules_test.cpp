/*
 * Checks the tag rules end to end: small configurations are loaded against the definitions below,
 * exported, and the resulting findings compared with the expected messages. The rules run during
 * the export, so a test that only loads would not see their errors. Expected messages are built
 * from a number and its arguments, and lists are compared whole, so both the order and the absence
 * of extra findings count. The KUID tests also fill the global asset index first.
 */
#include "validation/tag_rules.h"

#include <gtest/gtest.h>

#include "validation/vesk_test_fixture.h"

namespace VeskLib {
namespace {

// One top-level kind "thing" whose value tags carry the rules under test,
// and a child container "box" with the container rule.
const char kDefinitions[] = R"(
thing
{
  top-level 1
  subpossibilities
  {
    kind
    {
      kind "value"
      type "string"
    }
    kestro-build
    {
      kind "value"
      type "float"
    }
    both
    {
      kind "value"
      type "floatlist"
      validation
      {
        range
        {
          min "0"
          max "10"
        }
        isnotzero 1
      }
    }
    nomax
    {
      kind "value"
      type "floatlist"
      validation
      {
        range
        {
          min "0"
        }
      }
    }
    positive
    {
      kind "value"
      type "float"
      validation
      {
        ispositive 1
      }
    }
    triple
    {
      kind "value"
      type "floatlist"
      validation
      {
        arraysize
        {
          size "3"
        }
      }
    }
    initial-count
    {
      kind "value"
      type "int"
      validation
      {
        mustbepaired
        {
          0 "size"
          1 "product"
        }
      }
    }
    size
    {
      kind "value"
      type "int"
    }
    trackside
    {
      kind "value"
      type "float"
      validation
      {
        istracksidetype 1
      }
    }
    type
    {
      kind "value"
      type "string"
    }
    lod
    {
      kind "value"
      type "int"
      validation
      {
        needcollatemeshes 1
      }
    }
    script
    {
      kind "value"
      type "filepath"
      validation
      {
        scriptfileexists 1
      }
    }
    ref
    {
      kind "value"
      type "kuidbrowser"
      category "BIN"
    }
    mesh-asset
    {
      kind "value"
      type "kuidbrowser"
      category "BIN"
    }
    box
    {
      kind "element"
      element-type "box"
    }
    obsolete-table
    {
      kind "element"
      element-type "obsolete-table"
    }
  }
}
box
{
  validation
  {
    uniquenames 1
  }
  subpossibilities
  {
    box
    {
      kind "value"
      type "string"
      validation
      {
        notownparent 1
      }
    }
    kuid
    {
      kind "value"
      type "kuid"
    }
  }
  array-element
  {
    kind "element"
    element-type "empty"
  }
}
empty
{
}
obsolete-table
{
  tagarray
  {
    kind "value"
    type "kuidbrowser"
  }
}
)";

class TagRulesTest : public VeskTest {
protected:
    void SetUp() override {
        VeskTest::SetUp();
        // The definitions must be in place before a test loads a configuration, since the rules
        // are bound from them.
        WriteData("kind.txt", kDefinitions);
    }
    // Loads "thing" with the lines and exports it; the findings of both.
    bool Check(const std::string& lines) {
        // The lines are put after a fixed kind and build. Build 3 lies above 2.89, so float counts
        // are enforced here. A failed load returns before the export.
        if (!Load("kind \"thing\"\nkestro-build 3\n" + lines)) return false;
        SoupHandle out;
        return root_->ExportContainer(out);
    }
    Tag* TagNamed(const char* name) { return root_->FindTag(Qub::PString(name)); }
};

// "1, 2" shows the empty piece between comma and blank as 0, "4 " the one after a trailing blank,
// and "x" a piece that isn't a number. The integer case adds 99999999999, which is held at
// INT32_MAX.
TEST(ParseFloatListTest, EverySeparatorEndsAPiece) {
    struct Case {
        const char* text;
        std::vector<float> values;
    } cases[] = {
        {"", {0}}, {"1", {1}}, {"1, 2", {1, 0, 2}}, {"1,2 3", {1, 2, 3}}, {"x,-2.5", {0, -2.5f}}, {"4 ", {4, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseFloatList(c.text), c.values) << c.text;
    EXPECT_EQ(ParseIntList("1,2 x 99999999999"), (std::vector<int32_t>{1, 2, 0, INT32_MAX}));
}

// The value "1, 2" stays within 0 to 10 but holds a zero from its empty piece, so only the second
// rule objects. "-1,0" breaks both rules, and its errors come in binding order, range first, which
// shows that a failure doesn't stop the next rule.
TEST_F(TagRulesTest, RulesBindInOrderAndAllRun) {
    struct Case {
        const char* value;
        std::vector<std::string> errors;
    } cases[] = {
        {"5", {}},
        {"1, 2", {M(157, {"both"})}},
        {"11", {M(158, {"both", "0", "10"})}},
        {"-1,0", {M(158, {"both", "0", "10"}), M(157, {"both"})}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Check(std::string("both \"") + c.value + "\"\n"), c.errors.empty()) << c.value;
        EXPECT_EQ(TagNamed("both")->RuleCount(), 2u);
        EXPECT_EQ(Errors(), c.errors) << c.value;
    }
}

// The missing maximum reads as 0, so the allowed range is 0 to 0: 0.5 is refused and the message
// shows both limits as 0, while a plain 0 passes.
TEST_F(TagRulesTest, RangeWithoutMaximumRefusesEveryPositiveValue) {
    EXPECT_FALSE(Check("nomax \"0,0.5\"\n"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(158, {"nomax", "0", "0"})}));
    EXPECT_TRUE(Check("nomax \"0\"\n"));
    EXPECT_FALSE(Check("positive -0.5\n"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(156, {"positive"})}));
}

// The same two numbers pass at build 2.8 and fail at build 3, where the message gives the expected
// 3 and then the found 2.
TEST_F(TagRulesTest, ArraySizeCountsFromBuild289) {
    // An older build is upgraded first, which leaves this tag alone.
    EXPECT_TRUE(Load("kind \"thing\"\nkestro-build 2.8\ntriple \"1 2\"\n"));
    SoupHandle out;
    EXPECT_TRUE(root_->ExportContainer(out));
    EXPECT_FALSE(Check("triple \"1 2\"\n"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(198, {"triple", "3", "2"})}));
    EXPECT_TRUE(Check("triple \"1 2 3\"\n"));
}

// With neither tag there, each message names the partner first and the missing tag second, and the
// one for "size" comes first. Adding "size" leaves only the error about "product". A count of 0
// passes with both missing.
TEST_F(TagRulesTest, MustBePairedNamesBothMissingTags) {
    EXPECT_FALSE(Check("initial-count 2\n"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(164, {"product", "size"}), M(164, {"size", "product"})}));
    EXPECT_TRUE(Check("initial-count 0\n"));
    EXPECT_FALSE(Check("initial-count 2\nsize 4\n"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(164, {"size", "product"})}));
}

TEST_F(TagRulesTest, TracksideNeedsATypeTagOfTracksideAndCollateMeshes) {
    EXPECT_TRUE(Check("trackside 2\ntype \"trackside\"\n"));
    EXPECT_FALSE(Check("trackside 2\ntype \"signal\"\n"));
    ASSERT_EQ(Errors(), (std::vector<std::string>{M(153, {"type", "trackside", "trackside"})}));
    // The finding belongs to the "type" tag whose value is wrong, although the rule was bound to
    // "trackside".
    EXPECT_EQ(ErrorHandler::Instance().GetMessages().front().tag, TagNamed("type"));
    EXPECT_FALSE(Check("trackside 2\n"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(154, {"trackside", "type", "trackside"})}));
    EXPECT_FALSE(Check("lod 1\n"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(155, {"lod", "collate-meshes"})}));
}

// Only tool.gs is on disk. "tool.gse" still passes because its extension is replaced before the
// second lookup, and the error for "other" names the .gs path, the last one tried.
TEST_F(TagRulesTest, ScriptFileIsLookedForInTheAssetFolder) {
    Write("local/hash-01/thing/tool.gs", "");
    Data().SetCurrentAsset(Path("local/hash-01/thing"), Qub::PString());
    EXPECT_TRUE(Check("script \"tool\"\n"));
    EXPECT_TRUE(Check("script \"tool.gse\"\n"));
    EXPECT_TRUE(Check("script \"/anywhere\"\n"));
    EXPECT_FALSE(Check("script \"other\"\n"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(197, {Path("local/hash-01/thing/other.gs")})}));
    // An asset in an archive is never looked for.
    Write("local.qa", "not an archive this program reads");
    // The location now differs from the root folder and local.qa exists, so the name that failed
    // above passes. The file's content is plain text, so its presence alone decides.
    Data().SetCurrentAsset("hash-01/thing", Qub::PString("local"));
    EXPECT_TRUE(Check("script \"other\"\n"));
}

// The children x, y, x, x give two errors, one for each x after the first. Children are checked
// before tags, so the repeated "kuid" comes last.
TEST_F(TagRulesTest, UniqueNamesReportsEveryLaterRepeatOfANameOnce) {
    // Built by hand: the text form would merge the repeated names.
    SoupHandle config = Config("kind \"thing\"\nkestro-build 3\n");
    SoupHandle box;
    box.MakeContainer();
    for (const char* name : {"x", "y", "x", "x"}) {
        SoupHandle child;
        child.MakeContainer();
        box.GetChunk()->AddChild(Qub::PString(name), child.GetChunk().Get());
    }
    for (int i = 0; i < 2; ++i) {
        SoupHandle value;
        // The value is made under a passing name and its chunk then added as "kuid", which lets
        // two entries carry the same name.
        value.SetString("v", "<kuid:1:2>");
        box.GetChunk()->AddChild(Qub::PString("kuid"), value.GetChunk()->GetChild(Qub::PString("v")).Get());
    }
    config.SetContainer("box", box);
    ErrorHandler::Instance().ClearMessages();
    Data().LoadDefinitions();
    // The configuration exists as a handle, not as text, so this test clears the messages, loads
    // the definitions and builds the root itself.
    root_ = std::make_unique<Container>();
    ASSERT_TRUE(root_->LoadContainer(config));
    SoupHandle out;
    EXPECT_FALSE(root_->ExportContainer(out));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(149, {"x", "box"}), M(149, {"x", "box"}), M(149, {"kuid", "box"})}));
}

// The outer "box" is the container and the inner one its tag, so the names match and the rule
// reports its message, which takes no arguments.
TEST_F(TagRulesTest, ATagNamedLikeItsContainer) {
    EXPECT_FALSE(Check("box\n{\n  box \"b\"\n}\n"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(160)}));
}

class KuidReferenceTest : public TagRulesTest {
protected:
    void AddAsset(const KUID& kuid, const char* categoryClass, bool onDisk) {
        auto record = std::make_unique<PymAssetRecord>();
        record->kuid = kuid;
        record->categoryClass = categoryClass;
        // The local folder is what makes a record count as being on disk; without it the asset is
        // known but absent.
        if (onDisk) record->localFolder = "local/hash-01/x";
        gPymAssetIndex.AppendRecord(std::move(record));
    }
};

// Three records cover a match, a wrong category and an absent asset, while 9:9 is unknown. Only
// the wrong category fails the export; the other problems are warnings. "mesh-asset" accepts the
// same asset that "ref" refuses, and the unknown KUID in "obsolete-table" gives no warning at all.
TEST_F(KuidReferenceTest, ReferencesAreJudgedByTheIndex) {
    AddAsset(KUID(5, 1, 0), "BIN", true);
    AddAsset(KUID(5, 2, 0), "SY", true);
    AddAsset(KUID(5, 3, 0), "BIN", false);
    struct Case {
        const char* lines;
        bool passes;
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
    } cases[] = {
        {"ref <kuid:5:1>\n", true, {}, {}},
        {"ref \"nonsense\"\n", true, {}, {M(165, {"ref"})}},
        {"ref <kuid:9:9>\n", true, {}, {M(166, {"<kuid:9:9>"})}},
        {"ref <kuid:5:3>\n", true, {}, {M(168, {"<kuid:5:3>"})}},
        {"ref <kuid:5:2>\n", false, {M(167, {"ref"})}, {}},
        {"mesh-asset <kuid:5:2>\n", true, {}, {}},
        {"obsolete-table\n{\n  0 <kuid:9:9>\n}\n", true, {}, {}},
    };
    // Warnings are compared apart from errors, because the result alone can't tell a clean
    // reference from one that only drew a warning.
    for (const Case& c : cases) {
        EXPECT_EQ(Check(c.lines), c.passes) << c.lines;
        EXPECT_EQ(Errors(), c.errors) << c.lines;
        EXPECT_EQ(Warnings(), c.warnings) << c.lines;
    }
}

}  // namespace
}  // namespace VeskLib
