/*
 * Turns an asset's configuration and folder contents into the fields and flag bits of its index
 * record, and keeps them current. Adding or refreshing a record leads to UpdateRecordDerivedState,
 * which renews obsolete links, dependencies, validation flags and the folder stamp. One survey of
 * the folder supplies size, stamp, scripts and configuration names, and is handed along so that
 * later steps need no walk of their own. The answers about faulty and missing dependencies are
 * worked out only when asked for, kept as pairs of bits in the record, and dropped again by each
 * update.
 */
#include "assetdb/record_from_config.h"

#include <limits>
#include <vector>

#include "assetdb/archive_database.h"
#include "assetdb/cdp_package.h"
#include "assetdb/category_lists.h"
#include "assetdb/config_tag_names.h"
#include "assetdb/dependency_table.h"
#include "assetdb/obsolete_links.h"
#include "assetdb/record_lists.h"
#include "assetdb/validation_services.h"
#include "base/file_utils.h"
#include "engine/file.h"
#include "engine/file_find.h"
#include "engine/file_path.h"
#include "engine/qtime.h"

namespace {

struct RecordTags {
    Qub::PString kuid{"kuid"};
    Qub::PString mapKuid{"map-kuid"};
    Qub::PString secret{"secret"};
};

// Built on first use, so the tags do not depend on the order in which the statics of different
// source files are initialised.
const RecordTags& Tags() {
    static const RecordTags tags;
    return tags;
}

// Builds are compared as whole hundredths (2.505 counts as 250).
int32_t BuildHundredths(float build) { return static_cast<int32_t>(build * 100.0f); }

void SetBit(uint8_t& flags, uint8_t bit, bool on) { flags = on ? uint8_t(flags | bit) : uint8_t(flags & ~bit); }

// Reads record.build, so the build must be set first. The newer rules apply from build 2.5 on, or
// to an older build that has a privileges container.
void FillPermissions(const SoupHandle& config, PymAssetRecord& record) {
    const PymConfigTagNames& n = PymTagNames();
    const SoupHandle privileges = config.GetContainer(n.privileges);
    const bool newRules = BuildHundredths(record.build) >= 250 || privileges.IsValid();
    uint8_t& c = record.flagsC;
    if (newRules) {
        // Only a built-in asset can have commit and edit withheld by its privileges; for other
        // assets both are granted whatever the container says. A tag that is absent counts as 1,
        // granted.
        if (record.flagsB & kRecordBuiltin) {
            SetBit(c, kRecordPermitCommit, privileges.GetInt(n.permitCommit, 1) != 0);
            SetBit(c, kRecordPermitEdit, privileges.GetInt(n.permitEdit, 1) != 0);
        } else {
            c |= kRecordPermitCommit | kRecordPermitEdit;
        }
        SetBit(c, kRecordPermitListing, privileges.GetInt(n.permitListing, 1) != 0);
        // A top-level secret tag, when present, overrides the listing privilege in both
        // directions: with permit-listing 0 and secret 0 the asset is still listed.
        if (config.HasTag(Tags().secret)) SetBit(c, kRecordPermitListing, config.GetInt(Tags().secret, 0) == 0);
        return;
    }
    // Under the older rules everything is granted, and only a template with a nonzero secret loses
    // its listing.
    c |= kRecordPermitCommit | kRecordPermitEdit | kRecordPermitListing;
    if (config.GetInt(Tags().secret, 0) != 0 && config.GetString(n.productType).EqualsIgnoreCase("template"))
        c &= uint8_t(~kRecordPermitListing);
}

// The folder whose content the record's committed state describes: the
// local folder, else the folder inside its subst; false when it has neither.
bool CommittedFolder(const PymAssetRecord& record, Qub::PString& subst, std::string& folder) {
    if (!record.localFolder.IsEmpty()) {
        record.GetLocalFolderPath(subst, folder);
        return true;
    }
    if (!record.substPath.IsEmpty()) {
        record.GetSubstLocation(subst, folder);
        return true;
    }
    return false;
}

// bits must lie between 1 and 31, since 0 would shift by the full 32 bits, which the language
// leaves undefined.
uint32_t RotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

bool IsConfigName(const std::string& name, const char* wanted) {
    return Qub::String(name).EqualsIgnoreCase(wanted);
}

// Notes a top-level configuration file: the exact name wins over a case variant.
void NoteConfig(const Qub::File::Find::Entry& entry, const char* wanted, std::string& slot) {
    if (!IsConfigName(entry.name, wanted)) return;
    // The first case variant holds the slot until the exact name turns up: "Config.txt" is kept
    // over a later "CONFIG.TXT", but "config.txt" replaces it.
    if (slot.empty() || entry.name == wanted) slot = entry.path;
}

// config.chump wins in whatever order the two names are listed. The survey stores a pointer to a
// literal, so it stays valid when the survey is copied.
void NoteValidatedConfig(const std::string& name, PymFolderSurvey& survey) {
    if (IsConfigName(name, "config.chump"))
        survey.validatedConfig = "config.chump";
    else if (!survey.validatedConfig && IsConfigName(name, "config.txt"))
        survey.validatedConfig = "config.txt";
}

// Mixes the stamp exactly as FolderTreeHash does, so that stamps of either agree.
uint32_t SurveyTree(const std::string& folder, PymFolderSurvey& survey, bool top, bool& listed) {
    Qub::File::Find find;
    listed = find.Open(Qub::Path::Join(folder, "*"));
    // A folder that cannot be listed has the same stamp, 1, as an empty one; only the listed flag
    // tells them apart.
    if (!listed) return 1;
    uint32_t h = 0;
    while (const Qub::File::Find::Entry* entry = find.Next()) {
        if (top) NoteValidatedConfig(entry->name, survey);
        if (entry->IsFolder()) {
            // Dropped on purpose of the result: an unlistable subfolder adds its stamp of 1 but
            // does not make the whole survey fail.
            bool sublisted = false;
            // Files and folders are mixed with different rotations, and the order of entries
            // matters. A file with stamp 3 gives 3; an empty subfolder after it gives (1 + 11) ^
            // (3 << 6) = 12 ^ 192 = 204.
            h = (SurveyTree(entry->path, survey, false, sublisted) + 11) ^ RotateLeft(h, 6);
            continue;
        }
        h = RotateLeft(h, 5) ^ entry->stamp;
        survey.size += int64_t(entry->size);
        if (Qub::Path::IsExt(entry->name, "gs") || Qub::Path::IsExt(entry->name, "gse")) survey.hasScripts = true;
        if (top) {
            NoteConfig(*entry, "config.chump", survey.chumpConfig);
            NoteConfig(*entry, "config.txt", survey.textConfig);
        }
    }
    // Never 0, because PymRefreshAssetRecord takes a stamp of 0 to mean that there is none.
    return h == 0 ? 1 : h;
}

// Where a directory search finds (subst, folder).
bool SearchFolder(const Qub::PString& subst, const std::string& folder, std::string& real) {
    if (subst.IsEmpty()) {
        real = Qub::ToSystemSeparators(folder);
        return true;
    }
    const std::string name(subst.View());
    // For a registered subst, a folder that climbs out of it is refused before the path is put
    // together.
    if (Qub::File::IsSubst(name)) return !Qub::Path::ClimbsOut(folder) && Qub::File::SubstPath(name, folder, real);
    return ResolveSubstPath(subst, folder, real);
}

// The survey of the folder whose content the record's committed state
// describes; false when it has none, when its path has a ".." that the other
// walks of the folder may take otherwise, or when it cannot be listed (a
// subst served from an archive), where those walks answer for themselves.
bool SurveyCommittedFolder(const PymAssetRecord& record, PymFolderSurvey& survey) {
    Qub::PString subst;
    std::string folder;
    if (!CommittedFolder(record, subst, folder) || folder.find("..") != std::string::npos) return false;
    // The subst's database is held open only for the walk, and released whether or not the listing
    // worked.
    KestroResourceDatabase* database = OpenSubstDatabase(subst);
    const bool listed = SurveyFolderTree(subst, folder, survey);
    ReleaseSubstDatabase(database);
    return listed;
}

// ComputeSizeOnDisk's answer from the survey of the record's committed folder.
int32_t SizeOnDiskOf(const PymAssetRecord& record, const PymFolderSurvey& survey) {
    if (record.localFolder.IsEmpty() && (record.flagsB & kRecordBuiltin)) return 0;
    // The record holds the size in 32 bits, so a larger folder is capped: 3 GiB is reported as
    // 2147483647.
    return survey.size > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                             : int32_t(survey.size);
}

}  // namespace

