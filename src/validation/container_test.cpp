/*
 * Builds container trees from short configuration texts and compares their tags, children,
 * messages and registry entries with what three definition texts ask for. SetUp writes those texts
 * to the data files, Load turns a configuration into root_, and the tests then read root_,
 * Errors(), Warnings() and the registries behind Data(). The definition texts are shared between
 * tests, so a new entry in them can change lists expected elsewhere, such as the default tags.
 */
#include "validation/container.h"

#include <gtest/gtest.h>

#include "validation/vesk_test_fixture.h"

namespace VeskLib {
namespace {

// The order of entries counts: inherited optional entries are expected ahead of the kind's own, so
// the default tags run kuid, description, shade and then scenery's mesh0, ab0, a0. username is
// compulsory and stays out of that list. oldbox stands under obsolete-tag, which turns the error
// for an unknown name into a warning.
const char kInheritance[] = R"(
base
{
  subpossibilities
  {
    kuid
    {
      kind "value"
      type "kuid"
    }
    username
    {
      kind "value"
      type "string"
      compulsory 1
      default "nameless"
    }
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
    description
    {
      kind "value"
      type "string"
    }
    shade
    {
      kind "value"
      type "string"
      default "grey"
    }
  }
  obsolete-tag
  {
    oldbox
  }
}
)";

// Several entries exist to fail: broken names an element-type that none of the three texts
// defines, odd has an unknown kind, hidden is not top-level, and looping inherits both itself and
// other-loop, which inherits looping again.
const char kKinds[] = R"(
scenery
{
  top-level 1
  inherit
  {
    base
  }
  subpossibilities
  {
    mesh0
    {
      kind "value"
      type "string"
      sequence 1
    }
    ab0
    {
      kind "value"
      type "string"
      sequence 1
    }
    a0
    {
      kind "value"
      type "string"
      sequence 1
    }
    colour
    {
      kind "value"
      type "string"
      compulsory 1
      default "red"
    }
    parts
    {
      kind "container"
      container-type0 "part"
      container-type1 "wheel-part"
    }
    holder
    {
      kind "element"
      element-type "holder"
    }
    puff
    {
      kind "container"
      icon "smoke"
    }
    broken
    {
      kind "element"
      element-type "nowhere"
    }
    odd
    {
      kind "strange"
    }
  }
}
bridge
{
  top-level 1
  inherit
  {
    base
  }
}
double-track
{
  top-level 1
  inherit
  {
    base
  }
}
tunnel
{
  top-level 1
  inherit
  {
    base
  }
}
track
{
  top-level 1
  inherit
  {
    base
  }
}
mesh-reducing-track
{
  top-level 1
  inherit
  {
    base
  }
}
hidden
{
  top-level 0
}
looping
{
  top-level 1
  inherit
  {
    looping
    other-loop
  }
}
other-loop
{
  inherit
  {
    looping
  }
}
)";

// part refers to itself through array-element, so levels below parts can nest until the depth
// limit stops them. holder allows no tags, which makes whatever a configuration puts in it
// unknown.
const char kContainers[] = R"(
part
{
  array-element
  {
    kind "container"
    container-type0 "part"
    container-type1 "wheel-part"
  }
  subpossibilities
  {
    kind
    {
      kind "value"
      type "string"
    }
    kuid
    {
      kind "value"
      type "kuid"
    }
    size
    {
      kind "value"
      type "int"
    }
  }
}
wheel-part
{
  subpossibilities
  {
    kind
    {
      kind "value"
      type "string"
    }
  }
}
holder
{
}
smoke
{
  icon "smoke"
}
)";

class ContainerTest : public VeskTest {
protected:
    // The texts must be on disk before a test's first LoadDefinitions, because that call reads
    // them once and ignores later changes. A test that rewrites one therefore calls Restart()
    // before loading again.
    void SetUp() override {
        VeskTest::SetUp();
        WriteData("inheritance.txt", kInheritance);
        WriteData("kind.txt", kKinds);
        WriteData("container.txt", kContainers);
    }
    static std::vector<std::string> TagNames(const Container& node) {
        std::vector<std::string> names;
        for (const Tag* tag : node.GetTags()) names.emplace_back(tag->GetName().View());
        return names;
    }
    std::string ValueOf(const char* name) {
        Tag* tag = root_->FindTag(Qub::PString(name));
        return tag ? std::string(tag->GetValue().View()) : std::string("<none>");
    }
    // Supplies both compulsory tags of scenery, username and colour, so a test that starts with it
    // gets no missing-tag warnings. The kind line is left to the caller, and the closing newline
    // lets more lines be appended directly.
    static const char* Head() { return "kestro-build 3\nusername \"u\"\ncolour \"blue\"\n"; }
};

