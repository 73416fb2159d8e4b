/*
 * Answers questions about one asset from its index record, its configuration and the files in its
 * folder. Each public query takes a read guard and gives a fixed answer when the guard is not
 * held. The description and thumbnail queries call PymGetAssetConfig while holding their own
 * guard, so read guards have to nest. Those two may also ask the online service for what is not
 * found here, but they return without the requested data.
 */
#include "assetdb/asset_info.h"

#include <algorithm>
#include <vector>

#include "assetdb/access_guard.h"
#include "assetdb/archive_database.h"
#include "assetdb/asset_index.h"
#include "assetdb/asset_ops.h"
#include "assetdb/categories.h"
#include "assetdb/content_spec_services.h"
#include "assetdb/dependency_table.h"
#include "assetdb/folder_layout.h"
#include "assetdb/online_services.h"
#include "assetdb/record_from_config.h"
#include "base/file_utils.h"
#include "engine/file_path.h"

namespace {

void SetBit(uint8_t& bits, uint8_t bit, bool on) {
    // Bits are only ever added, so the caller has to start from a reset byte.
    if (on) bits |= bit;
}

// The record of an exact KUID under the held guard, or null.
PymAssetRecord* Find(const KUID& kuid) { return gPymAssetIndex.FindRecord(kuid); }

// A text from a configuration that names something inside the asset folder.
bool StaysInside(const std::string& relative) {
    // Refusing empty text matters too: it is how a list without an image ends as no thumbnail.
    return !relative.empty() && !Qub::Path::IsAbsolute(relative) && !Qub::Path::ClimbsOut(relative);
}

// The "image" of the "thumbnails" entry whose larger side is nearest the
// wanted size; a smaller image counts its shortfall twice. The first of equal
// entries wins. Empty when the list holds no image.
std::string NearestThumbnail(const SoupHandle& thumbnails, int32_t wanted) {
    static const Qub::PString width("width"), height("height"), image("image");
    // An entry has to score below 100000 to be chosen at all. With 128 wanted, 64 by 48 scores 2 *
    // (128 - 64) = 128 and 256 by 256 scores 256 - 128 = 128; the comparison is strict, so the
    // earlier one stays.
    int64_t best = 100000;
    std::string chosen;
    for (uint32_t i = 0; i < thumbnails.GetTagCount(); ++i) {
        SoupHandle entry = thumbnails.GetContainerAt(i);
        if (entry.IsNull()) continue;
        // A missing width or height counts as 32. The arithmetic is 64-bit so that doubling a
        // large shortfall cannot overflow.
        const int64_t side = std::max(entry.GetInt(width, 32), entry.GetInt(height, 32));
        const int64_t count = side >= wanted ? side - wanted : 2 * (int64_t{wanted} - side);
        if (count < best) {
            best = count;
            chosen = std::string(entry.GetString(image).View());
        }
    }
    return chosen;
}

// The icon textures that content older than thumbnail lists carries, in the
// order they are tried, relative to the content folder.
std::vector<std::string> LegacyIconCandidates(const SoupHandle& config, const std::string& folder, int32_t wanted) {
    static const Qub::PString iconTexture("icon-texture"), faceTexture("face-texture"), fileName("asset-filename");
    std::vector<std::string> candidates;
    // Textures named outright come before names built by convention, because the caller takes the
    // first candidate that exists.
    for (const Qub::PString* tag : {&iconTexture, &faceTexture}) {
        std::string value(config.GetString(*tag).View());
        if (!value.empty()) candidates.push_back(value);
    }
    std::string name(config.GetString(fileName).View());
    if (name.empty()) {
        // Without an "asset-filename" the folder's own name serves: "hash-01/loco" gives "loco".
        std::string own = folder;
        while (!own.empty() && (own.back() == '/' || own.back() == '\\')) own.pop_back();
        name = Qub::Path::FileName(own);
    }
    if (!name.empty()) {
        const std::string art = name + "_art";
        // For "loco" this is "loco_art/loco_art_icon.texture" up to a wanted size of 128 and
        // "loco_art/loco_art_512.texture" above it.
        candidates.push_back(Qub::Path::Join(art, art + (wanted <= 128 ? "_icon.texture" : "_512.texture")));
        candidates.push_back(name + ".texture");
    }
    return candidates;
}

// A candidate exists in the content folder's subst (a ".texture" also as its description).
bool CandidateExists(const Qub::PString& subst, const std::string& path) {
    return HasExtension("texture", path) ? FindTextureDescription(subst, path) : PathExists(subst, path);
}

// A local content path becomes the subst of its first folder below the root
// and the rest; false outside the root.
bool SplitAtRoot(const std::string& path, Qub::PString& subst, std::string& inside) {
    std::string relative;
    if (!Qub::Path::MakeRelativeTo(Qub::Path::Normalize(path), Qub::Path::Normalize(GetRootFolder()), relative) ||
        relative == ".")
        return false;
    // A file directly in the root has no first folder to serve as subst. "local/hash-01/a/x.jpg"
    // splits into "local" and "hash-01/a/x.jpg"; only the subst is put in lower case. The outputs
    // are written on success only.
    const size_t sep = relative.find('/');
    if (sep == std::string::npos) return false;
    subst = Qub::PString(LowerCaseString(relative.substr(0, sep)));
    inside = relative.substr(sep + 1);
    return true;
}

bool AskOnlineForThumbnail(const KUID& kuid) { return PymOnline().FetchAssetThumbnail(kuid); }

}  // namespace

