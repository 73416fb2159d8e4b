#include "assetdb/index_file.h"

#include <memory>

#include "assetdb/archive_sets.h"
#include "assetdb/asset_index.h"
#include "assetdb/author_table.h"
#include "assetdb/dependency_table.h"
#include "assetdb/index_record_io.h"
#include "assetdb/index_stream_io.h"
#include "assetdb/obfuscated_stream.h"
#include "assetdb/online_services.h"
#include "base/log.h"
#include "base/stream.h"

namespace {

constexpr uint32_t kLengthPlaceholder = 0xFEEDCEEB;
// Reserved fields, index flag: what follows the download-service state.
constexpr uint64_t kTailSize = 3 * 4 + 12 + 1;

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
        SoupHandle settings = ReadSoupInPlace(body);
        index.ReplaceSettings(settings);
        MarkIndexChanged(kIndexChangedSettings);
    } else {
        index.MarkLoaded();
    }
    index.assetSoup = ReadSoupInPlace(body);

    if (!ReadArchiveSection(body, end)) return false;
    if (!in.Skip(version <= 31 ? 4 : 8)) return false;

    // The download-service state runs up to the fixed tail; its reader sees
    // only those bytes, and its result does not stop the load.
    const uint64_t left = in.Left();
    if (left < kTailSize) return false;
    std::string state(static_cast<size_t>(left - kTailSize), '\0');
    if (!in.Raw(state.data(), state.size())) return false;
    ReadFetcherySection(state);

    bool flag = false;
    if (!in.Skip(kTailSize - 1) || !in.Bool(flag)) return false;
    index.Sort();
    index.SetIndexFlag(flag);
    return true;
}

}  // namespace

bool ReadAssetIndexFile(TStream& stream) {
    PymAssetIndex& index = gPymAssetIndex;
    index.Clear();
    IndexStreamReader header(stream, ~uint64_t(0));
    uint32_t magic = 0, version = 0, length = 0;
    if (!header.U32(magic) || !header.U32(version) || !header.U32(length)) return false;
    if (magic != kAssetIndexMagic || stream.Size() != int64_t(length)) return false;
    if (version < kAssetIndexOldestVersion || version > kAssetIndexVersion) return false;

    TStreamObfuscated body;
    body.Attach(false, &stream, version > 33 ? 1 : 0);
    const bool ok = ReadBody(body, version, length) && body.ErrorFlag() == 0;
    body.Detach();
    if (!ok) index.Clear();
    return ok;
}

bool WriteAssetIndexFile(PymAssetIndex& index, TStream& stream) {
    const int64_t start = stream.Tell();
    {
        IndexStreamWriter header(stream);
        header.U32(kAssetIndexMagic);
        header.U32(kAssetIndexVersion);
        header.U32(kLengthPlaceholder);
    }
    TStreamObfuscated body;
    body.Attach(true, &stream, 1);
    bool textsStored = true;
    {
        IndexStreamWriter out(body);
        out.U32(static_cast<uint32_t>(index.RecordCount()));
        for (size_t i = 0; PymAssetRecord* record = index.RecordAt(i); ++i) WriteIndexRecord(out, *record);
        out.Flush();
        index.resolutions.Write(body);
        index.obsoletes.Write(body);
        gPymDependencyTable.Write(body);
        PymAuthorTable().Write(body);
        out.PText(Qub::PString());
        out.Bool(index.textureOption);
        out.U32(index.highestBuild);
        out.U32(index.indexBuild);
        out.U64(0);
        out.Flush();
        index.WriteSettings(body);
        WriteSoupBinary(index.assetSoup, body);
        WriteArchiveSection(body);
        out.Zeros(8);
        out.Flush();
        WriteFetcherySection(body);
        out.Zeros(kTailSize - 1);
        out.Bool(index.IndexFlag());
        out.Flush();
        textsStored = !out.Failed();
    }
    body.Detach();
    stream.PatchInt32(start + 8, static_cast<uint32_t>(stream.Tell()));
    return textsStored && body.ErrorFlag() == 0 && stream.ErrorFlag() == 0;
}

bool OpenAndReadAssetIndex(const std::string& path) {
    TFile file;
    file.Open(Qub::PString(), path, Qub::File::kRead);
    if (!file.IsOpen()) return false;
    return ReadAssetIndexFile(file);
}

bool OpenAndWriteAssetIndex(const std::string& path) {
    TFile file;
    file.Open(Qub::PString(), path, Qub::File::kCreate);
    if (!file.IsOpen()) return false;
    return WriteAssetIndexFile(gPymAssetIndex, file);
}