bool SurveyFolderTree(const Qub::PString& subst, const std::string& folder, PymFolderSurvey& survey) {
    // Clears what an earlier use left behind, so a failed search returns size 0, no scripts and
    // stamp 1.
    survey = PymFolderSurvey();
    std::string real;
    bool listed = false;
    if (SearchFolder(subst, folder, real)) survey.stamp = SurveyTree(real, survey, true, listed);
    return listed;
}

bool AssetRecordFromConfig(const SoupHandle& config, PymAssetRecord& record, bool readKuid) {
    // Checked before anything is written, so an empty configuration leaves the record as it was.
    if (config.IsNull() || config.GetTagCount() == 0) return false;
    const PymConfigTagNames& n = PymTagNames();
    if (readKuid) {
        // On failure the record's KUID has already been replaced by the null one.
        record.kuid = config.GetKUID(Tags().kuid, KUID::Null());
        if (record.kuid.IsNull()) return false;
    }
    record.categoryClass = CategoryClassOfConfig(config);
    record.name = NameOfConfig(config);
    record.categoryRegion = RegionListOfConfig(config);
    record.categoryEra = EraListOfConfig(config);

    std::string keywords(config.GetString(n.categoryKeyword).View());
    // Without category keywords, the words of the company tag serve instead.
    if (keywords.empty()) keywords = PymSplitWords(config.GetString(n.company).View());
    record.keywords = LowerCaseString(keywords);

    // Needs the category class set above. The map KUID is read only when that class matches "SS";
    // otherwise it becomes null, which also clears an earlier value.
    record.mapKuid = PymCategoryListMatches("SS", record.categoryClass.View())
                         ? config.GetKUID(Tags().mapKuid, KUID::Null())
                         : KUID::Null();
    // A size of -1 means not yet known; any other value, such as one taken from a survey, is kept.
    if (record.sizeOnDisk == -1) record.sizeOnDisk = record.ComputeSizeOnDisk();
    // Must come before FillPermissions, which chooses its rules by the build.
    record.build = BuildOfConfig(config);
    SetBit(record.flagsA, kRecordFromTintory, config.GetString(n.productType).EqualsIgnoreCase("reskin"));
    record.flagsA &= uint8_t(~kRecordInArchiveKnown);
    FillPermissions(config, record);
    record.BuildSearchKeywords();
    return true;
}