bool PymGetAssetInfo(const KUID& kuid, PymAssetInfo& info, uint32_t request) {
    // Reset before the guard and the lookup, so a false result leaves the defaults and nothing
    // from an earlier call.
    info = PymAssetInfo();
    PymAccessGuard guard(false, 0);
    if (!guard.IsHeld()) return false;
    PymAssetRecord* record = Find(kuid);
    if (!record) return false;

    if (request & kAssetInfoName) info.displayName = record->DisplayName().Str();
    if (request & kAssetInfoCategories) {
        info.categoryRegion = record->categoryRegion.Str();
        info.categoryEra = record->categoryEra.Str();
        info.categoryClass = record->categoryClass.Str();
    }
    if (request & kAssetInfoKeyword) info.categoryKeyword = Qub::PString(PymCategoryKeyword(record->categoryClass.View()));

    uint8_t& s1 = info.statusBits1;
    // This assigns the whole byte, so it has to come before the SetBit calls that add to it.
    // Without kAssetInfoStatus the default kAssetUpToDate stays and says nothing about the
    // version.
    if (request & kAssetInfoStatus) s1 = record->IsLatestVersion() ? kAssetUpToDate : 0;
    SetBit(s1, kAssetLocallyModified, record->IsLocallyModified());
    SetBit(s1, kAssetOnDisk, record->IsLocal());
    SetBit(s1, kAssetBuiltin, record->flagsB & kRecordBuiltin);
    SetBit(s1, kAssetBuiltinScan, record->flagsA & kRecordBuiltinScan);
    SetBit(s1, kAssetFetchery, record->flagsA & kRecordFetchery);
    if (request & kAssetInfoArchive) SetBit(s1, kAssetInArchive, record->IsInArchive());

    uint8_t& s2 = info.statusBits2;
    SetBit(s2, kAssetOpenForEdit, record->IsOpenForEdit());
    if (request & kAssetInfoStatus) {
        // Fault and warning flags of an uncommitted record are held back here; PymIsAssetFaulty
        // applies the same rule.
        const bool committed = record->IsCommitted();
        SetBit(s2, kAssetFaulty, (record->flagsB & kRecordFaulty) && committed);
        SetBit(s2, kAssetWarnings, (record->flagsB & kRecordWarnings) && committed);
        SetBit(s2, kAssetMissingDependencies, RecordHasMissingDependencies(*record));
        SetBit(s2, kAssetFaultyDependencies, RecordHasFaultyDependencies(*record));
    }
    SetBit(s2, kAssetHasDependencies, record->flagsC & kRecordHasDependencies);
    SetBit(s2, kAssetHasDependants, record->flagsC & kRecordHasDependants);
    SetBit(s2, kAssetEditPermitted, record->flagsC & kRecordPermitEdit);

    SetBit(info.statusBits3, kAssetCommitPermitted, record->flagsC & kRecordPermitCommit);
    SetBit(info.statusBits3, kAssetListingPermitted, record->flagsC & kRecordPermitListing);

    info.userId = record->kuid.user;
    info.size = record->sizeOnDisk;
    info.recordBits = record->flagsA & 0x0F;
    info.rating = record->localRating;
    info.build = record->build;
    info.installTime = record->installTime;
    info.modifyTime = record->modifyTime;
    info.filled = 1;
    return true;
}

bool PymIsAssetFaulty(const KUID& kuid) {
    PymAccessGuard guard(false, 0);
    if (!guard.IsHeld()) return false;
    const PymAssetRecord* record = Find(kuid);
    return record && (record->flagsB & kRecordFaulty) && record->IsCommitted();
}

bool PymHasFaultyDependencies(const KUID& kuid) {
    PymAccessGuard guard(false, 0);
    return guard.IsHeld() && KuidHasFaultyDependencies(kuid);
}

bool PymHasMissingDependencies(const KUID& kuid, bool countAbsent) {
    PymAccessGuard guard(false, 0);
    // Without the guard the answer is the same as for an unknown asset.
    if (!guard.IsHeld()) return countAbsent;
    return KuidHasMissingDependencies(kuid, countAbsent);
}

bool PymGetObsoletedAssets(const KUID& kuid, KUIDList& out) {
    PymAccessGuard guard(false, 0);
    // Without the guard out is left as it was and the result is still true.
    if (guard.IsHeld()) gPymAssetIndex.obsoletes.CollectSources(kuid, out);
    return true;
}

