#include "assetdb/index_file.h"

#include <cstring>
#include <memory>

#include "assetdb/archive_sets.h"
#include "assetdb/asset_index.h"
#include "assetdb/author_table.h"
#include "assetdb/dependency_table.h"
#include "assetdb/index_record_io.h"
#include "assetdb/index_stream_io.h"
#include "assetdb/kuid_generation.h"
#include "assetdb/obfuscated_stream.h"
#include "assetdb/online_services.h"
#include "base/file_stream.h"
#include "base/log.h"
#include "base/memory_stream.h"
#include "config/binary_tag_file.h"

namespace {

// The reserved fields and the index flag that follow the download-service state.
constexpr uint64_t kTailSize = 3 * 4 + 12 + 1;
constexpr uint32_t kFetcheryFormat = 1;

// A binary tag file embedded in the body. A tag file that its reader refuses
// gives a null tree; the stream then stands after its header, or after its
// tag stream when that was read but failed its checks. False only when not
// even a header is left.
bool ReadEmbeddedSoup(IndexStreamReader& in, TStream& body, SoupHandle& out) {
    out.Clear();
    if (in.Left() < WobBinaryFile::kHeaderSize) {
        in.Fail();
        return false;
    }
    RefMP<WobBinaryFile> file = MakeRefMP<WobBinaryFile>();
    if (file->Read(body)) out = SoupHandle::FromChunk(file->GetRoot().Get());
    return true;
}

// The tree as a tag file; false (nothing written) when the tree cannot be stored.
bool WriteEmbeddedSoup(TStream& body, const SoupHandle& soup) {
    std::string error;
    if (WriteSoupBinary(soup, body, &error)) return true;
    LogLine("WriteAssetIndexFile> a soup cannot be stored: %s", error.c_str());
    return false;
}

// The bytes of the download-service state, taken from the body as the client
// reads them, within room bytes.
class FetcheryStateBytes {
public:
    FetcheryStateBytes(IndexStreamReader& in, uint64_t room) : in_(in), room_(room) {}

    // A state of format 1 runs to the end of its last URL; a state of any
    // other format is its 4 format bytes alone, as the client reads no
    // further. False when the state does not fit into the room.
    bool Take() {
        uint32_t format = 0, n = 0, count = 0;
        if (!U32(format)) return false;
        if (format != kFetcheryFormat) return true;
        if (!U32(n) || !Bytes(n) || !Bytes(8) || !U32(count)) return false;
        for (uint32_t i = 0; i < count; ++i)
            if (!U32(n) || !Bytes(n)) return false;
        return true;
    }
    Qub::DynamicBuffer& Section() { return section_; }

private:
    bool Bytes(uint64_t n) {
        const size_t at = section_.Length();
        if (n > room_ - at) return false;
        section_.SetLength(at + size_t(n));
        return in_.Raw(section_.Data() + at, size_t(n));
    }
    bool U32(uint32_t& v) {
        const size_t at = section_.Length();
        if (!Bytes(4)) return false;
        std::memcpy(&v, section_.Data() + at, 4);
        return true;
    }

