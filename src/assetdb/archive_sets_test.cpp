#include "assetdb/archive_sets.h"

#include <gtest/gtest.h>

#include "base/memory_stream.h"

namespace {

class ArchiveSetsTest : public ::testing::Test {
protected:
    void SetUp() override { ClearArchivedAssetSets(); }
    void TearDown() override { ClearArchivedAssetSets(); }
};

TEST_F(ArchiveSetsTest, OnlyStoredSetsAreWrittenWithBothFlags) {
    auto stored = std::make_unique<ArchivedAssetSet>();
    stored->stored = 1;
    stored->flagA = 1;
    stored->flagB = 4;
    stored->value = -3;
    stored->path = "/a.qa";
    stored->name = "A";
    stored->id = 77;
    stored->AddKuid({1, 2, 0});
    stored->AddKuid({1, 2, 0});  // a set: kept once
    RegisterArchivedAssetSet(std::move(stored));
    RegisterArchivedAssetSet(std::make_unique<ArchivedAssetSet>());  // made here: not stored

    Qub::DynamicBuffer memory;
    TBuffer stream(memory);
    WriteArchiveSection(stream);
    stream.Seek(SeekFrom::kStart, 0);
    ASSERT_TRUE(ReadArchiveSection(stream, memory.Length()));
    ASSERT_EQ(ArchivedAssetSetCount(), 1u);
    const ArchivedAssetSet& set = *ArchivedAssetSetAt(0);
    EXPECT_EQ(set.flagB, 5);
    EXPECT_EQ(set.flagA, 0);
    EXPECT_EQ(set.stored, 1);
    EXPECT_EQ(set.value, -3);
    EXPECT_STREQ(set.path.c_str(), "/a.qa");
    EXPECT_EQ(set.id, 77);
    EXPECT_EQ(set.Kuids().Count(), 1u);
    PymAssetRecord record;
    record.kuid = {1, 2, 0};
    EXPECT_TRUE(IsKuidInArchive(record));
    record.kuid = {1, 3, 0};
    EXPECT_FALSE(IsKuidInArchive(record));
}

TEST_F(ArchiveSetsTest, NewSetsTakeRandomIds) {
    ArchivedAssetSet a, b;
    EXPECT_GE(a.id, 0);
    EXPECT_NE(a.id, b.id);
}

}  // namespace
