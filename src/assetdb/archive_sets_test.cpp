/*
 * Writes archive sections into memory and reads them back through the process-wide registry. One
 * test starts from sets built in code, another from bytes laid down by hand, so that reader and
 * writer are not only checked against each other. The fixture clears the registry before and after
 * each test, as sets left there would change the next test's count.
 */
#include "assetdb/archive_sets.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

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
    RegisterArchivedAssetSet(std::move(stored));
    RegisterArchivedAssetSet(std::make_unique<ArchivedAssetSet>());  // made here: not stored

    Qub::DynamicBuffer memory;
    TBuffer stream(memory);
    WriteArchiveSection(stream);
    // Writing leaves the position at the end; reading has to start from the first byte.
    stream.Seek(SeekFrom::kStart, 0);
    ASSERT_TRUE(ReadArchiveSection(stream, memory.Length()));
    ASSERT_EQ(ArchivedAssetSetCount(), 1u);
    const ArchivedAssetSet& set = *ArchivedAssetSetAt(0);
    // The two flags share one byte, 1 | 4 = 5, and reading puts all of it into flagB.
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

// A section read and written again holds the same bytes: every KUID as it
// was listed, repeats and order kept, and texts of any length whole.
TEST_F(ArchiveSetsTest, ARewrittenSectionKeepsWhatItWasGiven) {
    Qub::DynamicBuffer memory;
    TBuffer stream(memory);
    // Section format 0, one set, then that set's format 1, flag 6 and value, which reads as -16
    // and must be written back as the same bits.
    stream.WriteUInt32(0);
    stream.WriteUInt32(1);
    stream.WriteUInt32(1);
    stream.WriteByte(6);
    stream.WriteUInt32(0xFFFFFFF0u);
    // 70013 bytes, more than a 16-bit length could count.
    const std::string path = "/archives/" + std::string(70000, 'p') + ".qa";
    stream.WriteUInt32(uint32_t(path.size()));
    stream.Write(path.data(), path.size());
    stream.WriteUInt32(4);
    stream.Write("Name", 4);
    stream.WriteUInt32(123456);
    const KUID kuids[] = {{5, 9, 0}, {1, 2, 3}, {5, 9, 0}, {-3, 77, 127}};
    stream.WriteUInt32(uint32_t(std::size(kuids)));
    for (const KUID& kuid : kuids) WriteKUID(kuid, stream);
    stream.WriteUInt32(kArchiveSetEndMarker);
    const std::string given(memory.View());

    stream.Seek(SeekFrom::kStart, 0);
    ASSERT_TRUE(ReadArchiveSection(stream, memory.Length()));
    ASSERT_EQ(ArchivedAssetSetCount(), 1u);
    EXPECT_EQ(ArchivedAssetSetAt(0)->Kuids().Count(), 4u);
    Qub::DynamicBuffer again;
    TBuffer out(again);
    WriteArchiveSection(out);
    EXPECT_TRUE(std::string(again.View()) == given);
}

TEST_F(ArchiveSetsTest, NewSetsTakeRandomIds) {
    ArchivedAssetSet a, b;
    EXPECT_GE(a.id, 0);
    EXPECT_NE(a.id, b.id);
}

}  // namespace
