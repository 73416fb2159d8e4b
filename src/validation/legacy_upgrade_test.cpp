/*
 * Feeds small legacy configurations through the rewrite and compares the resulting trees as
 * compact text. Upgraded() parses the text, calls UpgradeLegacyConfig and keeps the tree in last_,
 * so a test can check the whole description or look at single containers and tags afterwards.
 * Since Describe() keeps the tag order, the expected strings fix the order of the rewrite steps as
 * well as their results. Mesh-dependent cases register fake meshes under the current asset's path,
 * and the rename test works on real files in the fixture's folder.
 */
#include "validation/legacy_upgrade.h"

#include <gtest/gtest.h>

#include "validation/upgrade_mesh_tables.h"
#include "validation/vesk_test_fixture.h"

namespace VeskLib {
namespace {

// A compact form of a tree: name=value, containers as name{...}, ";" between.
std::string Describe(const SoupHandle& soup) {
    std::string out;
    for (uint32_t i = 0; i < soup.GetTagCount(); ++i) {
        if (i) out += ";";
        Qub::PString name = soup.GetTagName(i);
        out += std::string(name.View());
        if (soup.GetTagTypeAt(i) == kZRCContainer)
            out += "{" + Describe(soup.GetContainerAt(i)) + "}";
        else
            out += "=" + std::string(soup.GetString(name).View());
    }
    return out;
}

class UpgradeTest : public VeskTest {
protected:
    void SetUp() override {
        VeskTest::SetUp();
        // The rewrite asks the definitions for known tag names and the current asset for its
        // folder, so both are set before a test upgrades anything.
        Data().LoadDefinitions();
        Data().SetCurrentAsset(Path("local/hash-01/a"), Qub::PString());
    }
    // The configuration after the rewrite, in the compact form.
    std::string Upgraded(const std::string& text) {
        SoupHandle config = Config(text);
        UpgradeLegacyConfig(config);
        // Replaced by each call: checks on last_ see only the most recent configuration.
        last_ = config;
        return Describe(config);
    }
    std::string Tag(const char* name) { return std::string(last_.GetString(name).View()); }
    SoupHandle last_;
};

// Defaults the rewrite gives a configuration without categories.
const char kDefaults[] = "category-era=1800s;category-class=ZX;category-region=00";

TEST_F(UpgradeTest, NumberedCategoriesAreMerged) {
    struct Case {
        const char* lines;
        const char* described;
    } cases[] = {
        {"category-region-1 \"us\"\ncategory-region-2 \"Ca\"\n", "category-region=US;CA;category-era=1800s;category-class=ZX"},
        {"category-region-0 \"au\"\ncategory-region-2 \"nz\"\n",
         "category-region-2=nz;category-region=AU;category-era=1800s;category-class=ZX"},
        {"category-era-0 \"1950s\"\ncategory-era-1 \"1960\"\n",
         "category-era=1950s;1960s;category-class=ZX;category-region=00"},
    };
    // The first case has no "0" and still merges, in upper case. In the second the missing "1"
    // ends the list, so "category-region-2" stays as it was. In the third "1960" gains its "s".
    // Categories not given receive their defaults.
    for (const Case& c : cases) EXPECT_EQ(Upgraded(c.lines), c.described) << c.lines;
}

TEST_F(UpgradeTest, OldNamesAndLooseTagsAreRewritten) {
    struct Case {
        const char* lines;
        std::string described;
    } cases[] = {
        {"name \"Bob\"\n", std::string("username=Bob;") + kDefaults},
        {"username \"Ann\r\nx\"\n", std::string(kDefaults) + ";username=Ann"},
        {"rgb \"255,0\"\n", kDefaults},
        {"rgb \"255,0,0\"\n", std::string("rgb=255,0,0;") + kDefaults},
        {"0 1\n1 2\n3 4\n", std::string("3=4;") + kDefaults},
        {"scriptlibrary \"lib\"\nauteur \"A\"\nauthor \"B\"\norganization \"O\"\n",
         std::string("script=lib;") + kDefaults + ";author=A;organisation=O"},
        {"license \"\"\nthe \"word\"\ncopyright 2001\nversion 3\n", kDefaults},
        {"asset-filename \"body\"\n", std::string("username=body;") + kDefaults},
        {"region <kuid:1:2>\nkind \"map\"\n", std::string("region=<kuid:1:2>;kind=map;") + kDefaults},
        {"region \"nowhere\"\nkind \"map\"\n", std::string("kind=map;") + kDefaults},
        {"icon-texture \"icon.tga\"\n", std::string(kDefaults) + ";thumbnails{0{image=icon.tga;width=64;height=64}}"},
    };
    // Tags that are set again move to the end, hence "username=Ann" and "author=A" after the
    // defaults, while an untouched "rgb" or "3=4" stays in front. "asset-filename" supplies the
    // user name before it is removed, and a map's region survives only as a kuid.
    for (const Case& c : cases) EXPECT_EQ(Upgraded(c.lines), c.described) << c.lines;
}

TEST_F(UpgradeTest, NamesWithQuotesOrBracesAreRemoved) {
    SoupHandle config = Config("stay 1\n");
    // The names are set on the handle directly, because in configuration text quotes and braces
    // delimit values and containers.
    for (const char* name : {"it's", "a{b", "say\"hi", "c}"}) config.SetString(Qub::PString(name), "x");
    UpgradeLegacyConfig(config);
    EXPECT_EQ(Describe(config), std::string("stay=1;") + kDefaults);
}

TEST_F(UpgradeTest, DescriptionOverflowAndAssetTagsGoUnlessADefinitionKnowsThem) {
    WriteData("kind.txt", "scenery\n{\n  top-level 1\n  subpossibilities\n  {\n    asset-kept\n    {\n    }\n"
                          "    known\n    {\n    }\n  }\n}\n");
    // SetUp has already loaded definitions without this file, so the manager is restarted and the
    // definitions and the current asset are set again.
    Restart();
    Data().LoadDefinitions();
    Data().SetCurrentAsset(Path("local/hash-01/a"), Qub::PString());
    // "second" and "third" count as the rest of the description. "known" ends that run, so "after"
    // stays although no definition lists it. "asset" and the unknown "asset-gone" and "asset-" go,
    // while the listed "asset-kept" remains.
    EXPECT_EQ(Upgraded("description \"first line\"\nsecond 2\nthird \"3\"\nknown 1\nafter 5\n"
                       "asset \"a\"\nasset-kept 1\nasset-gone 2\nasset- 3\n"),
              std::string("description=first line;known=1;after=5;asset-kept=1;") + kDefaults);
    EXPECT_TRUE(IsKnownTopLevelTag(Qub::PString("known")));
    EXPECT_FALSE(IsKnownTopLevelTag(Qub::PString("after")));
}

TEST_F(UpgradeTest, TheBuildIsRaisedTo29AsTheLastTag) {
    SoupHandle config = Config("kind \"mesh\"\nkestro-build 2.89\n");
    // The decision rests on the manager's build and not on the tag in the configuration: 2.891
    // scales to less than 290, and 2.901 below does not.
    Data().SetBuild(2.891f);
    UpgradeConfigTo29(config);
    // "kestro-build" stood in the middle of the input; being set after the rewrite puts it behind
    // the defaults.
    EXPECT_EQ(config.GetTagName(config.GetTagCount() - 1), Qub::PString("kestro-build"));
    EXPECT_EQ(config.GetFloat("kestro-build", 0), 2.9f);
    SoupHandle newer = Config("kind \"mesh\"\nkestro-build 2.9\nname \"kept\"\n");
    Data().SetBuild(2.901f);
    UpgradeConfigTo29(newer);
    // An upgrade would have turned "name" into "username" and added categories, so the unchanged
    // text shows that nothing ran.
    EXPECT_EQ(Describe(newer), "kind=mesh;kestro-build=2.9;name=kept");
}

TEST_F(UpgradeTest, TraincarBogeysAreListed) {
    struct Case {
        const char* lines;
        const char* bogeys;
        const char* left;  // tags of the configuration besides kind and bogeys
    } cases[] = {
        {"bogey <kuid:1:1>\nbogey-r <kuid:1:2>\nbogey-1 <kuid:1:3>\n",
         "0{bogey=<kuid:1:1>;reversed=0};1{bogey=<kuid:1:2>;reversed=1};2{bogey=<kuid:1:3>;reversed=0}", ""},
        {"bogey <kuid:1:1>\nbogey-r <kuid:1:2>\nbogey-0 <kuid:1:3>\n",
         "0{bogey=<kuid:1:1>;reversed=0};1{bogey=<kuid:1:2>;reversed=1}", "bogey-0"},
        {"bogey-0 <kuid:1:1>\nbogey-1-r <kuid:1:2>\n", "0{bogey=<kuid:1:1>;reversed=0};1{bogey=<kuid:1:2>;reversed=1}",
         ""},
        {"bogey-0 \"not a kuid\"\n", "", "bogey-0"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // No "asset-filename" is given, which shows that the bogey list does not need one. A plain
        // "bogey" takes the first place, so "bogey-0" beside it is neither listed nor removed, and
        // an "-r" in the name gives reversed=1.
        Upgraded(std::string("kind \"traincar\"\n") + c.lines);
        EXPECT_EQ(Describe(last_.GetContainer("bogeys")), c.bogeys) << c.lines;
        // A traincar without usable bogeys still gets the container: an empty list is valid, a
        // missing one is not.
        EXPECT_TRUE(last_.GetContainer("bogeys").IsValid()) << c.lines;
        // The only leftover named in the cases is "bogey-0", so this one tag is looked up.
        EXPECT_EQ(last_.HasTag("bogey-0"), std::string(c.left) == "bogey-0") << c.lines;
    }
}

TEST_F(UpgradeTest, MeshTablesOfTheLegacyKinds) {
    struct Case {
        const char* lines;
        const char* table;
    } cases[] = {
        {"kind \"mojunction\"\nmode0 \"Left\"\nmode1 \"Right\"\n",
         "left{mesh=Left/Left.im;auto-create=1};right{mesh=Right/Right.im;auto-create=0}"},
        {"kind \"mojunction\"\nmode1 \"Right\"\n", "right{mesh=Right/Right.im;auto-create=0}"},
        {"kind \"bogey\"\n", "default{mesh=body.pm;auto-create=1};shadow{mesh=body_shadow/body_shadow.pm;auto-create=0}"},
        {"kind \"traincar\"\n",
         "default{mesh=body_body/body_body.pm;auto-create=1};shadow{mesh=body_shadow/body_shadow.pm;auto-create=0}"},
        {"kind \"mocrossing\"\n", "default{mesh=mode0.im;anim=anim.kin;auto-create=1}"},
        {"kind \"interior\"\nattachment\n{\n  seat\n  {\n    att \"a.seat\"\n  }\n}\nmesh \"cab.im\"\n",
         "seat{att=a.seat;att-parent=default};default{mesh=cab.im;auto-create=1}"},
        {"kind \"scenery\"\nauto-animation 1\nnight \"dark\"\n",
         "default{auto-create=1;mesh=body.im;anim=anim.kin;animation-loop-speed=1};"
         "night{mesh=dark/dark.im;night-mesh-base=default}"},
    };
    for (const Case& c : cases) {
        // The builders run only when an asset file name is present, so it is appended to each
        // case; it also gives the "body" in the expected mesh paths.
        Upgraded(std::string(c.lines) + "asset-filename \"body\"\n");
        EXPECT_EQ(Describe(last_.GetContainer("mesh-table")), c.table) << c.lines;
    }
    // last_ now holds the scenery case, whose "night" and "auto-animation" were turned into table
    // entries.
    EXPECT_FALSE(last_.HasTag("night"));
    EXPECT_FALSE(last_.HasTag("auto-animation"));
}

TEST_F(UpgradeTest, SceneryNameEffectsFollowTheMeshAttachments) {
    FakeMesh mesh;
    // "name2" is missing, so numbering stops after "name1" and "name3" gets no effect. A path in
    // front of the attachment, as in "body/a.name1", does not matter.
    mesh.attachments = {"a.name0", "body/a.name1", "a.name3"};
    meshes_.meshes["hash-01/a/shop.im"] = mesh;
    Upgraded("kind \"scenery\"\nasset-filename \"shop\"\nfontcolor \"255,0,0\"\n");
    // The effects already carry name=name when NameMeshTableEffects runs, so they are not renamed
    // after their tags "0" and "1".
    EXPECT_EQ(Describe(last_.GetContainer("mesh-table").GetContainer("default").GetContainer("effects")),
              "0{kind=name;att=a.name0;fontcolor=255,0,0;name=name};1{kind=name;att=a.name1;fontcolor=255,0,0;name=name}");
    EXPECT_FALSE(last_.HasTag("fontcolor"));
    // Loaded without an owner: nothing is reported for the mesh.
    EXPECT_TRUE(ErrorHandler::Instance().GetMessages().empty());
}

TEST_F(UpgradeTest, CrossingAndTurntableTracksFollowTheirAttachmentPoints) {
    FakeMesh crossing;
    // Each track needs both its "a" and its "b" point: "track1a" has no partner, so no "track1"
    // appears below.
    crossing.particles = {"a.road0a", "a.road0b", "a.track0a", "a.track0b", "a.track1a"};
    meshes_.meshes["hash-01/a/x/x.im"] = crossing;
    Upgraded("kind \"mocrossing\"\nasset-filename \"c\"\nmode0 \"x\"\ntrack <kuid:2:1>\nroad <kuid:2:2>\n");
    // The "road" points take the kuid of the "road" tag and the "track" points that of "track".
    EXPECT_EQ(Describe(last_.GetContainer("attached-track")),
              "road0{track=<kuid:2:2>;vertices{0=a.road0a;1=a.road0b};useadjoiningtracktype=1};"
              "track0{track=<kuid:2:1>;vertices{0=a.track0a;1=a.track0b};useadjoiningtracktype=1}");
    EXPECT_FALSE(last_.HasTag("track"));

    FakeMesh outer, inner;
    outer.particles = {"a.otrack0a", "a.otrack0b"};
    inner.particles = {"a.itrack0a", "a.itrack0b", "a.itrack1a", "a.itrack1b"};
    meshes_.meshes["hash-01/a/o/o.im"] = outer;
    meshes_.meshes["hash-01/a/i/i.im"] = inner;
    Upgraded("kind \"turntable\"\nasset-filename \"t\"\nmode0 \"o\"\nmode1 \"i\"\ntrack <kuid:2:1>\n");
    // mode0 becomes the fixed outer part and mode1 the turning one; their points "otrack" and
    // "itrack" lead to entries "tracko" and "tracki" that share a single track kuid.
    EXPECT_EQ(Describe(last_.GetContainer("mesh-table")), "default{mesh=o/o.im;auto-create=1};turntable{mesh=i/i.im}");
    EXPECT_EQ(Describe(last_.GetContainer("attached-track")),
              "tracko0{track=<kuid:2:1>;vertices{0=a.otrack0a;1=a.otrack0b};useadjoiningtracktype=0};"
              "tracki0{track=<kuid:2:1>;vertices{0=a.itrack0a;1=a.itrack0b};useadjoiningtracktype=0};"
              "tracki1{track=<kuid:2:1>;vertices{0=a.itrack1a;1=a.itrack1b};useadjoiningtracktype=0}");
    EXPECT_FALSE(last_.HasTag("track"));
    // Without its second mesh the turntable gets no tracks and keeps its track tag.
    Upgraded("kind \"turntable\"\nasset-filename \"t\"\nmode0 \"o\"\nmode1 \"gone\"\ntrack <kuid:2:1>\n");
    // The general kind rewrite does not remove "track" from a turntable; it goes only when the
    // tracks are actually built.
    EXPECT_FALSE(last_.HasTag("attached-track"));
    EXPECT_TRUE(last_.HasTag("track"));
}

TEST_F(UpgradeTest, InteriorCamerasSoundListsAndMeshTableEffects) {
    // Without an asset file name no table is built, so the table given here is the one that gets
    // rewritten.
    Upgraded("kind \"interior\"\ncamera 1,2,3\n"
             "soundscript\n{\n  horn\n  {\n    sound\n    {\n      horn.wav\n      loud \"yes\"\n    }\n  }\n}\n"
             "mesh-table\n{\n  default\n  {\n    effects\n    {\n      plate\n      {\n        kind \"name\"\n"
             "      }\n    }\n  }\n}\nnight \"n\"\n");
    EXPECT_EQ(Describe(last_.GetContainer("cameralist")), "camera0=1,2,3,0,0");
    // The fallback of -1 tells a missing tag apart from the 0 that the rewrite adds.
    EXPECT_EQ(last_.GetInt("cameradefault", -1), 0);
    EXPECT_EQ(Describe(last_.GetContainer("soundscript")), "horn{sound{0=horn.wav;loud=yes}}");
    EXPECT_EQ(Describe(last_.GetContainer("mesh-table")), "default{effects{plate{kind=name;name=plate}}}");
    // "night" goes because a mesh table is present, even though this kind builds nothing from it.
    EXPECT_FALSE(last_.HasTag("night"));
}

TEST_F(UpgradeTest, RenamesStayInsideTheAssetFolder) {
    Data().SetRenameFiles(true);
    Write("local/hash-01/a/body.im", "m");
    Write("local/outside.im", "m");
    // Without "casts_shadows" the shadow renames are skipped, and body.im to default.im is the
    // only rename tried.
    Upgraded("kind \"track\"\nasset-filename \"body\"\n");
    EXPECT_TRUE(Exists("local/hash-01/a/default.im"));
    // Seen from local/hash-01/a this name leads to local/outside.im, which exists, so a plain
    // existence check would find it. RenameAssetFile must turn the name down before that.
    Upgraded("kind \"track\"\nasset-filename \"../../outside\"\n");
    EXPECT_TRUE(Exists("local/outside.im"));
    EXPECT_FALSE(Exists("local/hash-01/default.im"));
}

}  // namespace
}  // namespace VeskLib