bool PymGetAssetDependencies(const KUID& kuid, KUIDList& out) {
    PymAccessGuard guard(false, 0);
    if (guard.IsHeld()) gPymDependencyTable.CollectDependencies(kuid, out);
    return true;
}

SoupHandle PymGetAssetConfig(const KUID& kuid) {
    PymAccessGuard guard(false, 0);
    if (!guard.IsHeld()) return SoupHandle();
    // A content specification answers first and needs no index record.
    SoupHandle specified = PymContentSpecs().FindConfig(kuid);
    if (!specified.IsNull()) return specified;
    const PymAssetRecord* record = Find(kuid);
    // A record with a stored folder that is not its own, such as one with a ".." segment, gets no
    // configuration, so none is read through that path.
    if (!record || !PymRecordFoldersAreOwn(*record)) return SoupHandle();
    return gPymAssetIndex.GetRecordConfig(record);
}

Qub::String PymGetAssetDescription(const KUID& kuid) {
    static const Qub::PString description("description");
    PymAccessGuard guard(false, 0);
    if (!guard.IsHeld()) return Qub::String();
    const PymAssetRecord* record = Find(kuid);
    if (!record) return Qub::String();
    if (!record->description.IsEmpty()) return record->description.Str();
    Qub::PString text = PymGetAssetConfig(kuid).GetString(description);
    if (!text.IsEmpty()) return Qub::String(std::string(text.View()));
    // The text stays empty on this call, whatever the service answers.
    if (!record->IsLocal()) PymOnline().FetchAssetDescription(kuid);
    return Qub::String();
}

int PymGetAssetThumbnail(PymGetAssetThumbnailRequest& request) {
    static const Qub::PString cache("cache"), thumbnailsTag("thumbnails");
    PymAccessGuard guard(false, 0);
    if (!guard.IsHeld()) return kThumbnailNone;
    const std::string cached = "thumbnails/" + KUIDToWords(request.kuid) + ".jpg";
    // Checked before the record is looked up, so a cached picture also serves an asset the index
    // does not know.
    if (PathExists(cache, cached)) {
        request.outSubst = cache;
        request.outPath = cached;
        return kThumbnailFound;
    }
    const PymAssetRecord* record = Find(request.kuid);
    if (!record) return kThumbnailNone;
    // Only this path can return kThumbnailAsked; the requests made further down for local assets
    // leave the result at kThumbnailNone.
    if (!record->IsLocal()) return AskOnlineForThumbnail(request.kuid) ? kThumbnailAsked : kThumbnailNone;

    // Opening for reading gives an empty handle when the record is not committed or its folders
    // are refused.
    PymAssetHandle handle = PymOpenAsset(request.kuid, false, nullptr);
    Qub::PString subst;
    std::string folder;
    SoupHandle config = PymGetAssetConfig(request.kuid);
    if (!handle.GetContentFolder(subst, folder) || config.IsNull()) return kThumbnailNone;
    // Nothing returns between this call and ReleaseSubstDatabase; the branches only set found, so
    // the database is released on each path.
    KestroResourceDatabase* database = OpenSubstDatabase(subst);

    std::string found;
    SoupHandle thumbnails = config.GetContainer(thumbnailsTag);
    if (!thumbnails.IsNull()) {
        // Only the winning entry is checked. If it leaves the folder or its file is absent,
        // neither the next nearest entry nor the legacy names are tried.
        std::string image = NearestThumbnail(thumbnails, request.wantedSize);
        if (StaysInside(image) && CandidateExists(subst, Qub::Path::Join(folder, image))) found = image;
    } else if (static_cast<int32_t>(record->build * 100) > 290) {
        // Content above build 2.9 without a list skips the legacy names: 3.5 gives 350, which is
        // over 290, while 2.0 gives 200 and goes on to them.
        AskOnlineForThumbnail(request.kuid);
    } else {
        for (const std::string& candidate : LegacyIconCandidates(config, folder, request.wantedSize)) {
            if (StaysInside(candidate) && CandidateExists(subst, Qub::Path::Join(folder, candidate))) {
                found = candidate;
                break;
            }
        }
        if (found.empty()) AskOnlineForThumbnail(request.kuid);
    }
    ReleaseSubstDatabase(database);
    if (found.empty()) return kThumbnailNone;

    const std::string path = Qub::Path::Join(folder, found);
    if (!subst.IsEmpty()) {
        request.outSubst = subst;
        request.outPath = path;
        return kThumbnailFound;
    }
    // With no subst the path is a local one, and the caller needs a subst and a path inside it. A
    // path outside the root gives kThumbnailNone with both outputs untouched.
    return SplitAtRoot(path, request.outSubst, request.outPath) ? kThumbnailFound : kThumbnailNone;
}
