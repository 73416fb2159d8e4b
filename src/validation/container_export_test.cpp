// The tag types and the writers of the export.
#include <gtest/gtest.h>

#include "validation/vesk_test_fixture.h"

namespace VeskLib {
namespace {

// Tests set-up and export against a small set of definitions written as data files. Sub builds one
// value tag's definition, Definitions joins them into the kinds "thing" and "tunnel", and the
// fixture writes these files and restarts the library. Most tests pass configuration lines to
// Export, which loads them, clears the messages and exports into out_, so that Errors() shows only
// what the writers reported. Tests about set-up messages call Load directly instead. The expected
// messages are built with M from a message number and its arguments, and their order matters.
std::string Sub(const std::string& name, const std::string& type, const std::string& more = std::string()) {
    return name + "\n{\n  kind \"value\"\n  type \"" + type + "\"\n" + more + "}\n";
}

std::string Definitions() {
    std::string subs = Sub("kind", "string") + Sub("kestro-build", "float") + Sub("flag", "bool") +
                       Sub("where", "vector3") + Sub("regions", "listbox", "  source \"regions.txt\"\n") +
                       Sub("mode", "combobox", "  source \"modes.txt\"\n") +
                       Sub("level", "intcombobox", "  source \"modes.txt\"\n") +
                       Sub("part", "combobox", "  source \"mesh-table\"\n") + Sub("model", "filepathedit",
                       "  datatype \"meshes\"\n") + Sub("picture", "filepath", "  datatype \"image\"\n") +
                       Sub("motion", "filepath", "  datatype \"animation\"\n") +
                       Sub("ref", "kuidbrowser", "  category \"BIN\"\n") + Sub("title", "string") +
                       Sub("mass", "int") + Sub("speed", "float") + Sub("pair", "doublestring") +
                       Sub("needed", "string", "  compulsory 1\n") + Sub("category-era", "string") +
                       Sub("category-class", "string") + Sub("category-region", "string") +
                       "table\n{\n  kind \"element\"\n  element-type \"table\"\n}\n"
                       "left\n{\n  kind \"element\"\n  element-type \"side\"\n}\n"
                       "right\n{\n  kind \"element\"\n  element-type \"side\"\n}\n";
    // "thing" carries an obsolete tag name and the uniquenames rule, which later tests rely on.
    // "tunnel" exists to show a lookup kind being written back under another name.
    return "thing\n{\n  top-level 1\n  subpossibilities\n  {\n" + subs +
           "  }\n  obsolete-tag\n  {\n    oldtag\n  }\n  validation\n  {\n    uniquenames 1\n  }\n}\n"
           "tunnel\n{\n  top-level 1\n  subpossibilities\n  {\n" + Sub("kind", "string") + "  }\n}\n";
}

// "table" takes tags of any name as KUIDs, which lets a test choose a name in mixed case. "side"
// is used for both "left" and "right", so the two share the saving name "sides".
const char kContainers[] = R"(
table
{
  tagarray
  {
    kind "value"
    type "stringkuid"
  }
}
side
{
  savingname "sides"
  subpossibilities
  {
    width
    {
      kind "value"
      type "int"
    }
  }
}
)";

class ExportTest : public VeskTest {
protected:
    void SetUp() override {
        VeskTest::SetUp();
        // The data files have to be in place before Restart, so that the library works with these
        // definitions and lists.
        WriteData("kind.txt", Definitions());
        WriteData("container.txt", kContainers);
        WriteData("regions.txt", "GB Great Britain\nUS United States\n");
        WriteData("modes.txt", "Fast\n2 two\n");
        Restart();
    }
    // Loads "thing" (build 3 unless the lines give one; "needed" present) and exports it into out_.
    bool Export(const std::string& lines, const char* build = "3") {
        EXPECT_TRUE(Load(std::string("kind \"thing\"\nkestro-build ") + build + "\nneeded \"x\"\n" + lines));
        // out_ is used again within a test, so a value left from an earlier export could hide one
        // that was not written.
        out_.Clear();
        ErrorHandler::Instance().ClearMessages();
        return root_->ExportContainer(out_);
    }
    SoupHandle out_;
};

TEST_F(ExportTest, ValuesAreWrittenInTheirTypes) {
    EXPECT_TRUE(Export("flag \"true\"\nmass \"12\"\nspeed 2.5\nwhere \"1,2,3\"\ntitle \"T\"\nmode \"fast\"\n"
                       "level 2\n"));
    // "true" is accepted but written as 0, because the writer only takes the text "1" as true; the
    // second export below shows the 1.
    EXPECT_EQ(out_.GetInt("flag", -1), 0);
    EXPECT_EQ(out_.GetInt("mass", -1), 12);
    EXPECT_EQ(out_.GetFloat("speed", 0), 2.5f);
    std::vector<float> where;
    out_.GetFloatArray("where", where);
    EXPECT_EQ(where, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(out_.GetString("title"), Qub::PString("T"));
    // "fast" matches the list entry "Fast" without regard to case, and the output keeps the
    // configuration's spelling.
    EXPECT_EQ(out_.GetString("mode"), Qub::PString("fast"));
    EXPECT_EQ(out_.GetInt("level", -1), 2);
    EXPECT_TRUE(Export("flag 1\n"));
    EXPECT_EQ(out_.GetInt("flag", -1), 1);
}

TEST_F(ExportTest, FloatCountsAreCheckedFromBuild289) {
    EXPECT_FALSE(Export("where \"1 2\"\n"));
    // The arguments are the tag, the three numbers expected and the two found. The two numbers are
    // still written, and the same value passes at build 2.5.
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(198, {"where", "3", "2"})}));
    std::vector<float> where;
    out_.GetFloatArray("where", where);
    EXPECT_EQ(where, (std::vector<float>{1, 2}));
    EXPECT_TRUE(Export("where \"1 2\"\n", "2.5"));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ExportTest, ListValuesAreCheckedAgainstTheirNamedLists) {
    // "XX" is not in the list but "us" matches "US", and one match keeps the whole text.
    EXPECT_TRUE(Export("regions \"XX;us\"\n"));
    EXPECT_EQ(out_.GetString("regions"), Qub::PString("XX;us"));
    // None in the list: emptied at creation, reported again by the writer.
    EXPECT_TRUE(Load("kind \"thing\"\nkestro-build 3\nneeded \"x\"\nregions \"XX;YY\"\nmode \"slow\"\nlevel 5\n"));
    EXPECT_EQ(Warnings(), (std::vector<std::string>{M(116, {"XX;YY", "regions"}), M(116, {"slow", "mode"}),
                                                    M(116, {"5", "level"})}));
    ErrorHandler::Instance().ClearMessages();
    // Reporting an empty listbox or combobox does not fail its writer, so the export returns true
    // in spite of three errors.
    EXPECT_TRUE(root_->ExportContainer(out_));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(102, {"regions", "thing"}), M(101, {"mode", "thing"}),
                                                  M(101, {"level", "thing"})}));
    EXPECT_EQ(out_.GetString("regions"), Qub::PString());
}

