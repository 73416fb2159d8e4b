/*
 * Checks, reads, changes and writes asset packages held as a tag tree, and turns their items into
 * configurations and back. The tables are derived data: CdpArchiveBuilder gathers them from the
 * items in entry order, and both a single add and a rebuild run through it, so their rules stand
 * in one place. Handles share the tree they point to, so a change through an item's handle shows
 * in the package that holds it. A new configuration replaces the item's tags except its
 * compression, so files have to be set after it.
 */
#include "assetdb/cdp_package.h"

#include <charconv>

#include "base/file_utils.h"
#include "config/soup_file.h"

namespace {

// The tag names of packages, interned once.
struct PackageTags {
    Qub::PString assets{"assets"};
    Qub::PString contentsTable{"contents-table"};
    Qub::PString kuidTable{"kuid-table"};
    Qub::PString obsoleteTable{"obsolete-table"};
    Qub::PString kind{"kind"};
    Qub::PString packageVersion{"package-version"};
    Qub::PString kuid{"kuid"};
    Qub::PString files{"files"};
    Qub::PString compression{"compression"};
    Qub::PString fcid{"fcid"};
    Qub::PString folderIcon{"folder-icon"};
    Qub::PString cache{".cache"};
    Qub::PString engine{"engine"};
    Qub::PString interior{"interior"};
    Qub::PString obsoletesKuid{"obsoletes-kuid"};
    Qub::PString lzss{"LZSS"};
    // Tags whose KUID value an item depends on, in the order they are collected.
    Qub::PString dependencyTags[11] = {"alias",   "bridgetrack", "bogey",    "preview-mesh-kuid",
                                       "map-kuid", "product-category", "bogey-1", "bogey-1-r",
                                       "interior", "enginespec",  "enginesound"};
};

// Built on the first call, not at program start, so the strings do not depend on the order in
// which static objects of different source files are set up.
const PackageTags& Tags() {
    static const PackageTags tags;
    return tags;
}

// The cab interior of a traincar with an engine that names none.
constexpr KUID kDefaultInterior(-10, 172, 127);

// Sets name to the table of the list's KUIDs ("0", "1", ...), at the end.
void SetTable(SoupHandle& package, const Qub::PString& name, const KUIDList& list) {
    SoupHandle table;
    KUIDListToSoup(table, list);
    package.SetContainer(name, table);
}

// Replaces target's children by copies of source's with bytes of their own.
// A configuration made from an item of a loaded package views that file's
// bytes; stored back into the file as they are, they would keep the file
// alive from inside itself.
void ReplaceWithOwnedCopy(ZRCChunk* target, ZRCChunk* source, int depth) {
    while (target->GetChildCount() > 0) target->RemoveChild(target->GetChildAt(0).Get());
    // The target is emptied first, so source must be a different chunk. A null source leaves it
    // empty, and a container nested deeper than kMaxSoupDepth is created but gets no children.
    if (!source || depth > kMaxSoupDepth) return;
    uint32_t count = source->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        Qub::PString name;
        ZRCChunk::Ref child = source->GetChildAt(i, &name);
        ZRCChunk::Ref copy;
        if (child->GetType() == kZRCContainer) {
            copy = target->CreateChunk(kZRCContainer, nullptr);
            ReplaceWithOwnedCopy(copy.Get(), child.Get(), depth + 1);
        } else {
            RefMP<ZRCRawDataCore> bytes = ZRCRawDataCore::CreateCopy(child->GetDataSize(), child->GetData());
            copy = target->CreateChunk(child->GetType(), bytes.Get());
        }
        target->AddChild(name, copy.Get());
    }
}

// Adds up the checksums of the leaves depth first, a subfolder entering as the sum of its own
// files. An empty tree gives zero, and so does a folder below the depth limit.
PackageChecksum TreeChecksum(ZRCChunk* tree, int depth) {
    PackageChecksum sum = PackageChecksumZero();
    if (depth > kMaxSoupDepth) return sum;
    uint32_t count = tree->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        ZRCChunk::Ref child = tree->GetChildAt(i);
        PackageChecksum part = child->GetType() == kZRCContainer
                                   ? TreeChecksum(child.Get(), depth + 1)
                                   : PackageDataChecksum(child->GetData(), child->GetDataSize());
        sum = PackageChecksumAdd(sum, part);
    }
    return sum;
}

}  // namespace