// Refusal must leave nothing half built: the root keeps neither tags nor a reference to the
// configuration.
TEST_F(ContainerTest, AConfigurationWithoutKindIsRefused) {
    EXPECT_FALSE(Load("username \"u\"\n"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(115)}));
    EXPECT_TRUE(root_->GetTags().empty());
    EXPECT_TRUE(root_->GetConfiguration().IsNull());
}

TEST_F(ContainerTest, KindsAreRemappedForTheLookUp) {
    struct Case {
        const char* lines;
        const char* name;
        const char* kind;  // the configuration's own, unchanged
    } cases[] = {
        {"kind \"bridge\"\nheight -5\n", "bridge", "bridge"},
        {"kind \"bridge\"\nheight 0.0005\n", "double-track", "bridge"},
        {"kind \"bridge\"\nheight 2\n", "tunnel", "bridge"},
        {"kind \"track\"\nkestro-build 2.5\nunit_mesh \"a.im\"\n", "mesh-reducing-track", "track"},
        {"kind \"track\"\nkestro-build 3.0\nunit_mesh \"a.im\"\n", "track", "track"},
    };
    // The bridge cases differ only in height and the track cases only in kestro-build, 2.5 against
    // 3.0, so a wrong name points at one threshold. The remapped name goes to the container, while
    // the configuration keeps the kind it came with.
    for (const Case& c : cases) {
        EXPECT_TRUE(Load(std::string("username \"u\"\n") + c.lines)) << c.lines;
        EXPECT_EQ(root_->GetName(), Qub::PString(c.name)) << c.lines;
        EXPECT_EQ(root_->GetConfiguration().GetString("kind"), Qub::PString(c.kind)) << c.lines;
    }
}

// hidden has an entry with top-level 0 and nothing has no entry at all; both must end in the same
// message.
TEST_F(ContainerTest, UnknownOrHiddenKindsHaveNoDefinition) {
    for (const char* kind : {"hidden", "nothing"}) {
        EXPECT_FALSE(Load(std::string("kind \"") + kind + "\"\n")) << kind;
        EXPECT_EQ(Errors(), (std::vector<std::string>{M(112)})) << kind;
    }
}

// An empty value counts as absent. username "" is therefore replaced by "nameless" with the same
// warning as the missing colour, and bogus "" is dropped before its unknown name can raise an
// error.
TEST_F(ContainerTest, EmptyValuesAreSkippedAndMissingCompulsoryTagsTakeTheirDefault) {
    EXPECT_TRUE(Load("kind \"scenery\"\nkestro-build 3\nusername \"\"\nbogus \"\"\n"));
    EXPECT_EQ(ValueOf("username"), "nameless");
    EXPECT_EQ(ValueOf("colour"), "red");
    EXPECT_EQ(ValueOf("bogus"), "<none>");
    EXPECT_EQ(Warnings(), (std::vector<std::string>{M(114, {"colour"}), M(114, {"username"})}));
    EXPECT_TRUE(Errors().empty());
}

// mesh12 and ab7 take their type from the sequence entries mesh0 and ab0, and description-de takes
// it from description.
TEST_F(ContainerTest, NumberedAndSuffixedNamesFallBackToTheirDefinitions) {
    EXPECT_TRUE(Load(std::string("kind \"scenery\"\n") + Head() +
                     "mesh12 \"a\"\nmesh7 \"b\"\nab7 \"c\"\na7 \"d\"\ndescription-de \"e\"\nusername-fr \"f\"\n"));
    for (const char* name : {"mesh12", "mesh7", "ab7", "description-de", "username-fr"})
        EXPECT_EQ(root_->FindTag(Qub::PString(name))->GetType(), kTagString) << name;
    // A one-letter stem gets no such fallback: a0 is a sequence entry too, yet a7 stays untyped
    // and is reported. The tag is still kept and the load succeeds.
    EXPECT_EQ(root_->FindTag(Qub::PString("a7"))->GetType(), kTagUntyped);
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(107, {"a7", "scenery"})}));
}

