/*
 * Checks the index file's reader and writer against files built by hand and against each other.
 * Most tests pass the bytes of OldIndexFile through ReadBytes, which loads them into
 * gPymAssetIndex and the dependency, author and archive set tables, and then compare those globals
 * with what the builder wrote. WriteBytes turns the same globals back into a file. Since all tests
 * share this state, the fixture clears the index before and after each one and puts the kept
 * settings back. Damaged files are mostly made by patching a version 33 file, whose body is not
 * scrambled, so a patch lands on the field itself.
 */
#include "assetdb/index_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>

#include "assetdb/archive_sets.h"
#include "assetdb/asset_index.h"
#include "assetdb/author_table.h"
#include "assetdb/dependency_table.h"
#include "assetdb/index_file_fixture.h"
#include "assetdb/index_scramble.h"
#include "assetdb/online_services.h"
#include "assetdb/test_installation.h"
#include "base/log.h"
#include "base/memory_stream.h"

namespace {

namespace fs = std::filesystem;
using namespace index_fixture;

// The buffer lives only for this call; what was read stays in the globals. The position goes back
// to 0 so that the reader starts at the first byte.
bool ReadBytes(const std::string& bytes) {
    Qub::DynamicBuffer memory;
    memory.Write(bytes.data(), bytes.size());
    memory.SetPosition(0);
    TBuffer stream(memory);
    return ReadAssetIndexFile(stream);
}

// Uses EXPECT_TRUE because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns a string. After a failed write the caller still gets the bytes written so
// far.
std::string WriteBytes() {
    Qub::DynamicBuffer memory;
    TBuffer stream(memory);
    EXPECT_TRUE(WriteAssetIndexFile(gPymAssetIndex, stream));
    return std::string(memory.View());
}

// Overwrites four bytes in place without a bounds check, so at + 4 must not exceed the size.
void Patch32(std::string& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

class IndexFileTest : public ::testing::Test {
protected:
    // Each test starts without the texture option and leaves what files read
    // set as it was.
    void SetUp() override {
        gPymAssetIndex.Clear();
        // Kept before textureOption is changed below, so that what is kept predates the test's own
        // change.
        kept_ = KeptIndexState();
        gPymAssetIndex.textureOption = false;
    }
    void TearDown() override {
        // A backup function set by one test would otherwise still be called by reads in the next.
        // Restore comes last so that Clear cannot undo it.
        SetIndexBackupFunction(nullptr);
        gPymAssetIndex.Clear();
        kept_.Restore();
    }
    KeptIndexState kept_;
};

TEST_F(IndexFileTest, EveryOldVersionReads) {
    for (uint32_t v = 20; v <= 34; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        // Without this, bits raised by the previous version's read could stay set and upset the
        // exact comparison at the end of the loop.
        ResetIndexChangeFlags();
        ASSERT_TRUE(ReadBytes(OldIndexFile(v)));
        PymAssetIndex& index = gPymAssetIndex;
        ASSERT_EQ(index.RecordCount(), 1);
        const PymAssetRecord& r = *index.FindRecord(kRecordKuid);
        EXPECT_STREQ(r.categoryClass.c_str(), "TR;TV;LOCO");
        EXPECT_STREQ(r.name.c_str(), "Class 08");
        EXPECT_STREQ(r.categoryRegion.c_str(), "UK");
        EXPECT_STREQ(r.categoryEra.c_str(), "1950;60");
        EXPECT_STREQ(r.keywords.c_str(), "shunter");
        EXPECT_STREQ(r.substPath.c_str(), "hash-01/x");
        EXPECT_EQ(r.substName, Qub::PString("local"));
        EXPECT_STREQ(r.localFolder.c_str(), "local/hash-02/y");
        EXPECT_EQ(r.mapKuid, kMapKuid);
        EXPECT_EQ(r.flagsA, 0xFF);
        // The builder writes 1 for each of these and 0 for bit 2, which is therefore absent.
        // Version 22 has neither optional bit, 23 adds the obsolete one and 28 the warnings.
        const uint8_t b = kRecordBuiltin | kRecordMissingDeps | kRecordFaulty | kRecordFaultyDeps |
                          kRecordFaultyDepsKnown | (v >= 28 ? kRecordWarnings : 0) | (v >= 23 ? kRecordObsolete : 0);
        EXPECT_EQ(r.flagsB, b);
        // The file holds only a byte saying that the stamp is valid; the reader turns it into the
        // current generation.
        EXPECT_EQ(r.obsoleteStamp, v >= 23 ? ObsoleteGeneration() : 0);
        // Of the bytes for bits 2, 3 and 4 only the middle one is 1, which gives the permit bit.
        // Bits 0 and 1 are in the file from version 29.
        EXPECT_EQ(r.flagsC, kRecordPermitEdit | (v >= 29 ? kRecordHasDependencies | kRecordHasDependants : 0));
        // The builder stores 7, so this shows that any non-zero byte is reduced to 1.
        EXPECT_EQ(r.hasScripts, v >= 33 ? 1 : 0);
        EXPECT_EQ(r.sizeOnDisk, -5);
        EXPECT_FLOAT_EQ(r.build, 2.905f);
        EXPECT_EQ(r.localRating, 4);
        EXPECT_EQ(r.installTime, 111u);
        EXPECT_EQ(r.modifyTime, 222u);
        EXPECT_STREQ(r.description.c_str(), "A small shunter");
        EXPECT_STREQ(r.localisedName.c_str(), "Rangierlok");
        EXPECT_EQ(r.folderStamp, v >= 21 ? 1234 : 0);
        // The file has no such field; the reader derives it. "shunter" is the record's keyword and
        // "rangierlok" its localised name in lower case.
        EXPECT_STREQ(r.searchKeywords.c_str(), "shunter;rangierlok;locomotive");

        EXPECT_EQ(PymResolveKUID(kReplaced), kReplacement);
        // Before version 26 there is no obsoletes table, and a KUID that nothing obsoletes is its
        // own answer.
        EXPECT_EQ(index.GetObsoletingKUID(kReplaced), v >= 26 ? kReplacement : kReplaced);
        ASSERT_NE(gPymDependencyTable.Find(kRecordKuid), nullptr);
        EXPECT_EQ(gPymDependencyTable.Find(kRecordKuid)->dependencies.Count(), 1u);
        EXPECT_EQ(gPymDependencyTable.Find(kDependency)->dependants.Count(), 1u);
        // Stored as "Jane Doe" under 5; names come back in lower case.
        EXPECT_STREQ(AuthorName(5).c_str(), "jane doe");
        EXPECT_EQ(index.textureOption, v >= 25);
        // The file says 38000 but the index ends up with 38599. No backup function is set here;
        // RaisedIndexBuildBacksUpBeforeMarking sets one and expects the default instead.
        EXPECT_EQ(index.indexBuild, v >= 30 ? 38599u : kDefaultIndexBuild);
        if (v >= 30) {
            // The file holds 40000. A higher value that was already known passes too, hence no
            // exact comparison.
            EXPECT_GE(index.highestBuild, 40000u);
        }
        EXPECT_EQ(index.Settings().GetContainer(Qub::PString("internet")).GetString(Qub::PString("language")),
                  Qub::PString(v >= 27 ? "english" : ""));
        ASSERT_EQ(ArchivedAssetSetCount(), 1u);
        const ArchivedAssetSet& set = *ArchivedAssetSetAt(0);
        EXPECT_EQ(set.flagB, 3);
        EXPECT_EQ(set.value, 9);
        EXPECT_STREQ(set.path.c_str(), "/archives/a.qa");
        EXPECT_STREQ(set.name.c_str(), "Archive A");
        EXPECT_EQ(set.id, 4242);
        // The builder lists two KUIDs, but the null one is skipped.
        EXPECT_EQ(set.Kuids().Count(), 1u);
        EXPECT_TRUE(set.Contains(kArchived));
        EXPECT_TRUE(index.IndexFlag());
        EXPECT_TRUE(index.IsLoaded());
        EXPECT_TRUE(index.IsSettingsGateOpen());

        // The expected bits grow with the version: 26 raises only the first, 27 adds the settings,
        // and 30 adds records and builds.
        uint32_t changes = kIndexChangedFlag;
        if (v >= 27) changes |= kIndexChangedSettings;
        if (v >= 30) changes |= kIndexChangedRecords | kIndexChangedBuilds;
        EXPECT_EQ(IndexChangeFlags(), changes);
    }
}

TEST_F(IndexFileTest, WrittenIndexReadsBackWithEveryField) {
    ASSERT_TRUE(ReadBytes(OldIndexFile(33)));
    PymAssetIndex& index = gPymAssetIndex;
    PymAssetRecord* r = NewAssetRecord({7, 1, 3}, "Second");
    r->description = std::string(70000, 'd');  // beyond the stream's string limit
    r->keywords = "a;b";
    // 0x5A and 0xA5 are each other's complement, so mixing up the two flag bytes or shifting a bit
    // would show.
    r->flagsA = 0x5A;
    r->flagsB = 0xA5;
    r->obsoleteStamp = 0;
    r->flagsC = 0x0B;
    r->installTime = 0x1122334455667788ull;
    r->build = 3.5f;
    r->folderStamp = -7;
    // The fields above were set directly, so the search text must be rebuilt; the reader derives
    // its own, and a stale one here would not match it.
    r->BuildSearchKeywords();
    // The file read above set the flag, so finding it false at the end proves that the writer
    // stored it.
    index.SetIndexFlag(false);

    const std::string first = WriteBytes();
    const std::string second = WriteBytes();
    EXPECT_EQ(first.size(), second.size());
    // Bytes 0 to 11 are magic, version and length, which do not depend on the seed. The seed and
    // the scrambled body follow.
    EXPECT_EQ(first.substr(0, 12), second.substr(0, 12));
    EXPECT_NE(first.substr(12), second.substr(12));  // a new seed each time

    std::vector<PymAssetRecord> before;
    // Copies the records themselves, because the next read clears the index and pointers into it
    // would no longer hold.
    for (size_t i = 0; PymAssetRecord* rec = index.RecordAt(i); ++i) before.push_back(*rec);
    ASSERT_TRUE(ReadBytes(second));
    ASSERT_EQ(index.RecordCount(), 2);
    for (size_t i = 0; i < before.size(); ++i) {
        const PymAssetRecord& a = before[i];
        // Matching by position also checks that the file keeps the order of the records.
        const PymAssetRecord& b = *index.RecordAt(i);
        EXPECT_EQ(b.kuid, a.kuid);
        EXPECT_EQ(b.categoryClass, a.categoryClass);
        EXPECT_EQ(b.categoryRegion, a.categoryRegion);
        EXPECT_EQ(b.categoryEra, a.categoryEra);
        EXPECT_EQ(b.sizeOnDisk, a.sizeOnDisk);
        EXPECT_EQ(b.folderStamp, a.folderStamp);
        EXPECT_EQ(b.build, a.build);
        EXPECT_EQ(b.editingFolder, a.editingFolder);
        EXPECT_EQ(b.substPath, a.substPath);
        EXPECT_EQ(b.substName, a.substName);
        EXPECT_EQ(b.localFolder, a.localFolder);
        EXPECT_EQ(b.mapKuid, a.mapKuid);
        // Without a substPath, bit 7 of flagsA and bit 0 of flagsB do not survive the round trip:
        // 0xA5 in flagsB comes back as 0xA4, while 0x5A in flagsA has bit 7 clear already and
        // stays the same.
        EXPECT_EQ(b.flagsA, a.substPath.IsEmpty() ? (a.flagsA & 0x7F) : a.flagsA);
        EXPECT_EQ(b.flagsB, a.substPath.IsEmpty() ? (a.flagsB & 0xFE) : a.flagsB);
        EXPECT_EQ(b.obsoleteStamp, a.obsoleteStamp);
        EXPECT_EQ(b.flagsC, a.flagsC);
        EXPECT_EQ(b.hasScripts, a.hasScripts);
        EXPECT_EQ(b.localRating, a.localRating);
        EXPECT_EQ(b.installTime, a.installTime);
        EXPECT_EQ(b.modifyTime, a.modifyTime);
        EXPECT_EQ(b.description, a.description);
        EXPECT_EQ(b.keywords, a.keywords);
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.localisedName, a.localisedName);
        EXPECT_EQ(b.searchKeywords, a.searchKeywords);
    }
    EXPECT_EQ(PymResolveKUID(kReplaced), kReplacement);
    EXPECT_EQ(index.GetObsoletingKUID(kReplaced), kReplacement);
    EXPECT_EQ(gPymDependencyTable.Find(kDependency)->dependants.Count(), 1u);
    EXPECT_STREQ(AuthorName(5).c_str(), "jane doe");
    EXPECT_TRUE(index.textureOption);
    EXPECT_EQ(index.Settings().GetContainer(Qub::PString("internet")).GetString(Qub::PString("language")),
              Qub::PString("english"));
    ASSERT_EQ(ArchivedAssetSetCount(), 1u);
    EXPECT_EQ(ArchivedAssetSetAt(0)->id, 4242);
    EXPECT_TRUE(ArchivedAssetSetAt(0)->Contains(kArchived));
    EXPECT_FALSE(index.IndexFlag());
}

TEST_F(IndexFileTest, EmptyIndexIsAValidFile) {
    const std::string bytes = WriteBytes();
    // Starts at 1 so that the 0 expected below can only come from the file.
    uint32_t count = 1;
    std::string body = bytes.substr(16, 4);
    // The same call scrambles and unscrambles, given the seed and the offset of the bytes in the
    // file, here 16 after four header fields. The seed is put together low byte first; without the
    // uint8_t casts a signed char of 0x80 would spread ones over the higher bytes.
    ScrambleIndexBytes(uint32_t(uint8_t(bytes[12])) | uint32_t(uint8_t(bytes[13])) << 8 |
                           uint32_t(uint8_t(bytes[14])) << 16 | uint32_t(uint8_t(bytes[15])) << 24,
                       16, reinterpret_cast<unsigned char*>(body.data()), 4);
    std::memcpy(&count, body.data(), 4);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(ReadBytes(bytes));
    EXPECT_EQ(gPymAssetIndex.RecordCount(), 0);
}

TEST_F(IndexFileTest, DamagedFilesAreRefusedAndLeaveTheIndexEmpty) {
    const std::string good = OldIndexFile(33);
    // Offsets in the version 33 file: the record count at 12, the first
    // record's class text length at 24.
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Works on a copy, so each case differs from the good file in one field only.
    auto patched = [&](size_t at, uint32_t value) {
        std::string b = good;
        Patch32(b, at, value);
        return b;
    };
    cases.push_back({"wrong magic", patched(0, 0xCEEBA2DA)});
    // 19 and 35 are the nearest values outside the accepted range.
    cases.push_back({"version 19", patched(4, 19)});
    cases.push_back({"version 35", patched(4, 35)});
    cases.push_back({"length one short", patched(8, uint32_t(good.size() - 1))});
    cases.push_back({"length one long", patched(8, uint32_t(good.size() + 1))});
    cases.push_back({"huge record count", patched(12, 0x7FFFFFFF)});
    // The text starts at 28, and 0xFFFFFFF0 + 28 wraps to 12 in 32 bits, so a check that added
    // them that way would accept this length.
    cases.push_back({"huge text length", patched(24, 0xFFFFFFF0)});
    std::string marker = good;
    // The end marker 0x41494E65 as it lies in the file, low byte first.
    const size_t at = marker.find(std::string("\x65\x4E\x49\x41", 4));
    ASSERT_NE(at, std::string::npos);
    marker[at] ^= 0x01;
    cases.push_back({"archive end marker one bit off", marker});
    // The 16-bit 1 and the 32-bit entry count 2 that open the dependency table. The length 6 is
    // needed because the literal contains zero bytes.
    const std::string dependencyHeader = std::string("\x01\x00\x02\x00\x00\x00", 6);
    const size_t dep = good.find(dependencyHeader);
    ASSERT_NE(dep, std::string::npos);
    // Skips the 16-bit field and lands on the entry count. At 8 bytes a KUID, 0x40000000 of them
    // make 2^33 bytes, which is 0 in 32 bits.
    cases.push_back({"huge dependency count", patched(dep + 2, 0x40000000)});
    // Past the 16-bit field, the entry count, the first entry's KUID, its dependency count of 1
    // and that one KUID: dep + 26 is its dependant count.
    cases.push_back({"huge dependant count", patched(dep + 2 + 4 + 8 + 4 + 8, 0x40000000)});

    for (const Case& c : cases) {
        // Gives the refused read something to clear; with an index already empty the checks below
        // would prove little.
        NewAssetRecord({1, 1, 0}, "left over");
        EXPECT_FALSE(ReadBytes(c.bytes)) << c.what;
        EXPECT_EQ(gPymAssetIndex.RecordCount(), 0) << c.what;
        EXPECT_EQ(ArchivedAssetSetCount(), 0u) << c.what;
        EXPECT_EQ(gPymDependencyTable.EntryCount(), 0u) << c.what;
    }
}

TEST_F(IndexFileTest, EveryTruncationIsRefused) {
    for (uint32_t v : {20u, 33u, 34u}) {
        const std::string good = OldIndexFile(v);
        // Starts at 12 because the length field at 8 must be there to patch. It is set to the
        // shortened size, so the refusal has to come from the missing bytes and not from a length
        // that disagrees.
        for (size_t cut = 12; cut < good.size(); ++cut) {
            std::string bytes = good.substr(0, cut);
            Patch32(bytes, 8, uint32_t(cut));
            ASSERT_FALSE(ReadBytes(bytes)) << "version " << v << " cut at " << cut;
            ASSERT_EQ(gPymAssetIndex.RecordCount(), 0);
        }
    }
}

// Keeps the bytes of the download-service state that the reader hands over.
class StateCapture : public PymOnlineServices {
public:
    // Registers itself for its lifetime, so it must stay in scope during the reads it is to
    // observe.
    StateCapture() { PymSetOnlineServices(this); }
    ~StateCapture() override { PymSetOnlineServices(nullptr); }
    // Reads until the stream gives no more, so the captured bytes show exactly where the reader
    // ended the state; reserved or trailing bytes handed over by mistake would appear at its end.
    bool ReadFetcheryState(TStream& stream) override {
        state.clear();
        char c;
        while (stream.Read(&c, 1) == 1) state.push_back(c);
        return true;
    }
    std::string state;
};

// A file whose length field agrees with its size may hold bytes after its
// last field; they are not read. The download-service state is what its
// client reads: a state of format 1 to the end of its last URL, a state of
// another format its 4 format bytes alone; the reserved fields and the index
// flag follow it.
TEST_F(IndexFileTest, BytesAfterTheLastFieldAreNotRead) {
    StateCapture capture;
    // Format 1, last file "77", time 5 and two URLs. Each URL has 16 characters and is stored with
    // length 17, counting its NUL.
    Bytes queued;
    queued.U32(1);
    queued.Text("77");
    queued.U64(5);
    queued.U32(2);
    queued.PText("http://host/a.gz");
    queued.PText("http://host/b.gz");
    Bytes unknown;
    unknown.U32(2);
    // Ends in 0, so a reader that took the index flag from the end of the file would find it false
    // and fail the check below.
    const std::string trailing("\0\0\0\0\x01\x02\x03\0", 8);
    struct Case {
        const char* what;
        uint32_t version;
        std::string state;
        std::string trailing;
    } cases[] = {
        {"fresh state, trailing bytes", 33, FreshFetcheryState(), trailing},
        {"scrambled, trailing bytes", 34, FreshFetcheryState(), trailing},
        {"queued URLs, trailing bytes", 34, queued.s, trailing},
        {"queued URLs, one trailing zero", 20, queued.s, std::string(1, '\0')},
        {"unknown state format, trailing bytes", 33, unknown.s, trailing},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ReadBytes(OldIndexFile(c.version, 0x12345678, c.state, c.trailing))) << c.what;
        EXPECT_EQ(gPymAssetIndex.RecordCount(), 1) << c.what;
        EXPECT_TRUE(gPymAssetIndex.IndexFlag()) << c.what;
        EXPECT_EQ(ArchivedAssetSetCount(), 1u) << c.what;
        EXPECT_TRUE(capture.state == c.state) << c.what;
    }
    // A state that runs into the tail is still a damaged file.
    Bytes cut;
    // One URL is announced with 1000 bytes, but only 24 reserved bytes, the flag and 40 trailing
    // bytes follow: 65 in all.
    cut.U32(1);
    cut.Text("0");
    cut.U64(0);
    cut.U32(1);
    cut.U32(1000);
    EXPECT_FALSE(ReadBytes(OldIndexFile(33, 0, cut.s, std::string(40, '\0'))));
}