// The first check that fails gives the text, so a file of another kind is not reported as damaged.
// After a failure the caller holds an empty package and cannot go on with a half-accepted one.
Qub::PString CheckCdpArchive(SoupHandle& package) {
    const PackageTags& t = Tags();
    Qub::PString error;
    if (!package.GetString(t.kind).EqualsIgnoreCase("archive")) {
        error = "Content could not be read, as the file is not a valid CDP";
    } else if (package.GetContainer(t.contentsTable).GetTagCount() != package.GetContainer(t.assets).GetTagCount()) {
        // Reached when the numbers of entries differ, for example two contents entries for one
        // item. Two missing tables count 0 and 0 and pass.
        error = "Content could not be read, as the CDP file is damaged";
    } else if (package.GetInt(t.packageVersion, 0) != 1) {
        // Given for each version other than 1, and for a missing tag, which reads as 0.
        error = "This content requires a newer Kestro version";
    }
    if (!error.IsEmpty()) package.Clear();
    return error;
}

Qub::PString ReadCdpArchive(const std::string& path, const Qub::PString& subst, SoupHandle& package) {
    package.Clear();
    // A file that does not load leaves the package null, which the kind check refuses.
    LoadSoupFile(path, subst, package, "");
    return CheckCdpArchive(package);
}

uint32_t CountCdpArchiveAssets(const SoupHandle& package) {
    return package.GetContainer(Tags().assets).GetTagCount();
}

SoupHandle GetCdpArchiveAsset(const SoupHandle& package, uint32_t index) {
    return package.GetContainer(Tags().assets).GetContainerAt(index);
}

// Goes by the "kuid" tag inside the items, not by the names they are stored under. An item without
// that tag reads as null, so a null kuid finds the first such item.
int32_t FindCdpArchiveAsset(const SoupHandle& package, const KUID& kuid) {
    SoupHandle assets = package.GetContainer(Tags().assets);
    uint32_t count = assets.GetTagCount();
    for (uint32_t i = 0; i < count; ++i)
        if (assets.GetContainerAt(i).GetKUID(Tags().kuid, KUID::Null()) == kuid) return static_cast<int32_t>(i);
    return -1;
}

// The tables are written after a successful add alone, so a refused item leaves the package as it
// was, old tables included.
Qub::PString AddAssetToCdpArchive(SoupHandle& package, SoupHandle& item) {
    CdpArchiveBuilder builder(package);
    Qub::PString error = builder.Add(item);
    if (error.IsEmpty()) builder.Finish();
    return error;
}

// With no Add before it, Finish leaves "assets" in its place and just writes the tables anew.
void RebuildCdpTables(SoupHandle& package) { CdpArchiveBuilder(package).Finish(); }

// The package is held by reference and must outlive the builder.
CdpArchiveBuilder::CdpArchiveBuilder(SoupHandle& package)
    : package_(package), assets_(package.GetContainer(Tags().assets)) {
    GatherAll();
}

// Starts from empty lists, so it can run again after an entry was replaced. Entry order matters,
// because an item takes its own KUID out of the obsoletes gathered before it.
void CdpArchiveBuilder::GatherAll() {
    contents_.Clear();
    dependencies_.Clear();
    obsoletes_.Clear();
    uint32_t count = assets_.GetTagCount();
    for (uint32_t i = 0; i < count; ++i) {
        SoupHandle item = assets_.GetContainerAt(i);
        Gather(item.GetKUID(Tags().kuid, KUID::Null()), item);
    }
}

// Dependencies are taken in even when they name an item of this package, since that item may be
// added later; Finish sorts them out.
void CdpArchiveBuilder::Gather(const KUID& kuid, const SoupHandle& item) {
    if (!contents_.Contains(kuid)) contents_.Add(kuid);
    CollectPackageItemDependencies(kuid, item, dependencies_);
    CollectPackageItemObsoletes(kuid, item, obsoletes_);
}

