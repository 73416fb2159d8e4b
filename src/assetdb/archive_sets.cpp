/*
 * Keeps the archive sets in one process-wide registry and moves them to and from a stream. Reading
 * a section first empties the registry, then registers each new set and lets it fill itself from
 * the same stream, each record starting where the last one ended. Writing walks the registry in
 * order, and the question whether a KUID lies in an archive goes through it set by set.
 */
#include "assetdb/archive_sets.h"

#include "assetdb/index_stream_io.h"
#include "base/stream.h"
#include "engine/rand.h"

namespace {

constexpr uint32_t kArchiveSectionFormat = 0;
constexpr uint32_t kArchiveSetFormat = 1;

std::vector<std::unique_ptr<ArchivedAssetSet>>& Registry() {
    static std::vector<std::unique_ptr<ArchivedAssetSet>> registry;
    return registry;
}

}  // namespace

ArchivedAssetSet::ArchivedAssetSet() : id(Qub::Rand::NextInt(0, 2147483647)) {}

// The list keeps order and repeats for writing, the hash set answers Contains; both must change
// together.
void ArchivedAssetSet::AddKuid(const KUID& kuid) {
    kuids_.Add(kuid);
    lookup_.insert(kuid);
}

// Meant for a fresh set, since KUIDs are added to those already held. A false return can leave the
// set half filled, so the caller must drop it.
bool ArchivedAssetSet::Read(TStream& stream, uint64_t endOfData) {
    IndexStreamReader in(stream, endOfData);
    uint32_t format = 0, count = 0, marker = 0;
    uint8_t flag = 0;
    if (!in.U32(format) || format != kArchiveSetFormat || !in.U8(flag)) return false;
    flagB = flag;
    stored = 1;
    uint32_t v = 0, storedId = 0;
    if (!in.U32(v) || !in.Text(path) || !in.Text(name) || !in.U32(storedId) || !in.U32(count)) return false;
    value = int32_t(v);
    id = int32_t(storedId);
    // Turns down a count that the remaining data cannot hold, at 8 bytes a KUID, before the loop
    // starts.
    if (!in.Holds(count, 8)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        KUID kuid;
        if (!in.Kuid(kuid)) return false;
        if (!kuid.IsNull()) AddKuid(kuid);
    }
    return in.U32(marker) && marker == kArchiveSetEndMarker;
}

void ArchivedAssetSet::Write(TStream& stream) const {
    IndexStreamWriter out(stream);
    out.U32(kArchiveSetFormat);
    out.U8(flagA | flagB);
    out.U32(uint32_t(value));
    out.Text(path);
    out.Text(name);
    out.U32(uint32_t(id));
    out.U32(uint32_t(kuids_.Count()));
    for (const KUID& kuid : kuids_) out.Kuid(kuid);
    out.U32(kArchiveSetEndMarker);
}

void RegisterArchivedAssetSet(std::unique_ptr<ArchivedAssetSet> set) { Registry().push_back(std::move(set)); }

void ClearArchivedAssetSets() { Registry().clear(); }

size_t ArchivedAssetSetCount() { return Registry().size(); }

const ArchivedAssetSet* ArchivedAssetSetAt(size_t i) { return i < Registry().size() ? Registry()[i].get() : nullptr; }

bool IsKuidInArchive(const PymAssetRecord& record) {
    for (const auto& set : Registry())
        if (set->Contains(record.kuid)) return true;
    return false;
}

bool ReadArchiveSection(TStream& stream, uint64_t endOfData) {
    ClearArchivedAssetSets();
    IndexStreamReader in(stream, endOfData);
    uint32_t format = 0, count = 0;
    if (!in.U32(format) || format != kArchiveSectionFormat || !in.U32(count)) return false;
    // A set takes at least 29 bytes (format, flag, value, two empty texts, id, count, marker).
    if (!in.Holds(count, 29)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        auto set = std::make_unique<ArchivedAssetSet>();
        // Stays valid while the registry grows: its vector moves the pointers, not the sets.
        ArchivedAssetSet* raw = set.get();
        RegisterArchivedAssetSet(std::move(set));
        if (!raw->Read(stream, endOfData)) {
            ClearArchivedAssetSets();
            return false;
        }
    }
    return true;
}

void WriteArchiveSection(TStream& stream) {
    IndexStreamWriter out(stream);
    uint32_t count = 0;
    // The count goes out ahead of the sets, so it must use the same test as the loop below.
    for (const auto& set : Registry()) count += set->stored ? 1 : 0;
    out.U32(kArchiveSectionFormat);
    out.U32(count);
    for (const auto& set : Registry())
        if (set->stored) set->Write(stream);
}