TEST_F(IndexFileTest, RaisedIndexBuildBacksUpBeforeMarking) {
    // Static, so the lambda can use it without a capture. It is set to 0 separately because a
    // static is initialised only once, even if the test is repeated in one process.
    static int backups;
    backups = 0;
    SetIndexBackupFunction([] {
        ++backups;
        return true;
    });
    // Version 30 is the first whose file records the builds.
    ASSERT_TRUE(ReadBytes(OldIndexFile(30)));
    EXPECT_EQ(backups, 1);
    EXPECT_EQ(gPymAssetIndex.indexBuild, kDefaultIndexBuild);
    EXPECT_GE(GetLatestBuildNumber(), 40000);
}

TEST_F(IndexFileTest, FilesOnDisk) {
    // The process id keeps test processes that run at the same time off each other's file.
    const fs::path path = fs::temp_directory_path() / ("kestro_index_" + std::to_string(::getpid()) + ".wkx");
    ASSERT_TRUE(ReadBytes(OldIndexFile(29)));
    ASSERT_TRUE(OpenAndWriteAssetIndex(path.string()));
    // Emptied first, so the one record found afterwards must come from the file.
    gPymAssetIndex.Clear();
    EXPECT_TRUE(OpenAndReadAssetIndex(path.string()));
    EXPECT_EQ(gPymAssetIndex.RecordCount(), 1);
    fs::remove(path);
    EXPECT_FALSE(OpenAndReadAssetIndex(path.string()));
    // The file was just removed, so the path names no folder and nothing can be created below it.
    EXPECT_FALSE(OpenAndWriteAssetIndex((path / "no such folder" / "x.wkx").string()));
}