Qub::PString CdpArchiveBuilder::Add(SoupHandle& item) {
    KUID kuid = item.GetKUID(Tags().kuid, KUID::Null());
    if (kuid.IsNull()) return "Unable to add content as it doesnt not contain a valid KUID";
    // Every item's KUID is in contents_, so this is the look-up of FindCdpArchiveAsset.
    if (contents_.Contains(kuid))
        return Qub::PString::Format("Unable to add content as an item with KUID %s is already present",
                                    KUIDToTag(kuid).c_str());
    Qub::PString name = KUIDToTag(kuid);
    // Only a hand-made package names an item by another KUID's tag; the new
    // item replaces it, and what was gathered from it must go too.
    bool replaces = assets_.HasTag(name);
    assets_.SetContainer(name, item);
    added_ = true;
    if (replaces) {
        // The lists do not record which item a KUID came from, so the replaced item's share can be
        // removed just by reading the items again. Otherwise the new item alone is read, which
        // keeps a long run of adds linear.
        GatherAll();
    } else {
        Gather(kuid, item);
    }
    return Qub::PString();
}

// A tag that is set goes to the end, so the order of these calls is the order of the tags in the
// package: the three tables, "kind", "package-version".
void CdpArchiveBuilder::Finish() {
    const PackageTags& t = Tags();
    if (added_) package_.SetContainer(t.assets, assets_);  // removed and appended: "assets" moves to the end
    added_ = false;
    SetTable(package_, t.contentsTable, contents_);
    // Filtered now because the contents are complete: a KUID that the first item names and the
    // third brings in is dropped here.
    KUIDList outside;
    for (const KUID& k : dependencies_)
        if (!contents_.Contains(k)) outside.Add(k);
    SetTable(package_, t.kuidTable, outside);
    SetTable(package_, t.obsoleteTable, obsoletes_);
    package_.SetString(t.kind, "archive");
    package_.SetInt(t.packageVersion, 1);
}

Qub::PString WriteCdpArchive(const SoupHandle& package, const std::string& path) {
    if (SoupFormatFor(path, "") == SoupFormat::kUnknown)
        return "Unable to write archive file. Needs to be .cdp file extension";
    std::string why;
    if (!SaveSoupFile(path, Qub::PString(), package, "", &why))
        return Qub::PString("Unable to write archive file \"" + path + "\": " + why + ".");
    return Qub::PString();
}

void CollectPackageItemDependencies(const KUID& itemKUID, const SoupHandle& item, KUIDList& set) {
    const PackageTags& t = Tags();
    // One list per item, so the exclusions below act on this item alone: a KUID that item B
    // obsoletes stays in set if item A depends on it.
    KUIDList work;
    CollectSoupKUIDs(item, work);
    CollectChildKUIDs(item.GetContainer(t.kuidTable), work);
    auto add = [&work](const KUID& k) {
        if (!k.IsNull() && !work.Contains(k)) work.Add(k);
    };
    for (const Qub::PString& tag : t.dependencyTags) add(item.GetKUID(tag, KUID::Null()));
    // An engine tag of exactly 1 is needed; a missing one reads as -1. A missing interior reads as
    // null, and the item then depends on the default cab although it does not name it.
    if (item.GetString(t.kind).EqualsIgnoreCase("traincar") && item.GetInt(t.engine, -1) == 1 &&
        item.GetKUID(t.interior, KUID::Null()).IsNull())
        add(kDefaultInterior);

    // The table alone counts here; a KUID under "obsoletes-kuid" is not excluded and can end up as
    // a dependency.
    KUIDList excluded;
    CollectChildKUIDs(item.GetContainer(t.obsoleteTable), excluded);
    // set may hold the dependencies of thousands of items: it is looked up, never copied.
    for (const KUID& k : work)
        if (k != itemKUID && !excluded.Contains(k) && !set.Contains(k)) set.Add(k);
}

void CollectPackageItemObsoletes(const KUID& itemKUID, const SoupHandle& item, KUIDList& set) {
    const PackageTags& t = Tags();
    KUIDList listed;
    CollectChildKUIDs(item.GetContainer(t.obsoleteTable), listed);
    for (const KUID& k : listed)
        if (!set.Contains(k)) set.Add(k);
    KUID obsoletes = item.GetKUID(t.obsoletesKuid, KUID::Null());
    if (!obsoletes.IsNull() && !set.Contains(obsoletes)) set.Add(obsoletes);
    // Works on the whole set, not just this item's part: a KUID that an earlier item obsoleted
    // goes when its bearer is gathered, while one obsoleted by a later item stays. The search
    // starts afresh after each erase, so no iterator is used past its erase.
    for (auto it = set.Find(itemKUID); !it.AtEnd(); it = set.Find(itemKUID)) set.Erase(it);
}