TEST_F(ExportTest, FilePathsKeepTheirKindAndLoseTxt) {
    EXPECT_TRUE(Export("model \"body/lod.lm.txt\"\npicture \"skin.tga\"\n"));
    // The slash becomes a backslash and ".txt" is dropped, while the inner ".lm" stays.
    EXPECT_EQ(out_.GetString("model"), Qub::PString("body\\lod.lm"));
    EXPECT_TRUE(Errors().empty());
    // Wrong kinds are reported but do not fail the writer.
    EXPECT_TRUE(Export("model \"body.obj\"\npicture \"skin.gif\"\nmotion \"walk.anim\"\n"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(95, {"model", "thing"}), M(94, {"picture", "thing"}),
                                                  M(93, {"motion", "thing"})}));
}

TEST_F(ExportTest, KindsAreWrittenBackAsTheConfigurationNamesThem) {
    // The kind is found in spite of its capital letter. On export "Tunnel" is lower-cased and
    // mapped to "bridge".
    EXPECT_TRUE(Load("kind \"Tunnel\"\nkestro-build 3\n"));
    EXPECT_TRUE(root_->ExportContainer(out_));
    EXPECT_EQ(out_.GetString("kind"), Qub::PString("bridge"));
}

TEST_F(ExportTest, AFailedWriterLeavesLaterPlainValuesOut) {
    // The missing compulsory "needed" is made with an empty value, which its writer refuses.
    EXPECT_TRUE(Load("kind \"thing\"\nkestro-build 3\nref \"junk\"\nmass 4\n"));
    ErrorHandler::Instance().ClearMessages();
    EXPECT_FALSE(root_->ExportContainer(out_));
    // "needed" is the only failure: the unreadable reference "junk" gives just a warning, so it
    // does not fail the node or keep "needed" from being checked.
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(103, {"needed", "thing"})}));
    EXPECT_EQ(Warnings(), (std::vector<std::string>{M(165, {"ref"})}));
    // After a failed reference the plain values are neither checked nor written; others are.
    gPymAssetIndex.AppendRecord([] {
        auto record = std::make_unique<PymAssetRecord>();
        record->kuid = KUID(3, 4, 0);
        record->categoryClass = "SY";
        record->localFolder = "local/hash-00/x";
        return record;
    }());
    EXPECT_TRUE(Load("kind \"thing\"\nkestro-build 3\nref <kuid:3:4>\nmass 4\n"));
    ErrorHandler::Instance().ClearMessages();
    out_.Clear();
    EXPECT_FALSE(root_->ExportContainer(out_));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(167, {"ref"})}));
    // "needed" is a string that comes after the failed "ref", so it is skipped and its own error
    // 103 does not appear. "mass" is an int and is still written.
    EXPECT_FALSE(out_.HasTag("needed"));
    EXPECT_EQ(out_.GetInt("mass", -1), 4);
}

