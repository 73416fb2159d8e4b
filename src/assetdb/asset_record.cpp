/*
 * Implements the record's folder fields, its derived values and its copying and merging. Absolute
 * paths are cut down to the installation root when stored and joined to it again before a folder
 * is walked. Where both exist, the local folder counts before the subst folder for size and stamp.
 * An indexed record tells gPymAssetIndex when its name or editing folder changes, while the
 * obsolete and archive answers are cached in flag bits with a marker for their validity. Texts of
 * a copied record live in one block that the record owns, so they are copied separately from the
 * plain fields.
 */
#include "assetdb/asset_record.h"

#include <atomic>
#include <iterator>
#include <limits>
#include <string_view>
#include <vector>

#include "assetdb/archive_sets.h"
#include "assetdb/asset_index.h"
#include "assetdb/category_lists.h"
#include "base/file_utils.h"
#include "engine/file.h"
#include "engine/file_find.h"
#include "engine/file_path.h"
#include "engine/qtime.h"

namespace {

// Atomic, so records made on several threads at once still get different numbers. Counting starts
// at 1, so no record has serial 0.
std::atomic<uint64_t> gNextSerial{1};

// Merges one field: equal or one side empty gives the non-empty one.
template <typename T>
bool MergeField(const T& a, const T& b, T& out) {
    // Two empty fields are equal and end here with an empty result.
    if (a == b || b.IsEmpty()) {
        out = a;
        return true;
    }
    if (a.IsEmpty()) {
        out = b;
        return true;
    }
    // Both are set and differ. The result is left unwritten, and the caller gives up the merge.
    return false;
}

// Folder fields compare without regard to the separator: files written on
// Windows store backslashes, folders made here '/'.
bool SameFolder(std::string_view a, std::string_view b) {
    // Both separators are one character long, so different lengths cannot match. "local\a" equals
    // "local/a", but letter case counts.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] == '\\' ? '/' : a[i];
        char y = b[i] == '\\' ? '/' : b[i];
        if (x != y) return false;
    }
    return true;
}

bool MergeFolder(const PymRecordText& a, const PymRecordText& b, PymRecordText& out) {
    // When only the separators differ, the first spelling is kept. In Merge that is the existing
    // record's, so its text does not change.
    if (SameFolder(a, b) || b.IsEmpty()) {
        out = a;
        return true;
    }
    if (a.IsEmpty()) {
        out = b;
        return true;
    }
    return false;
}

// The path below the root, without separators at either end; false for a
// path that is empty or not below the root.
bool RelativeToRoot(const std::string& absolutePath, Qub::String& out) {
    if (absolutePath.empty()) return false;
    std::string relative;
    if (!Qub::Path::MakeRelativeTo(Qub::Path::Normalize(absolutePath), Qub::Path::Normalize(GetRootFolder()), relative))
        return false;
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    // The root itself is refused: stored as an asset's folder, it would make the whole
    // installation that asset's content.
    if (relative.empty() || relative == ".") return false;
    out = Qub::String(std::move(relative));
    return true;
}

std::string BelowRoot(const PymRecordText& relative) {
    // An empty field must stay an empty path; joined to the root it would name the whole
    // installation.
    return relative.IsEmpty() ? std::string() : Qub::Path::Join(GetRootFolder(), Qub::ToSystemSeparators(relative.Std()));
}

// Where the directory search finds (subst, folder): the subst's mapping when
// it has one, else the installation's folder of that name.
bool SearchFolder(const Qub::PString& subst, const std::string& folder, std::string& real) {
    if (subst.IsEmpty()) {
        real = Qub::ToSystemSeparators(folder);
        return true;
    }
    const std::string name(subst.View());
    // A mapped subst is final: when the path cannot be found through the mapping, the
    // installation's folder is not tried instead.
    if (Qub::File::IsSubst(name)) return Qub::File::SubstPath(name, folder, real);
    return ResolveSubstPath(subst, folder, real);
}

// A folder that cannot be opened counts as 0 bytes. The sum is kept in 64 bits, since a tree may
// exceed what the record's 32-bit size can hold; ComputeSizeOnDisk does the limiting.
int64_t TreeSize(const std::string& folder) {
    Qub::File::Find find;
    if (!find.Open(Qub::Path::Join(folder, "*"))) return 0;
    int64_t total = 0;
    while (const Qub::File::Find::Entry* entry = find.Next())
        total += entry->IsFolder() ? TreeSize(entry->path) : int64_t(entry->size);
    return total;
}

