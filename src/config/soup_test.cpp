/*
 * Exercises configuration trees through SoupHandle: order of tags, conversion in the getters, null
 * handles, sharing against copying, and the gathering of KUIDs. Some tests go below the handle to
 * its chunk, because sorting, swapping and adding a second child of one name are done there. Names
 * gives the tags in order of position, which is how edits that move or drop an entry are seen. The
 * last test runs thousands of random edits beside a plain vector and compares the two.
 */
#include "config/soup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "config/tag_tree.h"

namespace {

std::vector<std::string> Names(const SoupHandle& soup) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < soup.GetTagCount(); ++i) names.push_back(soup.GetTagName(i).c_str());
    return names;
}

using Strings = std::vector<std::string>;

TEST(SoupHandleTest, SettingATagAgainMovesItToTheEnd) {
    SoupHandle soup;
    soup.SetInt("a", 1);
    soup.SetInt("b", 2);
    soup.SetInt("a", 3);
    EXPECT_EQ(Names(soup), (Strings{"b", "a"}));
    EXPECT_EQ(soup.GetInt("a", 0), 3);
}

// A setter removes the first entry holding the chunk that its name finds: a
// container held under two names loses its first place, in memory as in a
// binary file's tree, and values longer than the chunk's own room keep their bytes.
TEST(SoupHandleTest, ASetterRemovesTheFirstEntryHoldingTheNamedChunk) {
    for (bool dropHandle : {false, true}) {
        SoupHandle soup, shared;
        shared.SetInt("x", 1);
        soup.SetContainer("a", shared);
        soup.SetContainer("b", shared);
        // Without the outside handle the tree alone keeps the shared chunk alive, so the setter
        // must behave the same when it drops one of the last references.
        if (dropHandle) shared.Clear();
        // The name "b" finds the shared chunk, and the first entry holding that chunk is "a". So
        // "a" goes, the old "b" stays with the container, and the new text is appended as a second
        // "b". At 100 bytes it is over the 24 that a chunk holds itself.
        soup.SetString("b", std::string(100, 'y'));
        EXPECT_EQ(Names(soup), (Strings{"b", "b"})) << dropHandle;
        EXPECT_EQ(soup.GetTagType("b"), kZRCContainer);
        EXPECT_EQ(std::string(soup.GetContainerAt(0).GetString("x").View()), "1");
        EXPECT_EQ(soup.GetTagTypeAt(1), kZRCText);
        // Now "b" finds the container, which has one entry left. That entry goes, the text moves
        // up to position 0 and the int follows it.
        soup.SetInt("b", 2);
        EXPECT_EQ(Names(soup), (Strings{"b", "b"}));
        EXPECT_EQ(soup.GetTagTypeAt(0), kZRCText);
        EXPECT_EQ(soup.GetString("b").Size(), 100u);
        EXPECT_EQ(soup.GetTagTypeAt(1), kZRCInt);
    }
}

TEST(SoupHandleTest, GettersConvertBetweenTypes) {
    SoupHandle soup;
    soup.SetString("text", "12");
    soup.SetFloat("float", 2.5f);
    const float pair[] = {1.0f, 2.0f};
    soup.SetFloatArray("pair", pair);
    soup.SetInt("int", 5);
    soup.SetKUID(KUID(5, 10, 3), "kuid");
    soup.SetString("words", "abc");

    EXPECT_EQ(soup.GetInt("text", -1), 12);
    // The float becomes the text "2.5" and then an int, which stops at the point: 2, cut and not
    // rounded.
    EXPECT_EQ(soup.GetInt("float", -1), 2);
    EXPECT_EQ(soup.GetInt("pair", -1), -1);  // two values are not one int
    EXPECT_EQ(soup.GetInt("words", -1), -1);
    EXPECT_EQ(soup.GetInt("missing", -1), -1);
    EXPECT_EQ(soup.GetFloat("int", 0), 5.0f);
    EXPECT_STREQ(soup.GetString("int").c_str(), "5");
    EXPECT_STREQ(soup.GetString("kuid").c_str(), "<kuid2:5:10:3>");
    EXPECT_EQ(soup.GetKUID("kuid", KUID::Null()), KUID(5, 10, 3));
    std::vector<float> floats;
    EXPECT_TRUE(soup.GetFloatArray("pair", floats));
    EXPECT_EQ(floats, (std::vector<float>{1.0f, 2.0f}));
    // A failed read must also empty the vector, which still holds the two values of the call
    // before.
    EXPECT_FALSE(soup.GetFloatArray("words", floats));
    EXPECT_TRUE(floats.empty());
}