TEST_F(ExportTest, UntypedAndObsoleteTags) {
    EXPECT_TRUE(Export("strange \"s\"\noldtag \"o\"\ncategory-region-3 \"x\"\n"));
    // The set-up errors for these tags were cleared by Export before the writers ran. The writers
    // copy untyped tags without a message, so the list is empty.
    EXPECT_EQ(Errors(), (std::vector<std::string>{}));
    EXPECT_TRUE(Load("kind \"thing\"\nkestro-build 3\nneeded \"x\"\nstrange \"s\"\noldtag \"o\"\n"
                     "category-era-3 \"x\"\n"));
    // Loading without Export keeps the set-up messages. "category-era-3" counts as obsolete
    // through its prefix, although it is not listed in the definition.
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(107, {"strange", "thing"}), M(117, {"oldtag", "thing"}),
                                                  M(117, {"category-era-3", "thing"})}));
    EXPECT_TRUE(root_->ExportContainer(out_));
    EXPECT_EQ(out_.GetString("strange"), Qub::PString("s"));
    // Before build 2.9 obsolete tags are warnings, and old comment lines pass before 2.5.
    EXPECT_TRUE(Load("kind \"thing\"\nkestro-build 2.4\nneeded \"x\"\noldtag \"o\"\n! \"note\"\n"));
    EXPECT_EQ(Warnings(), (std::vector<std::string>{M(117, {"oldtag", "thing"})}));
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(Load("kind \"thing\"\nkestro-build 2.5\nneeded \"x\"\n! \"note\"\n"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(107, {"!", "thing"})}));
}

TEST_F(ExportTest, SourceBoundValuesMustBeFoundInTheTree) {
    EXPECT_FALSE(Export("left\n{\n  width 1\n}\npart \"left\"\n"));
    // "left" exists as a container, but "part" is bound to "mesh-table", where it is not found.
    // The last argument is the container path, which is empty for a tag of the root.
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(199, {"part", "left", ""})}));
    // With a failed mesh the source may be incomplete, so the same value passes. The flag sits in
    // the shared DataManager and is reset so that it does not excuse values in later tests.
    Data().SetMeshFailure(true);
    EXPECT_TRUE(Export("part \"left\"\n"));
    Data().SetMeshFailure(false);
}

TEST_F(ExportTest, NamesOfKuidAndDoubleStringTags) {
    SoupHandle config = Config("kind \"thing\"\nkestro-build 3\nneeded \"x\"\n");
    SoupHandle table;
    table.MakeContainer();
    SoupHandle values;
    values.SetString("v", "<kuid:1:2>");
    // The child is added directly to the chunk under the name "AbC". The writer has to lower-case
    // it, so the KUID is found under "abc" and not under the old spelling.
    table.GetChunk()->AddChild(Qub::PString("AbC"), values.GetChunk()->GetChild(Qub::PString("v")).Get());
    config.SetContainer("table", table);
    ErrorHandler::Instance().ClearMessages();
    Data().LoadDefinitions();
    root_ = std::make_unique<Container>();
    ASSERT_TRUE(root_->LoadContainer(config));
    EXPECT_TRUE(root_->ExportContainer(out_));
    EXPECT_EQ(out_.GetContainer("table").GetKUID("abc", KUID::Null()), KUID(1, 2, 0));
    EXPECT_FALSE(out_.GetContainer("table").HasTag("AbC"));
}

TEST_F(ExportTest, SavingNamesReplaceEarlierSiblings) {
    EXPECT_TRUE(Export("left\n{\n  width 1\n}\nright\n{\n  width 2\n}\n"));
    // Both children are written as "sides", "left" with width 1 and then "right" with width 2, and
    // the later one replaces the earlier.
    EXPECT_EQ(out_.GetContainer("sides").GetInt("width", -1), 2);
    EXPECT_FALSE(out_.HasTag("left"));
}

TEST_F(ExportTest, RulesOfTheRootNeverRun) {
    // "thing" names uniquenames, and two children share a name.
    SoupHandle config = Config("kind \"thing\"\nkestro-build 3\nneeded \"x\"\n");
    for (int i = 0; i < 2; ++i) {
        SoupHandle side;
        side.SetInt("width", i);
        // AddChild puts both children in under the one name "left", which is what the uniquenames
        // rule is about.
        config.GetChunk()->AddChild(Qub::PString("left"), side.GetChunk().Get());
    }
    root_ = std::make_unique<Container>();
    Data().LoadDefinitions();
    ASSERT_TRUE(root_->LoadContainer(config));
    // Makes sure that both children survived loading; with only one left, the missing error below
    // would prove nothing.
    ASSERT_EQ(root_->GetChildren().size(), 2u);
    // A parent runs the container rules of its children, and the root has no parent, so its
    // uniquenames rule is not applied and the export passes.
    EXPECT_TRUE(root_->ExportContainer(out_));
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace VeskLib
