/*
 * Checks interned strings through their public interface: equal texts must give the same node, the
 * empty string compares equal to a default one, and a node must leave the cache with its last
 * reference. Tests that count nodes compare CacheSize with a value taken at their start, so nodes
 * already alive in the process do not matter.
 */
#include "engine/pstring.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(PStringTest, EqualTextsShareOneNode) {
    Qub::PString a("Hello");
    Qub::PString b(std::string("Hel") + "lo");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.NodePointer(), b.NodePointer());
    EXPECT_NE(a, Qub::PString("hello"));
    EXPECT_EQ(a.ToLower(), Qub::PString("hello"));
    // The second argument caps the length, so "abcdef" cut to 3 must meet the node of "abc".
    EXPECT_EQ(Qub::PString("abcdef", 3), Qub::PString("abc"));
}

TEST(PStringTest, EmptyStringIsNull) {
    Qub::PString empty("");
    EXPECT_EQ(empty.Text(), nullptr);
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty, Qub::PString());
    EXPECT_TRUE(empty.EqualsIgnoreCase(nullptr));
    EXPECT_FALSE(empty.EqualsIgnoreCase(""));
    EXPECT_TRUE(Qub::PString("CDP").EqualsIgnoreCase("cdp"));
    EXPECT_FALSE(Qub::PString("x").EqualsIgnoreCase(nullptr));
}

TEST(PStringTest, NodesAreFreedWithTheirLastReference) {
    size_t before = Qub::PString::CacheSize();
    {
        Qub::PString a("unique-text-for-freeing-test");
        Qub::PString b = a;
        // Copying adds a reference, not a node, so two holders still raise the count by one.
        EXPECT_EQ(Qub::PString::CacheSize(), before + 1);
    }
    EXPECT_EQ(Qub::PString::CacheSize(), before);
}

TEST(PStringTest, ConcurrentCreateAndReleaseKeepsIdentity) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 20000; ++i) {
                // Eight threads share seven texts, so nodes are looked up while other threads drop
                // them. Since a is still alive when b is made, both must have the same node.
                Qub::PString a = Qub::PString::Format("shared-%d", i % 7);
                Qub::PString b = Qub::PString::Format("shared-%d", i % 7);
                ASSERT_EQ(a, b);
            }
        });
    for (auto& t : threads) t.join();
}

TEST(PStringTest, FindAndAppend) {
    Qub::PString s("config.chump");
    EXPECT_EQ(s.Find(".chump"), 6);
    EXPECT_EQ(s.Find("txt"), -1);
    EXPECT_EQ(s + ".bak", Qub::PString("config.chump.bak"));
}

// Thousands of texts, so that the table grows under the batches.
TEST(PStringTest, BatchesInternAndReleaseLikeSingleStrings) {
    size_t before = Qub::PString::CacheSize();
    // Gives one batch text a node beforehand; this reference must keep it alive through
    // ReleaseMany.
    Qub::PString held("batch-7");
    std::vector<std::string> texts;
    // Entries 4000 to 4999 repeat batch-0 to batch-999, so the batch also holds duplicates.
    for (int i = 0; i < 5000; ++i) texts.push_back("batch-" + std::to_string(i % 4000));
    texts.push_back("");
    std::vector<std::string_view> views(texts.begin(), texts.end());
    std::vector<Qub::PString> interned(views.size());
    Qub::PString::InternMany(views.data(), views.size(), interned.data());
    // The count was taken before held was made, so batch-7 is one of the 4000; duplicates and the
    // empty text add none.
    EXPECT_EQ(Qub::PString::CacheSize(), before + 4000);
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(interned[i].View(), texts[i]);
        ASSERT_EQ(interned[i], Qub::PString(texts[i]));
    }
    EXPECT_EQ(interned[7], held);
    EXPECT_TRUE(interned.back().IsEmpty());
    Qub::PString::ReleaseMany(interned.data(), interned.size());
    EXPECT_TRUE(interned[7].IsEmpty());
    EXPECT_EQ(Qub::PString::CacheSize(), before + 1);
    EXPECT_EQ(held.View(), "batch-7");
    EXPECT_EQ(held, Qub::PString("batch-7"));
}

}  // namespace