TEST_F(ContainerTest, DefaultTagsStandUntilTheConfigurationBringsTheirTag) {
    auto defaults = [&] {
        std::vector<std::string> out;
        for (const Tag* tag : root_->GetDefaultTags())
            out.push_back(std::string(tag->GetName().View()) + "=" + std::string(tag->GetValue().View()));
        return out;
    };
    // Every optional value entry makes one, with its default or empty.
    EXPECT_TRUE(Load(std::string("kind \"scenery\"\n") + Head()));
    EXPECT_EQ(defaults(), (std::vector<std::string>{"kuid=<NULL>", "description=", "shade=grey", "mesh0=", "ab0=",
                                                    "a0="}));
    // Bringing shade and mesh0 removes just those two defaults, and the others keep their order.
    EXPECT_TRUE(Load(std::string("kind \"scenery\"\n") + Head() + "shade \"blue\"\nmesh0 \"m\"\n"));
    EXPECT_EQ(defaults(), (std::vector<std::string>{"kuid=<NULL>", "description=", "ab0=", "a0="}));
}

// username and kuid move to the front, in that order, wherever the configuration has them. The
// rest keep their configuration order, which is why size still precedes kind in the child.
TEST_F(ContainerTest, IdentityTagsComeFirstInEveryNode) {
    EXPECT_TRUE(Load("kind \"scenery\"\nkestro-build 3\ncolour \"blue\"\nkuid <kuid:1:1>\nusername \"u\"\n"
                     "parts\n{\n  size 2\n  kind \"part\"\n  kuid <kuid:1:2>\n}\n"));
    EXPECT_EQ(TagNames(*root_), (std::vector<std::string>{"username", "kuid", "kind", "kestro-build", "colour"}));
    ASSERT_EQ(root_->GetChildren().size(), 1u);
    EXPECT_EQ(TagNames(*root_->GetChildren()[0]), (std::vector<std::string>{"kuid", "size", "kind"}));
}

// The kind "wheel" in front selects container-type1, "wheel-part", while back has no kind and gets
// container-type0, "part".
TEST_F(ContainerTest, ChildContainersFollowTheirDefinitions) {
    EXPECT_TRUE(Load(std::string("kind \"scenery\"\n") + Head() +
                     "parts\n{\n  front\n  {\n    kind \"wheel\"\n  }\n  back\n  {\n    size 1\n  }\n}\n"
                     "holder\n{\n  anything 1\n}\n"));
    const Container& parts = *root_->GetChildren()[0];
    EXPECT_EQ(parts.GetTypeName(), Qub::PString("part"));
    ASSERT_EQ(parts.GetChildren().size(), 2u);
    EXPECT_EQ(parts.GetChildren()[0]->GetTypeName(), Qub::PString("wheel-part"));
    EXPECT_EQ(parts.GetChildren()[1]->GetTypeName(), Qub::PString("part"));
    EXPECT_EQ(parts.GetChildren()[1]->GetIndex(), 1);
    // Children of a container-typed definition are registered under their parent's name.
    EXPECT_EQ(Data().FindNamedContainers(Qub::PString("parts"))->Count(), 2u);
    EXPECT_EQ(Data().FindNamedContainers(Qub::PString("scenery"))->Count(), 1u);
    EXPECT_EQ(root_->GetChildren()[1]->GetTypeName(), Qub::PString("holder"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(107, {"anything", "holder"})}));
    // Deleting the tree leaves no pointers into it in the registries.
    root_.reset();
    // ForgetContainer empties the list but keeps its map entry, so this look-up returns an empty
    // list and not null.
    EXPECT_EQ(Data().FindNamedContainers(Qub::PString("parts"))->Count(), 0u);
    EXPECT_EQ(Data().FindNamedContainers(Qub::PString("scenery"))->Count(), 0u);
}