// The fuzz target's seeds are files of this builder; with
// KESTRO_WRITE_INDEX_SEEDS set the test writes them anew.
TEST_F(IndexFileTest, FuzzSeedsRead) {
    // Three steps up from this source file, through src/assetdb and src, lead to the root that
    // holds the corpus.
    const fs::path corpus = fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz/corpus/index_file_fuzz";
    const std::pair<const char*, uint32_t> seeds[] = {{"v20", 20}, {"v27", 27}, {"v33", 33}, {"v34", 34}};
    if (std::getenv("KESTRO_WRITE_INDEX_SEEDS")) {
        fs::create_directories(corpus);
        for (const auto& [name, version] : seeds) std::ofstream(corpus / name, std::ios::binary) << OldIndexFile(version);
    }
    for (const auto& [name, version] : seeds) {
        // A seed that is absent gives an empty string, which the reader refuses, so the test fails
        // with that seed's name.
        std::ifstream in(corpus / name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(ReadBytes(bytes)) << name;
    }
}

}  // namespace

namespace {

// A tag's name length is one byte that counts the NUL, so 255 characters would need 256. Each case
// starts from a file that reads well and spoils one thing, so that the false result can be put
// down to it.
TEST_F(IndexFileTest, WhatCannotBeStoredFailsTheWrite) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
    } cases[] = {
        {"a settings tag name of 255 characters",
         [] { gPymAssetIndex.Settings().SetInt(Qub::PString(std::string(255, 'n')), 1); }},
        {"an author name beyond the string limit",
         [] { PymAuthorTable().Add(Qub::PString(std::string(70000, 'a')), 1, 9); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ReadBytes(OldIndexFile(33)));
        c.spoil();
        Qub::DynamicBuffer memory;
        TBuffer stream(memory);
        EXPECT_FALSE(WriteAssetIndexFile(gPymAssetIndex, stream)) << c.what;
    }
}

}  // namespace