TEST(SoupHandleTest, NullTagIsListedButAbsent) {
    SoupHandle soup;
    soup.SetNull("nothing");
    EXPECT_FALSE(soup.HasTag("nothing"));
    EXPECT_EQ(soup.GetTagType("nothing"), kZRCNull);
    EXPECT_EQ(Names(soup), (Strings{"nothing"}));
}

TEST(SoupHandleTest, EmptyTextAndEmptyArray) {
    SoupHandle soup;
    soup.SetString("empty", "");
    EXPECT_TRUE(soup.HasTag("empty"));
    EXPECT_EQ(soup.GetTagType("empty"), kZRCText);
    EXPECT_STREQ(soup.GetString("empty").c_str(), "");
    // A value is stored first so that the empty array has something to take away.
    soup.SetFloat("list", 1.0f);
    soup.SetFloatArray("list", {});
    EXPECT_FALSE(soup.HasTag("list"));
}

TEST(SoupHandleTest, NullHandleGivesDefaults) {
    SoupHandle soup;
    EXPECT_TRUE(soup.IsNull());
    EXPECT_EQ(soup.GetTagCount(), 0u);
    EXPECT_EQ(soup.GetInt("x", 9), 9);
    EXPECT_TRUE(soup.GetContainer("x").IsNull());
    EXPECT_TRUE(soup.GetTagName(0).IsEmpty());
    // Removing from a null handle must not create a container just to find nothing in it.
    soup.RemoveTag("x");
    EXPECT_TRUE(soup.IsNull());
}

TEST(SoupHandleTest, ContainersAreSharedNotCopied) {
    SoupHandle soup, child;
    // The child is still null when it is set, yet the tag added to it afterwards shows through the
    // parent: both handles must end up on one container.
    soup.SetContainer("mesh-table", child);
    child.SetInt("lod", 2);
    EXPECT_EQ(soup.GetContainer("mesh-table").GetInt("lod", 0), 2);

    SoupHandle copy;
    // The copy goes down into containers, so a later change to the child does not reach it.
    copy.CopyFrom(soup);
    child.SetInt("lod", 3);
    EXPECT_EQ(copy.GetContainer("mesh-table").GetInt("lod", 0), 2);
}

TEST(SoupHandleTest, SortOrdersByBytes) {
    SoupHandle soup;
    for (const char* name : {"b", "a", "C", "ab"}) soup.SetInt(name, 1);
    soup.GetChunk()->SortChildren();
    // Capitals come before small letters by byte value ('C' is 67, 'a' is 97), and a name comes
    // before the longer ones it begins.
    EXPECT_EQ(Names(soup), (Strings{"C", "a", "ab", "b"}));
}

TEST(SoupHandleTest, SwapExchangesChunksNotNames) {
    SoupHandle soup;
    soup.SetInt("a", 1);
    soup.SetInt("b", 2);
    ZRCChunk::Ref root = soup.GetChunk();
    // The entries keep their names and places while the values trade, so "a" now gives 2.
    root->SwapChildren(root->GetChild("a").Get(), root->GetChild("b").Get());
    EXPECT_EQ(Names(soup), (Strings{"a", "b"}));
    EXPECT_EQ(soup.GetInt("a", 0), 2);
    EXPECT_EQ(soup.GetInt("b", 0), 1);
}

// Children of one name come from binary files written elsewhere; both must survive.
SoupHandle TwoOfOneName() {
    SoupHandle soup, first, second;
    first.SetInt("n", 1);
    second.SetInt("n", 2);
    // Adding goes through the chunk because a setter on the handle would remove the first "mesh"
    // before appending the second.
    ZRCChunk::Ref root = soup.GetOrMakeContainer();
    root->AddChild("mesh", first.GetChunk().Get());
    root->AddChild("mesh", second.GetChunk().Get());
    return soup;
}

TEST(SoupHandleTest, CopyKeepsChildrenOfOneNameApart) {
    SoupHandle copy;
    copy.CopyFrom(TwoOfOneName());
    ASSERT_EQ(copy.GetTagCount(), 2u);
    // Reading by position is needed here: a look-up by name finds the first of the two.
    EXPECT_EQ(copy.GetContainerAt(0).GetInt("n", 0), 1);
    EXPECT_EQ(copy.GetContainerAt(1).GetInt("n", 0), 2);
}

