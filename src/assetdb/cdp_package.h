// CDP packages: binary tag files that carry assets with all their files.
// The root holds "assets" (one item per asset, named by its KUID tag), the
// tables "contents-table", "kuid-table" and "obsolete-table", "kind"
// "archive" and "package-version" 1; docs/formats.md gives the layout.
//
// Functions that can fail return an English error text, empty on success.
#pragma once

#include <cstdint>
#include <string>

#include "assetdb/package_checksum.h"
#include "base/kuid.h"
#include "config/soup.h"
#include "engine/pstring.h"

// Loads the package file at path (through subst when it is not empty) and
// checks it; on failure the package is cleared.
Qub::PString ReadCdpArchive(const std::string& path, const Qub::PString& subst, SoupHandle& package);
// The checks of ReadCdpArchive on a loaded tree: kind "archive" (case
// ignored), as many "contents-table" entries as "assets", version 1.
Qub::PString CheckCdpArchive(SoupHandle& package);

// The number of items (0 without "assets").
uint32_t CountCdpArchiveAssets(const SoupHandle& package);
SoupHandle GetCdpArchiveAsset(const SoupHandle& package, uint32_t index);
// The index of the first item whose "kuid" is kuid, or -1.
int32_t FindCdpArchiveAsset(const SoupHandle& package, const KUID& kuid);

// Adds the item (shared, not copied) under its KUID tag and rebuilds the
// tables; refused for an item without a KUID or with one already present.
// Each call reads every item of the package: to add many, use CdpArchiveBuilder.
Qub::PString AddAssetToCdpArchive(SoupHandle& package, SoupHandle& item);
// The tables from the items: their KUIDs, what they depend on outside the
// package, what they obsolete; then "kind" and "package-version".
void RebuildCdpTables(SoupHandle& package);

// Adds items to one package in time linear in their total size. The tables
// are gathered as items come and written once by Finish, so the package
// ends exactly as AddAssetToCdpArchive of each item would leave it. Between
// the first Add and Finish the package's tables are stale.
class CdpArchiveBuilder {
public:
    // Gathers the items the package already holds.
    explicit CdpArchiveBuilder(SoupHandle& package);
    CdpArchiveBuilder(const CdpArchiveBuilder&) = delete;
    CdpArchiveBuilder& operator=(const CdpArchiveBuilder&) = delete;

    // The checks and the error texts of AddAssetToCdpArchive.
    Qub::PString Add(SoupHandle& item);
    // After any Add, moves "assets" to the end; then writes the tables.
    void Finish();

private:
    void Gather(const KUID& kuid, const SoupHandle& item);
    void GatherAll();

    SoupHandle& package_;
    SoupHandle assets_;
    KUIDList contents_;
    KUIDList dependencies_;  // of every item, those inside the package not yet taken out
    KUIDList obsoletes_;
    bool added_ = false;
};
// Saves the package; the extension chooses the form ("cdp", "cdp2", "chump"
// binary, "txt" text). The error text says why it could not; an old file at
// the path then stays as it was.
Qub::PString WriteCdpArchive(const SoupHandle& package, const std::string& path);

// Adds to set the KUIDs an item depends on, without the item's own and
// those it obsoletes.
void CollectPackageItemDependencies(const KUID& itemKUID, const SoupHandle& item, KUIDList& set);
// Adds to set the KUIDs an item obsoletes, without its own.
void CollectPackageItemObsoletes(const KUID& itemKUID, const SoupHandle& item, KUIDList& set);

// The asset configuration of an item: a copy without the package's own
// tags, "kind" lower-cased, ".cache" removed and the dependencies merged
// into "kuid-table". changed is set when the configuration differs from
// what the item said.
SoupHandle PackageItemToConfig(const SoupHandle& item, bool* changed);
// Appends to the configuration's "kuid-table" the KUIDs of set it lacks and
// moves the table to the end; changed is set when KUIDs were added.
void MergeKuidTable(SoupHandle& configuration, const KUIDList& set, bool* changed);

// Replaces the item's tags by a deep copy of the configuration, keeping the
// item's "compression".
void SetPackageItemConfig(SoupHandle& item, const SoupHandle& configuration);
// Replaces the item's "files" by the tree (shared, not copied).
void SetPackageItemFiles(SoupHandle& item, SoupHandle& files);
SoupHandle GetPackageItemFiles(const SoupHandle& item);
Qub::PString GetPackageItemCompression(const SoupHandle& item);
// New package options: "compression" "LZSS".
SoupHandle InitPackageOptions();

// The checksum of the item's "files" tree: the data checksums of its files
// added up in entry order, names not counted.
PackageChecksum PackageFilesChecksum(const SoupHandle& item);
// Whether the item's "fcid" is the text of its files checksum.
bool PackageItemChecksumMatches(const SoupHandle& item);
// Sets "fcid" to the text of the files checksum.
void StampPackageItemChecksum(SoupHandle& item);

// Points data at the bytes of the named child (null when there is none).
void GetSoupTagData(const SoupHandle& container, const Qub::PString& name, RefMP<ZRCRawDataCore>& data);