bool AddIndexRecord(PymAssetIndex& index, const PymAssetRecord& record) {
    return AddIndexRecord(index, record, SoupHandle(), nullptr);
}

bool AddIndexRecord(PymAssetIndex& index, const PymAssetRecord& record, const SoupHandle& config,
                    const PymFolderSurvey* survey) {
    if (record.kuid.IsNull()) return false;
    // A known KUID ends here with the result of the merge; the steps below are for new records
    // only.
    if (PymAssetRecord* existing = index.FindRecord(record.kuid)) return PymAssetRecord::Merge(*existing, record);
    auto copy = MakeIndexRecord(record);
    copy->BuildSearchKeywords();
    PymAssetRecord* added = index.AppendRecord(std::move(copy));
    // Works on the record that the index now holds, so the caller's own record does not receive
    // the derived state.
    UpdateRecordDerivedState(*added, true, config, survey);
    return true;
}

bool PymRefreshAssetRecord(PymAssetRecord* record) {
    if (!record) return false;
    // Vanished folders are cleared before the survey, because it takes the first location that is
    // still set: once a missing local folder is forgotten, the subst location is surveyed in its
    // place.
    if (!record->substPath.IsEmpty()) {
        KestroResourceDatabase* database = OpenSubstDatabase(record->substName);
        if (!PathExists(record->substName, record->substPath.Std())) record->ClearSubstLocation();
        ReleaseSubstDatabase(database);
    }
    Qub::PString none;
    std::string path;
    record->GetLocalFolderPath(none, path);
    if (!record->localFolder.IsEmpty() && !PathExists(none, path)) record->ClearLocalFolder();
    record->GetEditingFolderPath(none, path);
    if (!record->editingFolder.IsEmpty() && !PathExists(none, path)) record->ClearEditingFolder();

    // One listing of the committed folder stands for the stamp, the size and
    // the derived state below.
    PymFolderSurvey survey;
    const bool surveyed = SurveyCommittedFolder(*record, survey);
    const int32_t stamp = surveyed ? int32_t(survey.stamp) : record->ComputeFolderStamp();
    // An equal stamp ends the refresh without reading the configuration. A stamp of 0 never counts
    // as unchanged, and does not overwrite the stored one.
    if (stamp != 0 && stamp == record->folderStamp) return true;
    if (stamp != 0) record->folderStamp = stamp;
    RaiseGeneration();
    // Without a survey, -1 makes AssetRecordFromConfig compute the size again.
    record->sizeOnDisk = surveyed ? SizeOnDiskOf(*record, survey) : -1;

    // An asset that is not on disk has no configuration to read, so its dependencies are emptied.
    if (!record->IsLocal()) {
        gPymDependencyTable.SetDependencies(record->kuid, KUIDList());
        return true;
    }
    if (record->IsOpenForEdit() && record->IsCommitted()) return false;
    SoupHandle config;
    // The KUID is not read again, so the record keeps the one it is indexed under.
    if (!LoadRecordConfig(*record, config) || !AssetRecordFromConfig(config, *record, false)) return false;
    UpdateRecordDerivedState(*record, true, config, surveyed ? &survey : nullptr);
    return true;
}