TEST(SoupHandleTest, KUIDListToSoupSkipsTheNullKUID) {
    KUIDList set;
    set.Add(KUID(1, 2, 0));
    set.Add(KUID::Null());
    set.Add(KUID(3, 4, 5));
    SoupHandle soup;
    KUIDListToSoup(soup, set);
    // The names count the KUIDs written, not places in the list, so the skipped null leaves no
    // gap.
    EXPECT_EQ(Names(soup), (Strings{"0", "1"}));
    EXPECT_EQ(soup.GetKUID("1", KUID::Null()), KUID(3, 4, 5));

    SoupHandle none;
    KUIDListToSoup(none, KUIDList());
    EXPECT_TRUE(none.IsNull());
}

TEST(SoupHandleTest, CollectsReferencedKUIDsOnce) {
    SoupHandle soup, inner;
    soup.SetKUID(KUID(1, 2, 0), "kuid");
    soup.SetString("text", "<kuid:3:4>");
    soup.SetString("loose", "3:9");  // only the strict forms count in texts
    inner.SetKUID(KUID(1, 2, 0), "again");
    inner.SetKUID(KUID(5, 6, 7), "other");
    soup.SetContainer("inner", inner);
    KUIDList set;
    CollectSoupKUIDs(soup, set);
    std::vector<KUID> found;
    for (const KUID& k : set) found.push_back(k);
    // The KUID that stands both at the top and in the inner container is found once, in the place
    // where it was first met.
    EXPECT_EQ(found, (std::vector<KUID>{KUID(1, 2, 0), KUID(3, 4, 0), KUID(5, 6, 7)}));

    KUIDList direct;
    CollectChildKUIDs(soup, direct);
    std::vector<KUID> children;
    for (const KUID& k : direct) children.push_back(k);
    // This collector stays at the top level, so 5:6:7 from the inner container is missing, but it
    // also accepts the loose "3:9".
    EXPECT_EQ(children, (std::vector<KUID>{KUID(1, 2, 0), KUID(3, 4, 0), KUID(3, 9, 0)}));
}

// Random edits of a big container against a plain list of the same children:
// order, look-ups by name and positions must agree after removals reuse and
// compact the container's slots.
TEST(ContainerTagTest, ManyEditsKeepOrderAndLookups) {
    SoupHandle soup;
    std::vector<std::pair<std::string, int>> model;
    // A fixed seed repeats the same edits in each run, so a failure can be reproduced.
    std::mt19937 random(11);
    // Makes one change on both sides: the model erases the entry of that name and appends the new
    // one, as a setter does. Names therefore stay unique in the model, and stopping at the first
    // match is enough.
    auto set = [&](const std::string& name, int value) {
        soup.SetInt(name.c_str(), value);
        for (size_t i = 0; i < model.size(); ++i)
            if (model[i].first == name) {
                model.erase(model.begin() + static_cast<long>(i));
                break;
            }
        model.emplace_back(name, value);
    };
    for (int i = 0; i < 3000; ++i) set("t" + std::to_string(i), i);
    for (int step = 0; step < 6000; ++step) {
        // The tree starts with t0 to t2999, so names up to t3499 also bring removals that find
        // nothing and additions of new tags.
        std::string name = "t" + std::to_string(random() % 3500);
        if (random() % 3 == 0) {
            soup.RemoveTag(name.c_str());
            for (size_t i = 0; i < model.size(); ++i)
                if (model[i].first == name) {
                    model.erase(model.begin() + static_cast<long>(i));
                    break;
                }
        } else {
            set(name, step);
        }
        if (step % 1000 == 0) {
            // A position right after an edit must still find its child.
            uint32_t at = static_cast<uint32_t>(random() % model.size());
            ASSERT_EQ(std::string(soup.GetTagName(at).c_str()), model[at].first);
        }
    }
    ASSERT_EQ(soup.GetTagCount(), model.size());
    for (uint32_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(std::string(soup.GetTagName(i).c_str()), model[i].first) << i;
        ASSERT_EQ(soup.GetInt(model[i].first.c_str(), -1), model[i].second);
    }
}

}  // namespace
