#include "assetdb/obsolete_links.h"

namespace {

// User ids from here on cannot carry a version in the packed KUID form.
constexpr int32_t kFirstUnversionedUser = 0x2000000;

const Qub::PString& ObsoleteTableTag() {
    static const Qub::PString tag("obsolete-table");
    return tag;
}

// Records whose links also decide how KUIDs resolve.
bool InResolutionClass(const PymAssetRecord& record) {
    return (record.flagsA & kRecordEnabled) && static_cast<int32_t>(record.build * 100.0f) <= 300 &&
           record.IsCommitted();
}

}  // namespace

void RegisterObsoletes(PymAssetIndex& index, const PymAssetRecord& record) {
    RegisterObsoletes(index, record, index.GetRecordConfig(&record));
}

void RegisterObsoletes(PymAssetIndex& index, const PymAssetRecord& record, const SoupHandle& config) {
    const KUID& self = record.kuid;
    KUIDList listed;
    CollectChildKUIDs(config.GetContainer(ObsoleteTableTag()), listed);
    KUIDList obsoleted;
    for (const KUID& kuid : listed) {
        if (kuid.user == self.user && kuid.content == self.content) continue;
        // An asset obsoletes only assets of its own author.
        if (self.user >= 0 && kuid.user != self.user) continue;
        obsoleted.Add(kuid);
    }
    if (self.user >= 0 && self.user < kFirstUnversionedUser)
        for (int32_t version = 0; version < self.version; ++version) obsoleted.Add(KUID(self.user, self.content, version));

    const bool resolves = InResolutionClass(record);
    for (const KUID& kuid : obsoleted) {
        index.obsoletes.Add(kuid, self);
        if (resolves) index.resolutions.Add(kuid, self);
    }
}

void UnlinkObsoletes(PymAssetIndex& index, const KUID& kuid) {
    KUIDList sources;
    index.resolutions.CollectSources(kuid, sources);
    index.resolutions.RemoveByTarget(kuid);
    KUIDList more;
    index.obsoletes.CollectSources(kuid, more);
    index.obsoletes.RemoveByTarget(kuid);
    for (const KUID& source : more)
        if (!sources.Contains(source)) sources.Add(source);

    for (const KUID& source : sources) {
        const PymAssetRecord* record = index.FindRecord(source);
        if (record && record->IsCommitted()) RegisterObsoletes(index, *record);
    }
    RaiseGeneration();
}

bool RemoveIndexRecord(PymAssetIndex& index, const KUID& kuid) {
    if (!index.FindRecord(kuid)) return false;
    try {
        UnlinkObsoletes(index, kuid);
    } catch (...) {
        // Links that cannot be restored must not keep the record in the index.
    }
    return index.RemoveRecord(kuid);
}