// None of the four bad names stops the build or makes a child. .cache draws a second message, 145,
// on top of the one for an unknown name.
TEST_F(ContainerTest, ContainerValuedTagsWithoutDefinition) {
    EXPECT_TRUE(Load(std::string("kind \"scenery\"\n") + Head() +
                     "oldbox\n{\n}\nnewbox\n{\n}\n.cache\n{\n}\nodd\n{\n}\nsmoke1\n{\n}\npuff\n{\n}\n"));
    EXPECT_EQ(Warnings(), (std::vector<std::string>{M(117, {"oldbox", "scenery"})}));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(107, {"newbox", "scenery"}), M(107, {".cache", "scenery"}), M(145),
                                                  M(113, {"strange"})}));
    // smoke1 and puff found the shared "smoke" definition.
    EXPECT_EQ(root_->GetChildren().size(), 2u);
}

// The same missing definition has two outcomes: smoke1 is reported as an unknown tag and the load
// goes on, but puff has an entry that depends on it, so the whole load fails.
TEST_F(ContainerTest, SmokeWithoutItsSharedDefinition) {
    WriteData("container.txt", "part\n{\n}\n");
    Restart();
    EXPECT_TRUE(Load(std::string("kind \"scenery\"\n") + Head() + "smoke1\n{\n}\n"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(108), M(107, {"smoke1", "scenery"})}));
    EXPECT_FALSE(Load(std::string("kind \"scenery\"\n") + Head() + "puff\n{\n}\n"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(110, {"smoke"})}));
}

TEST_F(ContainerTest, AFailingChildStopsTheWholeBuild) {
    EXPECT_FALSE(Load("kind \"scenery\"\nkestro-build 3\nbroken\n{\n}\nlater \"x\"\n"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(110, {"nowhere"})}));
    // No tags after it and no missing-tag pass.
    EXPECT_EQ(TagNames(*root_), (std::vector<std::string>{"kind", "kestro-build"}));
    // username and colour are both missing from this text, so a missing-tag pass would have left
    // two warnings here.
    EXPECT_TRUE(Warnings().empty());
}

// Neither looping nor other-loop has subpossibilities, so once the cycle is cut even kind and
// kestro-build are unknown, and the load still succeeds.
TEST_F(ContainerTest, InheritanceCyclesAreReportedAndEnd) {
    EXPECT_TRUE(Load("kind \"looping\"\nkestro-build 3\n"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(203, {"looping"}), M(203, {"other-loop"}),
                                                  M(107, {"kind", "looping"}), M(107, {"kestro-build", "looping"})}));
}

TEST_F(ContainerTest, NestingBeyondTheLimitIsReportedNotBuilt) {
    std::string text = "kind \"scenery\"\n" + std::string(Head()) + "parts\n{\n";
    // Goes five levels past the limit, yet one message is expected: the walk stops at the first
    // level that is too deep and does not report those below it.
    for (int i = 0; i < Container::kMaxDepth + 5; ++i) text += "p\n{\n";
    for (int i = 0; i < Container::kMaxDepth + 5; ++i) text += "}\n";
    text += "}\n";
    EXPECT_TRUE(Load(text));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(204, {"p"})}));
}

// The children are added to the chunk directly, so the repeated names reach LoadContainer as
// separate entries. A repeated mesh0 yields one tag, whereas both kuid tags are kept.
TEST_F(ContainerTest, RepeatedNamesInABinaryTree) {
    SoupHandle config = Config(std::string("kind \"scenery\"\n") + Head());
    for (const char* name : {"mesh0", "mesh0", "kuid", "kuid"}) {
        SoupHandle value;
        value.SetString("v", name[0] == 'k' ? "<kuid:1:1>" : name);
        config.GetChunk()->AddChild(Qub::PString(name), value.GetChunk()->GetChild(Qub::PString("v")).Get());
    }
    // The configuration is a handle here and not a text, so the test clears the messages, loads
    // the definitions and makes the root itself. The definitions have to be there before
    // LoadContainer looks up the kind.
    ErrorHandler::Instance().ClearMessages();
    Data().LoadDefinitions();
    root_ = std::make_unique<Container>();
    ASSERT_TRUE(root_->LoadContainer(config));
    EXPECT_EQ(root_->FindTags(Qub::PString("mesh0")).size(), 1u);
    EXPECT_EQ(root_->FindTags(Qub::PString("kuid")).size(), 2u);
    EXPECT_TRUE(Errors().empty());
}

}  // namespace
}  // namespace VeskLib