    IndexStreamReader& in_;
    const uint64_t room_;
    Qub::DynamicBuffer section_;
};

// The download-service state, followed by the fixed tail. The client sees
// only the state's bytes, so it cannot move the fields after it, and its
// result does not stop the load; a state cut short by the tail is a damaged
// file. Bytes after the tail are not read.
bool ReadFetcherySection(IndexStreamReader& in) {
    const uint64_t left = in.Left();
    if (left < kTailSize) return false;
    FetcheryStateBytes state(in, left - kTailSize);
    if (!state.Take()) return false;
    TBuffer stream(state.Section());
    PymOnline().ReadFetcheryState(stream);
    return true;
}

// Without a download-service client the section still holds a fresh state,
// so that every reader finds the fields it expects.
void WriteFetcherySection(TStream& body) {
    Qub::DynamicBuffer section;
    TBuffer stream(section);
    PymOnline().WriteFetcheryState(stream);
    IndexStreamWriter out(body);
    if (section.Length() == 0) {
        out.U32(kFetcheryFormat);
        out.Text(std::string_view("0"));
        out.U64(0);
        out.U32(0);
        return;
    }
    out.Raw(section.Data(), section.Length());
}

// Reads the body after the header; the index has been cleared. buildRaised
// tells that the stored index build was older than this program's.
bool ReadBody(TStream& body, uint32_t version, uint64_t end, bool& buildRaised) {
    PymAssetIndex& index = gPymAssetIndex;
    IndexStreamReader in(body, end);

    uint32_t count = 0;
    if (!in.U32(count) || !in.Holds(count, MinimumIndexRecordSize(version))) return false;
    index.Reserve(count);
    // Each record goes in while the next is read, so that the hash's memory
    // for it has arrived by then.
    std::shared_ptr<PymAssetRecord> pending;
    for (uint32_t i = 0; i < count; ++i) {
        auto record = MakeIndexRecord();
        const bool read = ReadIndexRecord(in, version, *record);
        if (pending) index.AppendRecord(std::move(pending));
        if (!read) return false;
        index.PrefetchRecord(record->kuid);
        pending = std::move(record);
    }
    if (pending) index.AppendRecord(std::move(pending));

    if (!index.resolutions.Read(body)) return false;
    if (version >= 26 && !index.obsoletes.Read(body)) return false;
    if (!gPymDependencyTable.Read(body, end)) return false;
    if (!PymAuthorTable().Read(body)) return false;

    if (version >= 24) {
        Qub::PString reserved;
        if (!in.PText(reserved)) return false;
    }
    if (version >= 25) {
        bool option = false;
        if (!in.Bool(option)) return false;
        index.textureOption = option;
    }
    if (version >= 30) {
        uint32_t highest = 0, build = 0;
        if (!in.U32(highest) || !in.U32(build)) return false;
        const uint32_t latest = static_cast<uint32_t>(GetLatestBuildNumber());
        index.highestBuild = highest > latest ? highest : latest;
        SetLatestBuildNumber(static_cast<int32_t>(index.highestBuild));
        index.indexBuild = build;
        if (index.indexBuild < kDefaultIndexBuild) {
            index.indexBuild = kDefaultIndexBuild;
            buildRaised = true;
        }
        if (index.indexBuild < index.highestBuild) MarkIndexChanged(kIndexChangedBuilds);
    }
    if (version >= 31 && !in.Skip(8)) return false;

    if (version >= 27) {
        SoupHandle settings;
        if (!ReadEmbeddedSoup(in, body, settings)) return false;
        index.ReplaceSettings(settings);
        MarkIndexChanged(kIndexChangedSettings);
    } else {
        index.MarkLoaded();
    }
    if (!ReadEmbeddedSoup(in, body, index.assetSoup)) return false;

    if (!ReadArchiveSection(body, end)) return false;
    if (!in.Skip(version <= 31 ? 4 : 8)) return false;
    if (!ReadFetcherySection(in)) return false;

    bool flag = false;
    if (!in.Skip(kTailSize - 1) || !in.Bool(flag)) return false;
    index.Sort();
    index.SetIndexFlag(flag);
    return in.Ok();
}

}  // namespace

bool ReadAssetIndexFile(TStream& stream) {
    PymAssetIndex& index = gPymAssetIndex;
    index.Clear();
    uint32_t magic = 0, version = 0, length = 0;
    if (!stream.ReadUInt32(magic) || !stream.ReadUInt32(version) || !stream.ReadUInt32(length)) return false;
    if (magic != kAssetIndexMagic || stream.Size() != int64_t(length)) return false;
    if (version < kAssetIndexOldestVersion || version > kAssetIndexVersion) return false;

    TStreamObfuscated body;
    body.Attach(false, &stream, version > 33 ? TStreamObfuscated::kModeScrambled : TStreamObfuscated::kModePlain);
    bool buildRaised = false;
    const bool ok = body.Error() == TStream::kNoError && ReadBody(body, version, length, buildRaised) &&
                    body.Error() == TStream::kNoError;
    body.Detach();
    if (!ok) {
        index.Clear();
        return false;
    }
    // Only a file that was read whole is backed up for the raised build: a
    // backup step halfway through a damaged file would move it over the good copies.
    if (buildRaised) MarkIndexChanged(kIndexChangedRecords);
    return true;
}