bool TreeHasScripts(const std::string& folder) {
    Qub::File::Find find;
    if (!find.Open(Qub::Path::Join(folder, "*"))) return false;
    // The walk goes into subfolders as it meets them and stops at the first script found.
    while (const Qub::File::Find::Entry* entry = find.Next()) {
        if (entry->IsFolder() ? TreeHasScripts(entry->path)
                              : (Qub::Path::IsExt(entry->name, "gs") || Qub::Path::IsExt(entry->name, "gse")))
            return true;
    }
    return false;
}

}  // namespace

// A subst or folder that cannot be resolved gives 0, the same as an empty folder.
int64_t FolderTreeSize(const Qub::PString& subst, const std::string& folder) {
    std::string real;
    return SearchFolder(subst, folder, real) ? TreeSize(real) : 0;
}

bool FolderHasScripts(const Qub::PString& subst, const std::string& folder) {
    std::string real;
    return SearchFolder(subst, folder, real) && TreeHasScripts(real);
}

PymAssetRecord::PymAssetRecord() : serial_(gNextSerial.fetch_add(1)) {}

// The base is default-constructed, so the copy shares no ownership with the other record, and
// place_ keeps its defaults, so the copy counts as not indexed. The texts are left to
// CopyTextsFrom, because they need a block of their own.
PymAssetRecord::PymAssetRecord(const PymAssetRecord& other)
    : std::enable_shared_from_this<PymAssetRecord>(),
      kuid(other.kuid),
      sizeOnDisk(other.sizeOnDisk),
      folderStamp(other.folderStamp),
      build(other.build),
      substName(other.substName),
      mapKuid(other.mapKuid),
      flagsA(other.flagsA),
      flagsB(other.flagsB),
      obsoleteStamp(other.obsoleteStamp),
      flagsC(other.flagsC),
      hasScripts(other.hasScripts),
      localRating(other.localRating),
      installTime(other.installTime),
      modifyTime(other.modifyTime),
      serial_(gNextSerial.fetch_add(1)) {
    CopyTextsFrom(other);
}

// The serial is not assigned: this stays the same record with new contents, and so do its place in
// the index and any handles that hold it.
PymAssetRecord& PymAssetRecord::operator=(const PymAssetRecord& other) {
    if (this == &other) return *this;
    kuid = other.kuid;
    sizeOnDisk = other.sizeOnDisk;
    folderStamp = other.folderStamp;
    build = other.build;
    substName = other.substName;
    mapKuid = other.mapKuid;
    flagsA = other.flagsA;
    flagsB = other.flagsB;
    obsoleteStamp = other.obsoleteStamp;
    flagsC = other.flagsC;
    hasScripts = other.hasScripts;
    localRating = other.localRating;
    installTime = other.installTime;
    modifyTime = other.modifyTime;
    CopyTextsFrom(other);
    // The record keeps its own place in the index, under its new name and folder.
    if (place_.display != 0) {
        gPymAssetIndex.NoteRenamed(*this);
        gPymAssetIndex.NoteEditingFolder(*this);
    }
    return *this;
}

void PymAssetRecord::CopyTextsFrom(const PymAssetRecord& other) {
    // Every PymRecordText field has to be in this table. A field left out would be missing from a
    // copy, and in an assigned record it could still point into the old text block, which is freed
    // when the new one is stored.
    static constexpr PymRecordText PymAssetRecord::*kTexts[] = {
        &PymAssetRecord::categoryClass, &PymAssetRecord::categoryRegion, &PymAssetRecord::categoryEra,
        &PymAssetRecord::editingFolder, &PymAssetRecord::substPath,      &PymAssetRecord::localFolder,
        &PymAssetRecord::description,   &PymAssetRecord::keywords,       &PymAssetRecord::name,
        &PymAssetRecord::localisedName, &PymAssetRecord::searchKeywords};
    // Kept per thread so that copying many records reuses the gathering space; Finish hands over
    // the block for this record.
    thread_local PymRecordTextBlock texts;
    for (PymRecordText PymAssetRecord::*text : kTexts) texts.Add(this->*text, (other.*text).View());
    textBlock_ = texts.Finish();
}

bool PymAssetRecord::SetLocalFolder(const std::string& absolutePath) {
    Qub::String relative;
    if (!RelativeToRoot(absolutePath, relative)) return false;
    localFolder = relative;
    // The stamp described the previous folder; 0 marks it as not computed.
    folderStamp = 0;
    return true;
}

bool PymAssetRecord::SetEditingFolder(const std::string& absolutePath) {
    Qub::String relative;
    if (!RelativeToRoot(absolutePath, relative)) return false;
    editingFolder = relative;
    // The index looks records up by editing folder, so it is told after the field holds the new
    // value.
    gPymAssetIndex.NoteEditingFolder(*this);
    const uint64_t now = Qub::Time::TimeStamp();
    // Only missing times are filled in, so opening an older asset for edit keeps its dates, while
    // a new asset gets the same time for both.
    if (modifyTime == 0) modifyTime = now;
    if (installTime == 0) installTime = now;
    return true;
}