void UpdateRecordDerivedState(PymAssetRecord& record, bool full) {
    UpdateRecordDerivedState(record, full, SoupHandle(), nullptr);
}

void UpdateRecordDerivedState(PymAssetRecord& record, bool full, const SoupHandle& knownConfig,
                              const PymFolderSurvey* knownSurvey) {
    PymAssetIndex& index = gPymAssetIndex;
    if (full) {
        // Comes before GetRecordConfig, which could otherwise hand back the configuration from
        // before the change.
        index.ForgetRecordConfig(&record);
        const SoupHandle config = knownConfig.IsNull() ? index.GetRecordConfig(&record) : knownConfig;
        // Old links go first, so that those the configuration no longer names do not remain beside
        // the new ones.
        UnlinkObsoletes(index, record.kuid);
        RegisterObsoletes(index, record, config);

        // Without a local folder the time is 0, and an install time taken from it stays 0; such a
        // record counts as new again at its next full update.
        record.modifyTime = record.localFolder.IsEmpty() ? 0 : Qub::Time::TimeStamp();
        bool isNew = false;
        if (!(record.flagsB & kRecordBuiltin) && record.installTime == 0) {
            record.installTime = record.modifyTime;
            isNew = true;
        }

        KUIDList dependencies;
        CollectPackageItemDependencies(record.kuid, config, dependencies);
        gPymDependencyTable.SetDependencies(record.kuid, dependencies);

        // Still the flag from before this update, since the survey's answer is stored further
        // down; it tells whether the record had scripts until now.
        if (record.hasScripts) ClearCompiledLibraryCache();
        Qub::PString subst;
        std::string folder;
        if (CommittedFolder(record, subst, folder)) {
            ResultsLog validation;
            // With a survey at hand, validation is given the configuration name already found.
            const bool valid = knownSurvey ? PymValidateAssetFolder(subst, folder, knownSurvey->validatedConfig, validation)
                                           : PymValidateAssetFolder(subst, folder, validation);
            // Both bits are cleared before they are set, so an earlier verdict does not outlast
            // the new one. A valid folder can still carry the warnings bit.
            record.flagsB = uint8_t(record.flagsB & ~(kRecordFaulty | kRecordWarnings));
            if (!valid) record.flagsB |= kRecordFaulty;
            if (validation.WarningCount() > 0) record.flagsB |= kRecordWarnings;
            PymFolderSurvey survey;
            if (knownSurvey) {
                survey = *knownSurvey;
            } else {
                KestroResourceDatabase* database = OpenSubstDatabase(subst);
                SurveyFolderTree(subst, folder, survey);
                ReleaseSubstDatabase(database);
            }
            if (!isNew && survey.hasScripts)
                MakeFolder(Qub::PString(), Qub::Path::Join(GetRootFolder(), "cache/libraries"));
            record.hasScripts = survey.hasScripts ? 1 : 0;
            record.BuildSearchKeywords();
            record.folderStamp = int32_t(survey.stamp);
        } else {
            record.hasScripts = 0;
            record.BuildSearchKeywords();
            record.folderStamp = record.ComputeFolderStamp();
        }
        MarkIndexChanged(kIndexChangedRecords);
    }
    // Only the known bits are dropped; the value bits may stay, as CachedDependencyTest does not
    // read them until it has set them anew.
    if (record.flagsB & (kRecordMissingDepsKnown | kRecordFaultyDepsKnown))
        record.flagsB &= uint8_t(~(kRecordMissingDepsKnown | kRecordFaultyDepsKnown));
    index.RefreshDependents(record.kuid);
}