// changed must point to a bool and is set to true but not reset, so the caller starts it at false.
// Removing the package's own tags does not count as a change.
SoupHandle PackageItemToConfig(const SoupHandle& item, bool* changed) {
    const PackageTags& t = Tags();
    SoupHandle config;
    config.CopyFrom(item);
    for (const Qub::PString* tag : {&t.files, &t.fcid, &t.compression, &t.folderIcon}) config.RemoveTag(*tag);

    Qub::PString kind = config.GetString(t.kind);
    std::string lower = LowerCaseString(kind.View());
    if (lower != kind.View()) {
        config.SetString(t.kind, lower);
        *changed = true;
    }
    uint32_t before = config.GetTagCount();
    config.RemoveTag(t.cache);
    if (config.GetTagCount() != before) *changed = true;

    KUIDList dependencies;
    CollectPackageItemDependencies(item.GetKUID(t.kuid, KUID::Null()), item, dependencies);
    MergeKuidTable(config, dependencies, changed);
    return config;
}

// A table with entries keeps them and their names; an empty or missing one is filled from scratch.
// Either way it is set back, so an item without dependencies gets an empty table, which alone does
// not set changed.
void MergeKuidTable(SoupHandle& configuration, const KUIDList& set, bool* changed) {
    const PackageTags& t = Tags();
    SoupHandle table = configuration.GetContainer(t.kuidTable);
    if (table.GetTagCount() > 0) {
        if (!set.IsEmpty()) {
            // New entries are numbered on from the highest numeric name.
            int32_t highest = -1;
            uint32_t count = table.GetTagCount();
            for (uint32_t i = 0; i < count; ++i) {
                std::string_view name = table.GetTagName(i).View();
                int32_t value;
                auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
                // The whole name must be a number: "4" counts, while "4a" stops early and is
                // passed over. With "0" and "4" present the next name is "5"; with no numeric name
                // it is "0".
                if (ec == std::errc() && end == name.data() + name.size() && value > highest) highest = value;
            }
            KUIDList present;
            CollectChildKUIDs(table, present);
            for (const KUID& k : set) {
                if (present.Contains(k)) continue;
                present.Add(k);
                table.SetKUID(k, Qub::PString::Format("%d", ++highest));
                *changed = true;
            }
        }
    } else {
        if (!set.IsEmpty()) *changed = true;
        table.Clear();
        KUIDListToSoup(table, set);
    }
    configuration.SetContainer(t.kuidTable, table);
}

void SetPackageItemConfig(SoupHandle& item, const SoupHandle& configuration) {
    const PackageTags& t = Tags();
    // Read before the tags are replaced, or it would be lost.
    Qub::PString compression = item.GetString(t.compression);
    // The item's own chunk is filled, so the package that holds it sees the change.
    ReplaceWithOwnedCopy(item.GetOrMakeContainer().Get(), configuration.GetChunk().Get(), 0);
    item.SetString(t.compression, compression.View());
}

void SetPackageItemFiles(SoupHandle& item, SoupHandle& files) { item.SetContainer(Tags().files, files); }

SoupHandle GetPackageItemFiles(const SoupHandle& item) { return item.GetContainer(Tags().files); }

Qub::PString GetPackageItemCompression(const SoupHandle& item) { return item.GetString(Tags().compression); }

SoupHandle InitPackageOptions() {
    SoupHandle options;
    options.SetString(Tags().compression, Tags().lzss.View());
    return options;
}

PackageChecksum PackageFilesChecksum(const SoupHandle& item) {
    SoupHandle files = GetPackageItemFiles(item);
    return files.IsNull() ? PackageChecksumZero() : TreeChecksum(files.GetChunk().Get(), 0);
}

bool PackageItemChecksumMatches(const SoupHandle& item) {
    // Compares texts, so "fcid" must have exactly the form PackageChecksumText writes.
    return item.GetString(Tags().fcid) == PackageChecksumText(PackageFilesChecksum(item));
}

void StampPackageItemChecksum(SoupHandle& item) {
    // Setting new files does not do this by itself, so the stamp has to follow
    // SetPackageItemFiles.
    item.SetString(Tags().fcid, PackageChecksumText(PackageFilesChecksum(item)).View());
}

void GetSoupTagData(const SoupHandle& container, const Qub::PString& name, RefMP<ZRCRawDataCore>& data) {
    data = container.GetData(name);
}
