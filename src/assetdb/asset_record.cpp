#include "assetdb/asset_record.h"

#include <atomic>

#include "assetdb/asset_index.h"
#include "assetdb/category_lists.h"

namespace {

std::atomic<uint64_t> gNextSerial{1};

// Merges one folder field: equal or one side empty gives the non-empty one.
template <typename T>
bool MergeField(const T& a, const T& b, T& out) {
    if (a == b || b.IsEmpty()) {
        out = a;
        return true;
    }
    if (a.IsEmpty()) {
        out = b;
        return true;
    }
    return false;
}

}  // namespace

PymAssetRecord::PymAssetRecord() : serial_(gNextSerial.fetch_add(1)) {}

PymAssetRecord::PymAssetRecord(const PymAssetRecord& other)
    : std::enable_shared_from_this<PymAssetRecord>(),
      kuid(other.kuid),
      categoryClass(other.categoryClass),
      categoryRegion(other.categoryRegion),
      categoryEra(other.categoryEra),
      sizeOnDisk(other.sizeOnDisk),
      folderStamp(other.folderStamp),
      build(other.build),
      editingFolder(other.editingFolder),
      substPath(other.substPath),
      substName(other.substName),
      localFolder(other.localFolder),
      mapKuid(other.mapKuid),
      flagsA(other.flagsA),
      flagsB(other.flagsB),
      obsoleteStamp(other.obsoleteStamp),
      flagsC(other.flagsC),
      hasScripts(other.hasScripts),
      localRating(other.localRating),
      installTime(other.installTime),
      modifyTime(other.modifyTime),
      description(other.description),
      keywords(other.keywords),
      name(other.name),
      localisedName(other.localisedName),
      searchKeywords(other.searchKeywords),
      serial_(gNextSerial.fetch_add(1)) {}

PymAssetRecord& PymAssetRecord::operator=(const PymAssetRecord& other) {
    if (this == &other) return *this;
    kuid = other.kuid;
    categoryClass = other.categoryClass;
    categoryRegion = other.categoryRegion;
    categoryEra = other.categoryEra;
    sizeOnDisk = other.sizeOnDisk;
    folderStamp = other.folderStamp;
    build = other.build;
    editingFolder = other.editingFolder;
    substPath = other.substPath;
    substName = other.substName;
    localFolder = other.localFolder;
    mapKuid = other.mapKuid;
    flagsA = other.flagsA;
    flagsB = other.flagsB;
    obsoleteStamp = other.obsoleteStamp;
    flagsC = other.flagsC;
    hasScripts = other.hasScripts;
    localRating = other.localRating;
    installTime = other.installTime;
    modifyTime = other.modifyTime;
    description = other.description;
    keywords = other.keywords;
    name = other.name;
    localisedName = other.localisedName;
    searchKeywords = other.searchKeywords;
    return *this;
}

void PymAssetRecord::ClearLocalFolder() {
    localFolder = Qub::String();
    folderStamp = 0;
}

void PymAssetRecord::ClearEditingFolder() { editingFolder = Qub::String(); }

void PymAssetRecord::ClearSubstLocation() {
    substName = Qub::PString();
    substPath = Qub::String();
    if (localFolder.IsEmpty()) folderStamp = 0;
    flagsB &= uint8_t(~kRecordBuiltin);
    flagsA &= uint8_t(~kRecordBuiltinScan);
}

void PymAssetRecord::GetSubstLocation(Qub::PString& subst, std::string& path) const {
    subst = substName;
    path = substPath.Std();
}

void PymAssetRecord::MoveLocalFolderToSubst() {
    if (!substPath.IsEmpty() || localFolder.Length() < 7) return;
    substPath = Qub::String(localFolder.Std().substr(6));
    substName = Qub::PString("local");
    localFolder = Qub::String();
}

void PymAssetRecord::BuildSearchKeywords() {
    struct CategoryWord {
        const char* pattern;
        const char* word;
    };
    static constexpr CategoryWord kCategoryWords[] = {
        {"ACTV", "interactive"}, {"LOCO", "locomotive"}, {"TEND", "tender"}, {"ROLL", "rollingstock"}};
    std::string words = PymMergeLists(keywords.View(), PymSplitWords(DisplayName().View()));
    for (const CategoryWord& c : kCategoryWords)
        if (PymCategoryListMatches(c.pattern, categoryClass.View())) words = PymMergeLists(words, c.word);
    searchKeywords = Qub::String(std::move(words));
}

bool PymAssetRecord::IsObsolete() {
    const int32_t generation = ObsoleteGeneration();
    if (obsoleteStamp == generation) return (flagsB & kRecordObsolete) != 0;
    const bool obsolete = PymResolveKUID(kuid) != kuid;
    if (obsolete)
        flagsB |= kRecordObsolete;
    else
        flagsB &= uint8_t(~kRecordObsolete);
    obsoleteStamp = generation;
    return obsolete;
}

bool PymAssetRecord::IsLatestVersion() const {
    KUID by = gPymAssetIndex.GetObsoletingKUID(kuid);
    return by.IsNull() || by == kuid;
}

bool PymAssetRecord::Merge(PymAssetRecord& existing, const PymAssetRecord& incoming) {
    if (existing.kuid != incoming.kuid) return false;
    Qub::String editing, subst, local;
    Qub::PString substName;
    if (!MergeField(existing.editingFolder, incoming.editingFolder, editing) ||
        !MergeField(existing.localFolder, incoming.localFolder, local) ||
        !MergeField(existing.substPath, incoming.substPath, subst) ||
        !MergeField(existing.substName, incoming.substName, substName))
        return false;
    existing.editingFolder = editing;
    existing.localFolder = local;
    existing.substPath = subst;
    existing.substName = substName;
    existing.flagsA |= incoming.flagsA & (kRecordFetchery | kRecordBuiltinScan);
    existing.flagsB |= incoming.flagsB & kRecordBuiltin;
    existing.flagsA &= uint8_t(~kRecordInArchiveKnown);
    return true;
}