namespace {

// Every record in record-list order. Records and their longer texts lie
// apart in memory; each is asked for some records ahead of its use, so that
// the waits for memory overlap.
void WriteIndexRecords(IndexStreamWriter& out, const PymAssetIndex& index) {
    constexpr size_t kAhead = 4;
    const auto prefetchRecord = [](const PymAssetRecord* r) {
        for (size_t line = 0; line < sizeof(PymAssetRecord); line += 64)
            __builtin_prefetch(reinterpret_cast<const char*>(r) + line);
    };
    const auto prefetchTexts = [](const PymAssetRecord* r) {
        for (const char* text : {r->categoryClass.c_str(), r->name.c_str(), r->categoryRegion.c_str(),
                                 r->categoryEra.c_str(), r->keywords.c_str(), r->editingFolder.c_str(),
                                 r->substPath.c_str(), r->localFolder.c_str(), r->description.c_str(),
                                 r->localisedName.c_str()})
            __builtin_prefetch(text);
    };
    for (size_t i = 0; const PymAssetRecord* record = index.RecordAt(i); ++i) {
        if (const PymAssetRecord* ahead = index.RecordAt(i + 2 * kAhead)) prefetchRecord(ahead);
        if (const PymAssetRecord* ahead = index.RecordAt(i + kAhead)) prefetchTexts(ahead);
        WriteIndexRecord(out, *record);
    }
}

}  // namespace

bool WriteAssetIndexFile(PymAssetIndex& index, TStream& stream) {
    // Brings settings/kuid.txt in step with the user id in use first; its
    // result does not concern the index.
    PymGetUserId();
    const int64_t start = stream.Tell();
    stream.WriteUInt32(kAssetIndexMagic);
    stream.WriteUInt32(kAssetIndexVersion);
    stream.WriteSizePlaceholder();

    TStreamObfuscated body;
    body.Attach(true, &stream, TStreamObfuscated::kModeScrambled);
    IndexStreamWriter out(body);
    out.U32(static_cast<uint32_t>(index.RecordCount()));
    WriteIndexRecords(out, index);
    index.resolutions.Write(body);
    index.obsoletes.Write(body);
    gPymDependencyTable.Write(body);
    PymAuthorTable().Write(body);
    out.PText(Qub::PString());
    out.Bool(index.textureOption);
    out.U32(index.highestBuild);
    out.U32(index.indexBuild);
    out.U64(0);
    // Before the first load the gate is still held from construction, and
    // nobody else can be using the settings.
    const bool gate = index.IsSettingsGateOpen();
    if (gate) index.SettingsGate().Acquire();
    bool soupsStored = WriteEmbeddedSoup(body, index.Settings());
    if (gate) index.SettingsGate().Release();
    soupsStored = WriteEmbeddedSoup(body, index.assetSoup) && soupsStored;
    WriteArchiveSection(body);
    out.Zeros(8);
    WriteFetcherySection(body);
    out.Zeros(kTailSize - 1);
    out.Bool(index.IndexFlag());
    const bool bodyOk = body.Error() == TStream::kNoError;
    body.Detach();

    const int64_t length = stream.Tell() - start;
    if (length > int64_t(UINT32_MAX)) return false;
    stream.PatchInt32(start + 8, static_cast<uint32_t>(length));
    return soupsStored && !out.Failed() && bodyOk && stream.Error() == TStream::kNoError;
}

bool OpenAndReadAssetIndex(const std::string& path) {
    TFile file;
    if (!file.Open(path, Qub::File::kRead)) return false;
    return ReadAssetIndexFile(file);
}

bool OpenAndWriteAssetIndex(const std::string& path) {
    TFile file;
    if (!file.Open(path, Qub::File::kCreate)) return false;
    return WriteAssetIndexFile(gPymAssetIndex, file) && file.Flush();
}
