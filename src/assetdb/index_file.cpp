#include "assetdb/index_file.h"

#include <cstring>
#include <memory>

#include "assetdb/archive_sets.h"
#include "assetdb/asset_index.h"
#include "assetdb/author_table.h"
#include "assetdb/dependency_table.h"
#include "assetdb/index_record_io.h"
#include "assetdb/index_stream_io.h"
#include "assetdb/obfuscated_stream.h"
#include "assetdb/online_services.h"
#include "base/file_stream.h"
#include "base/log.h"
#include "base/memory_stream.h"
#include "config/binary_tag_file.h"
#include "config/byte_sink.h"

namespace {

constexpr uint32_t kLengthPlaceholder = 0xFEEDCEEB;
// The reserved fields and the index flag that follow the download-service state.
constexpr uint64_t kTailSize = 3 * 4 + 12 + 1;
constexpr size_t kTagFileHeaderSize = 16;

// A binary tag file embedded in the body. A header that the tag file reader
// would refuse (another magic, a length of 0, more bytes than are left)
// gives a null tree and leaves the stream after the header, as does a tag
// stream that fails its checks (the stream then stands after it). False
// only when the data ran out.
bool ReadEmbeddedSoup(IndexStreamReader& in, SoupHandle& out) {
    out.Clear();
    std::string bytes(kTagFileHeaderSize, '\0');
    if (!in.Raw(bytes.data(), kTagFileHeaderSize)) return false;
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, 4);
    if (std::memcmp(bytes.data(), "ZRC$", 4) != 0 || int32_t(length) <= 0 || length > in.Left()) return true;
    bytes.resize(kTagFileHeaderSize + length);
    if (!in.Raw(bytes.data() + kTagFileHeaderSize, length)) return false;
    RefMP<WobBinaryFile> file = MakeRef<WobBinaryFile>();
    if (file->ReadFromMemory(bytes.data(), bytes.size())) out = SoupHandle::FromChunk(file->GetRoot().Get());
    return true;
}

// The tree as a tag file; false (nothing written) when the tree cannot be stored.
bool WriteEmbeddedSoup(IndexStreamWriter& out, const SoupHandle& soup) {
    std::string bytes;
    StringSink sink(bytes);
    std::string error;
    if (!WriteSoupBinary(soup, sink, &error)) {
        LogLine("WriteAssetIndexFile> a soup cannot be stored: %s", error.c_str());
        return false;
    }
    out.Raw(bytes.data(), bytes.size());
    return true;
}

// The download-service reader sees only the bytes of its section, which runs
// up to the fixed tail, so a damaged section cannot move the fields after it.
bool ReadFetcherySection(IndexStreamReader& in) {
    const uint64_t left = in.Left();
    if (left < kTailSize) return false;
    Qub::DynamicBuffer section(static_cast<size_t>(left - kTailSize));
    section.SetLength(static_cast<size_t>(left - kTailSize));
    if (!in.Raw(section.Data(), section.Length())) return false;
    TBuffer stream(section);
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
        out.U32(1);
        out.Text(std::string_view("0"));
        out.U64(0);
        out.U32(0);
        return;
    }
    out.Raw(section.Data(), section.Length());
}

// Reads the body after the header; the index has been cleared.
bool ReadBody(TStream& body, uint32_t version, uint64_t end) {
    PymAssetIndex& index = gPymAssetIndex;
    IndexStreamReader in(body, end);

    uint32_t count = 0;
    if (!in.U32(count) || !in.Holds(count, MinimumIndexRecordSize(version))) return false;
    index.Reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        auto record = std::make_unique<PymAssetRecord>();
        if (!ReadIndexRecord(in, version, *record)) return false;
        record->BuildSearchKeywords();
        index.AppendRecord(std::move(record));
    }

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
            MarkIndexChanged(kIndexChangedRecords);
        }
        if (index.indexBuild < index.highestBuild) MarkIndexChanged(kIndexChangedBuilds);
    }
    if (version >= 31 && !in.Skip(8)) return false;

    if (version >= 27) {
        SoupHandle settings;
        if (!ReadEmbeddedSoup(in, settings)) return false;
        index.ReplaceSettings(settings);
        MarkIndexChanged(kIndexChangedSettings);
    } else {
        index.MarkLoaded();
    }
    if (!ReadEmbeddedSoup(in, index.assetSoup)) return false;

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
    const bool ok = body.Error() == TStream::kNoError && ReadBody(body, version, length) &&
                    body.Error() == TStream::kNoError;
    body.Detach();
    if (!ok) index.Clear();
    return ok;
}

bool WriteAssetIndexFile(PymAssetIndex& index, TStream& stream) {
    const int64_t start = stream.Tell();
    stream.WriteUInt32(kAssetIndexMagic);
    stream.WriteUInt32(kAssetIndexVersion);
    stream.WriteSizePlaceholder();

    TStreamObfuscated body;
    body.Attach(true, &stream, TStreamObfuscated::kModeScrambled);
    IndexStreamWriter out(body);
    out.U32(static_cast<uint32_t>(index.RecordCount()));
    for (size_t i = 0; const PymAssetRecord* record = index.RecordAt(i); ++i) WriteIndexRecord(out, *record);
    index.resolutions.Write(body);
    index.obsoletes.Write(body);
    gPymDependencyTable.Write(body);
    PymAuthorTable().Write(body);
    out.PText(Qub::PString());
    out.Bool(index.textureOption);
    out.U32(index.highestBuild);
    out.U32(index.indexBuild);
    out.U64(0);
    index.SettingsGate().Acquire();
    bool soupsStored = WriteEmbeddedSoup(out, index.Settings());
    index.SettingsGate().Release();
    soupsStored = soupsStored && WriteEmbeddedSoup(out, index.assetSoup);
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