namespace {

// What one dependency tells a cached dependency test: an answer of its own,
// or the record whose own test decides.
struct DependencyStep {
    // Counts only while walk is null.
    bool answer = false;
    PymAssetRecord* walk = nullptr;
};

// Holds all that differs between the two tests, so that one walk serves both.
struct DependencyTest {
    uint8_t known;  // the flagsB bit that says value is computed
    uint8_t value;  // the flagsB bit of the answer
    DependencyStep (*step)(const KUID& dependency);
};

// A faulty dependency that is committed decides; else the dependency's own test.
DependencyStep FaultyStep(const KUID& dependency) {
    PymAssetRecord* record = gPymAssetIndex.FindRecord(PymResolveKUID(dependency));
    // An unknown dependency is no fault here, while MissingStep answers yes for it.
    if (!record) return {};
    // A dependency that is faulty but not committed does not decide; its own dependencies are
    // still asked.
    if ((record->flagsB & kRecordFaulty) && record->IsCommitted()) return {true};
    return {false, record};
}

// An unknown dependency, or one not on disk, is missing; else the dependency's own test.
DependencyStep MissingStep(const KUID& dependency) {
    PymAssetRecord* record = gPymAssetIndex.FindRecord(PymResolveKUID(dependency));
    if (!record || !record->IsLocal()) return {true};
    return {false, record};
}

constexpr DependencyTest kFaultyTest{kRecordFaultyDepsKnown, kRecordFaultyDeps, FaultyStep};
constexpr DependencyTest kMissingTest{kRecordMissingDepsKnown, kRecordMissingDeps, MissingStep};

// The cached test of a record, by a walk with a stack of its own: a chain of
// dependencies may be far longer than the call stack allows. A record counts
// as known (false) from the moment it is entered, so cycles end.
bool CachedDependencyTest(PymAssetRecord& start, const DependencyTest& test) {
    if (start.flagsB & test.known) return (start.flagsB & test.value) != 0;
    struct Frame {
        PymAssetRecord* record;
        std::vector<KUID> dependencies;
        // Where the record's list is taken up again after a dependency has been walked.
        size_t next = 0;
    };
    std::vector<Frame> stack;
    const auto enter = [&](PymAssetRecord& record) {
        record.flagsB = uint8_t((record.flagsB | test.known) & ~test.value);
        Frame frame{&record, {}};
        // A record that is not on disk gets an empty list, so its walk ends with no.
        if (record.IsLocal()) {
            KUIDList dependencies;
            gPymDependencyTable.CollectDependencies(record.kuid, dependencies);
            frame.dependencies.reserve(dependencies.Count());
            for (const KUID& dependency : dependencies) frame.dependencies.push_back(dependency);
        }
        stack.push_back(std::move(frame));
    };
    enter(start);
    bool answer = false;  // of the frame that ended last
    bool returned = false;
    // Each round works on the top frame until it ends or must descend. If A depends on B and B on
    // a faulty, committed C, the faulty test enters A, then B, and C answers yes at once without
    // being entered. B stores yes and is popped, and the next round passes that yes to A.
    while (!stack.empty()) {
        Frame& top = stack.back();
        // A yes from the dependency just walked settles this record too, and the rest of its list
        // is skipped.
        bool yes = returned && answer;
        returned = false;
        PymAssetRecord* descend = nullptr;
        while (!yes && !descend && top.next < top.dependencies.size()) {
            const DependencyStep step = test.step(top.dependencies[top.next++]);
            if (!step.walk)
                yes = step.answer;
            else if (step.walk->flagsB & test.known)
                yes = (step.walk->flagsB & test.value) != 0;
            else
                descend = step.walk;
        }
        if (descend) {
            // Pushing may move the frames in memory, so top must not be used after this; the next
            // round fetches it again.
            enter(*descend);
            continue;
        }
        if (yes) top.record->flagsB |= test.value;
        // Marked for a no as well, because entering the record has already changed its bits.
        MarkIndexChanged(kIndexChangedDependencies);
        answer = yes;
        returned = true;
        stack.pop_back();
    }
    return answer;
}

}  // namespace

bool KuidHasFaultyDependencies(const KUID& kuid) {
    PymAssetRecord* record = gPymAssetIndex.FindRecord(kuid);
    if (!record) return false;
    // The asset's own fault counts here as well, by the same condition as in FaultyStep.
    if ((record->flagsB & kRecordFaulty) && record->IsCommitted()) return true;
    return RecordHasFaultyDependencies(*record);
}

bool KuidHasMissingDependencies(const KUID& kuid, bool countAbsent) {
    PymAssetRecord* record = gPymAssetIndex.FindRecord(kuid);
    if (!record) return countAbsent;
    // With countAbsent unset, an asset that is not on disk is still put to the test; with nothing
    // cached the walk finds no dependencies and answers no. With it set, such an asset counts as
    // missing.
    if (!countAbsent || record->IsLocal()) return RecordHasMissingDependencies(*record);
    return true;
}

bool RecordHasFaultyDependencies(PymAssetRecord& record) { return CachedDependencyTest(record, kFaultyTest); }

bool RecordHasMissingDependencies(PymAssetRecord& record) { return CachedDependencyTest(record, kMissingTest); }