void PymAssetRecord::ClearLocalFolder() {
    localFolder = Qub::String();
    folderStamp = 0;
}

void PymAssetRecord::ClearEditingFolder() { editingFolder = Qub::String(); }

void PymAssetRecord::ClearSubstLocation() {
    substName = Qub::PString();
    substPath = Qub::String();
    // With a local folder present the stamp belongs to that one, as in ComputeFolderStamp, and
    // stays valid without the subst.
    if (localFolder.IsEmpty()) folderStamp = 0;
    // Both built-in marks go with the subst location, so the record no longer counts as built-in
    // content.
    flagsB &= uint8_t(~kRecordBuiltin);
    flagsA &= uint8_t(~kRecordBuiltinScan);
}

void PymAssetRecord::GetSubstLocation(Qub::PString& subst, std::string& path) const {
    subst = substName;
    path = substPath.Std();
}

void PymAssetRecord::GetLocalFolderPath(Qub::PString& subst, std::string& path) const {
    subst = Qub::PString();
    path = BelowRoot(localFolder);
}

void PymAssetRecord::GetEditingFolderPath(Qub::PString& subst, std::string& path) const {
    subst = Qub::PString();
    path = BelowRoot(editingFolder);
}

int32_t PymAssetRecord::ComputeSizeOnDisk() const {
    // A local folder decides the size even for a built-in asset. Without one, built-in content
    // counts as 0, and an asset that has just an editing folder gives -1.
    int64_t size;
    if (!localFolder.IsEmpty())
        size = FolderTreeSize(Qub::PString(), BelowRoot(localFolder));
    else if (flagsB & kRecordBuiltin)
        return 0;
    else if (substPath.IsEmpty())
        return -1;
    else
        size = FolderTreeSize(substName, substPath.Std());
    // -1 means "not computed"; a tree beyond 2 GiB is stored as the largest size.
    return size > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(size);
}

// The local folder is hashed before the subst folder is considered. A record with neither gets 1
// rather than 0, because 0 would read as not computed.
int32_t PymAssetRecord::ComputeFolderStamp() const {
    if (!localFolder.IsEmpty()) return int32_t(FolderTreeHash(Qub::PString(), BelowRoot(localFolder)));
    if (!substPath.IsEmpty()) return int32_t(FolderTreeHash(substName, substPath.Std()));
    return 1;
}

bool PymAssetRecord::IsInArchive() {
    if (!(flagsA & kRecordInArchiveKnown)) {
        // The old answer is cleared and the new one stored together with the known bit. A new
        // record starts at 0x22, known and not in an archive, so no lookup is made until something
        // clears the known bit, as Merge does.
        flagsA = uint8_t((flagsA & ~kRecordInArchive) | (IsKuidInArchive(*this) ? kRecordInArchive : 0) |
                         kRecordInArchiveKnown);
    }
    return (flagsA & kRecordInArchive) != 0;
}

void PymAssetRecord::MoveLocalFolderToSubst() {
    // The cut below drops six characters, the length of "local/", so seven is the shortest field
    // that leaves a path: "local/hash-01/a" becomes "hash-01/a". The field must therefore begin
    // with "local" and a separator. A record that already has a subst path keeps both places.
    if (!substPath.IsEmpty() || localFolder.Length() < 7) return;
    substPath = Qub::String(localFolder.Std().substr(6));
    substName = Qub::PString("local");
    localFolder = Qub::String();
}

