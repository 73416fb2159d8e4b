// One entry of the asset index: an asset's identity, names, category lists,
// the places its content lives, its status bits and times.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "assetdb/record_text.h"
#include "base/kuid.h"
#include "engine/pstring.h"
#include "engine/qstring.h"

// flagsA: status bits.
enum : uint8_t {
    kRecordFavourite = 0x01,       // "favorite"
    kRecordEnabled = 0x02,         // "locally-enabled"
    kRecordFlagA2 = 0x04,          // carried through the file; nothing sets it
    kRecordFromTintory = 0x08,     // a reskin made by the repaint tool
    kRecordInArchive = 0x10,       // cached archive answer
    kRecordInArchiveKnown = 0x20,  // kRecordInArchive is valid
    kRecordFetchery = 0x40,        // listed by the online download service
    kRecordBuiltinScan = 0x80,     // found scanning a built-in subst
};

// flagsB: status bits.
enum : uint8_t {
    kRecordBuiltin = 0x01,
    kRecordMissingDeps = 0x02,
    kRecordMissingDepsKnown = 0x04,
    kRecordFaulty = 0x08,
    kRecordWarnings = 0x10,
    kRecordFaultyDeps = 0x20,
    kRecordFaultyDepsKnown = 0x40,
    kRecordObsolete = 0x80,  // valid while obsoleteStamp is the index generation
};

// flagsC: dependency and permission bits.
enum : uint8_t {
    kRecordHasDependencies = 0x01,
    kRecordHasDependants = 0x02,
    kRecordPermitCommit = 0x04,
    kRecordPermitEdit = 0x08,
    kRecordPermitListing = 0x10,
};

constexpr uint8_t kNewRecordFlagsA = kRecordEnabled | kRecordInArchiveKnown;
constexpr uint8_t kNewRecordFlagsC = kRecordPermitCommit | kRecordPermitEdit | kRecordPermitListing;

// Folder fields are relative to the installation root, without a trailing
// separator. A copy duplicates every field but takes a new identity (Serial).
// The index holds its records through shared pointers, so that an asset
// handle keeps its record alive after the index has let it go. A display
// name changed on an indexed record is followed by BuildSearchKeywords, and
// an editing folder is given through SetEditingFolder, so that the index
// finds the record by them.
class PymAssetRecord : public std::enable_shared_from_this<PymAssetRecord> {
public:
    PymAssetRecord();
    PymAssetRecord(const PymAssetRecord& other);
    PymAssetRecord& operator=(const PymAssetRecord& other);

    KUID kuid;
    PymRecordText categoryClass;
    PymRecordText categoryRegion;
    PymRecordText categoryEra;
    int32_t sizeOnDisk = -1;  // -1: not computed yet
    int32_t folderStamp = 0;  // 0: not computed
    float build = 0;
    PymRecordText editingFolder;
    PymRecordText substPath;
    Qub::PString substName;
    PymRecordText localFolder;
    KUID mapKuid;
    uint8_t flagsA = kNewRecordFlagsA;
    uint8_t flagsB = 0;
    int32_t obsoleteStamp = 0;  // generation at which kRecordObsolete was computed
    uint8_t flagsC = kNewRecordFlagsC;
    uint8_t hasScripts = 0;
    uint8_t localRating = 255;  // 255: no rating
    uint64_t installTime = 0;
    uint64_t modifyTime = 0;
    PymRecordText description;
    PymRecordText keywords;
    PymRecordText name;
    PymRecordText localisedName;
    PymRecordText searchKeywords;  // derived, never stored

    // A number no other record of this process has had; keys caches that
    // must not confuse a new record with a freed one at the same address.
    uint64_t Serial() const { return serial_; }

    // localisedName when it is not empty, else name.
    const PymRecordText& DisplayName() const { return localisedName.IsEmpty() ? name : localisedName; }
    bool IsLocal() const { return !substPath.IsEmpty() || !editingFolder.IsEmpty() || !localFolder.IsEmpty(); }
    bool IsCommitted() const { return !substPath.IsEmpty() || !localFolder.IsEmpty(); }
    bool IsOpenForEdit() const { return !editingFolder.IsEmpty(); }
    bool IsLocallyModified() const { return !localFolder.IsEmpty(); }

    // Stores the absolute path relative to the root; false (record unchanged)
    // for an empty path or one outside the root.
    bool SetLocalFolder(const std::string& absolutePath);
    // As SetLocalFolder for the editing folder; also stamps modifyTime and
    // installTime when they are 0.
    bool SetEditingFolder(const std::string& absolutePath);
    void ClearLocalFolder();
    void ClearEditingFolder();
    void ClearSubstLocation();
    void GetSubstLocation(Qub::PString& subst, std::string& path) const;
    // The subst is always empty; the path is root + folder, or empty.
    void GetLocalFolderPath(Qub::PString& subst, std::string& path) const;
    void GetEditingFolderPath(Qub::PString& subst, std::string& path) const;
    // Commit: a local folder "local\x" becomes subst "local", path "x".
    void MoveLocalFolderToSubst();

    int32_t ComputeSizeOnDisk() const;
    int32_t ComputeFolderStamp() const;

    // searchKeywords from the keywords, the display name's words and the
    // categories; an indexed record takes its new place in the display order
    // at the next sort.
    void BuildSearchKeywords();
    // The search keywords of those texts into out (emptied first).
    static void ComposeSearchKeywords(std::string_view keywords, std::string_view displayName,
                                      std::string_view categoryClass, std::string& out);
    // Points the texts gathered for this record's fields into one block the record keeps.
    void AdoptTexts(PymRecordTextBlock& texts) { textBlock_ = texts.Finish(); }

    // Cached in kRecordObsolete for the current index generation.
    bool IsObsolete();
    bool IsLatestVersion() const;
    // Cached in kRecordInArchive / kRecordInArchiveKnown.
    bool IsInArchive();

    // Folds incoming into existing (same KUID, folder fields that agree or
    // are empty on one side); false and nothing changed otherwise.
    static bool Merge(PymAssetRecord& existing, const PymAssetRecord& incoming);

private:
    friend class PymAssetIndex;
    friend class PymDisplayOrder;

    // Where the index keeps the record; never copied.
    struct IndexPlace {
        uint64_t listSeq = 0;     // its key in the record list
        uint64_t appendSeq = 0;   // its key in the display order while unsorted
        uint32_t nameOffset = 0;  // the folded name it is sorted under, in the display order's text
        uint32_t nameLength = 0;
        uint8_t display = 0;      // its state in the display order; 0: not indexed
    };

    // Every text field a copy of the other's, in one block.
    void CopyTextsFrom(const PymAssetRecord& other);

    IndexPlace place_;
    uint64_t serial_;
    std::unique_ptr<char[]> textBlock_;  // texts of the fields that have not been set since
};

// Total size of the files below the folder (inside the subst when one is named).
int64_t FolderTreeSize(const Qub::PString& subst, const std::string& folder);
// True when any file below the folder has the extension "gs" or "gse".
bool FolderHasScripts(const Qub::PString& subst, const std::string& folder);