namespace {

// Calls visit(item) for every non-empty item of the list part of text (up
// to its first '|'), in order.
template <typename Visit>
void ForEachListItem(std::string_view text, Visit visit) {
    // For "a;;b|c" the visits are "a" and "b": the empty item is skipped and what follows the '|'
    // is not part of the list.
    text = text.substr(0, text.find('|'));
    while (!text.empty()) {
        const size_t end = text.find(';');
        const std::string_view item = text.substr(0, end);
        if (!item.empty()) visit(item);
        // The last item has no ';' after it. Going on would add 1 to npos, which wraps to 0,
        // removes nothing and repeats the item for ever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

// The keywords merged with the display name's words and the category words,
// as PymMergeLists would merge them one list after another, in one pass: the
// items already held are kept aside rather than searched for in the text.
void PymAssetRecord::ComposeSearchKeywords(std::string_view keywords, std::string_view displayName,
                                           std::string_view categoryClass, std::string& out) {
    // The text in out must not be the storage behind the keywords or the display name, because it
    // is overwritten while views into them are still in use.
    struct CategoryWord {
        std::string_view pattern;
        std::string_view word;
    };
    static constexpr CategoryWord kCategoryWords[] = {
        {"ACTV", "interactive"}, {"LOCO", "locomotive"}, {"TEND", "tender"}, {"ROLL", "rollingstock"}};
    // Scratch kept per thread: building costs no allocation once warm.
    thread_local std::string words;
    thread_local std::vector<std::string_view> held;
    PymSplitWords(displayName, words);
    out.assign(keywords);
    // A merge checks an item against the result's list part only; once the
    // keywords hold a '|', what is appended lies past it and is never matched.
    const bool appendedAreHeld = keywords.find('|') == std::string_view::npos;
    // The views left from the previous call point to texts that may be gone, so they are dropped
    // before anything is compared.
    held.clear();
    ForEachListItem(keywords, [&](std::string_view item) { held.push_back(item); });
    // Items are compared whole and by exact letters. With keywords "red;steam" and the words
    // "steam" and "engine", only "engine" is appended.
    const auto merge = [&](std::string_view item) {
        for (std::string_view h : held)
            if (h == item) return;
        PymAppendListItem(out, item);
        if (appendedAreHeld) held.push_back(item);
    };
    ForEachListItem(words, merge);
    // Each pattern is one item, so it matches when the class list holds it.
    bool matched[std::size(kCategoryWords)] = {};
    // Matches are collected first and merged afterwards, so a class that is listed twice adds its
    // word once.
    ForEachListItem(categoryClass, [&](std::string_view item) {
        for (size_t i = 0; i < std::size(kCategoryWords); ++i)
            if (item == kCategoryWords[i].pattern) matched[i] = true;
    });
    // The words follow the order of the table, not of the class list: "LOCO;ACTV" adds
    // "interactive" before "locomotive".
    for (size_t i = 0; i < std::size(kCategoryWords); ++i)
        if (matched[i]) merge(kCategoryWords[i].word);
}

void PymAssetRecord::BuildSearchKeywords() {
    thread_local std::string out;
    ComposeSearchKeywords(keywords.View(), DisplayName().View(), categoryClass.View(), out);
    searchKeywords = out;
    // The index sorts by display name, so this call also reports a name that was changed
    // beforehand. A record outside the index has display 0 and nothing to report.
    if (place_.display != 0) gPymAssetIndex.NoteRenamed(*this);
}

bool PymAssetRecord::IsObsolete() {
    // The generation is read before the KUID is resolved. If it moves on in the meantime, the
    // answer is stored under the older number and worked out again at the next call.
    const int32_t generation = ObsoleteGeneration();
    if (obsoleteStamp == generation) return (flagsB & kRecordObsolete) != 0;
    // An asset is obsolete when its KUID resolves to a different one.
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
    // No obsoleting KUID, or the asset's own, both mean that nothing newer replaces it. Unlike
    // IsObsolete, this asks the index at each call.
    return by.IsNull() || by == kuid;
}

bool PymAssetRecord::Merge(PymAssetRecord& existing, const PymAssetRecord& incoming) {
    if (existing.kuid != incoming.kuid) return false;
    // The merged values are gathered in locals first, so a conflict in a later field returns
    // before the existing record has been touched.
    PymRecordText editing, subst, local;
    Qub::PString substName;
    if (!MergeFolder(existing.editingFolder, incoming.editingFolder, editing) ||
        !MergeFolder(existing.localFolder, incoming.localFolder, local) ||
        !MergeFolder(existing.substPath, incoming.substPath, subst) ||
        !MergeField(existing.substName, incoming.substName, substName))
        return false;
    // The index is told only about a real change. An editing folder that differs in separators
    // alone keeps its text and does not get here.
    if (existing.editingFolder != editing) {
        existing.editingFolder = editing;
        gPymAssetIndex.NoteEditingFolder(existing);
    }
    existing.localFolder = local;
    existing.substPath = subst;
    existing.substName = substName;
    // Only the listing and built-in marks are taken over; the incoming favourite and enabled bits
    // are ignored. Existing flags 0x22 and incoming 0x42 give 0x62.
    existing.flagsA |= incoming.flagsA & (kRecordFetchery | kRecordBuiltinScan);
    existing.flagsB |= incoming.flagsB & kRecordBuiltin;
    // The cached archive answer is declared unknown, so the next IsInArchive looks it up again;
    // 0x62 becomes 0x42.
    existing.flagsA &= uint8_t(~kRecordInArchiveKnown);
    return true;
}
