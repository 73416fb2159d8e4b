// The operations that move an asset between its states: opening it for
// reading or for edit, creating a new asset for edit, committing an edit,
// reverting it and deleting the asset. Each takes the access guard itself, so
// they nest inside a caller's write guard. An asset's content lives in its
// committed folder (a subst path or a local folder) and, while it is open for
// edit, in an editing folder. Messages are "$pym_" errors that name the
// asset and have its KUID tag as their one argument.
#pragma once

#include <cstdint>

#include "assetdb/asset_handle.h"
#include "assetdb/asset_record.h"
#include "base/kuid.h"
#include "base/results_log.h"
#include "engine/qstring.h"

// Commit flags.
enum : uint32_t {
    kCommitKeepOpen = 0x1,      // the editing folder is neither deleted nor forgotten
    kCommitToLocalSubst = 0x2,  // the local folder then becomes a path of the subst "local"
    kCommitSkipNameCheck = 0x4,  // the caller has checked the file names
    kCommitNoTextureCompression = 0x8,
};

// Null handle when the KUID is unknown or the database is closed. For edit:
// an asset not yet open gets an editing folder holding a copy of its
// committed files ("config.txt", compiled textures removed); one already open
// is handed out again. For reading the asset must be committed. Reports only
// when given a log.
PymAssetHandle PymOpenAsset(const KUID& kuid, bool forEdit, ResultsLog* log);

// A new record (a generated KUID for the null KUID; an empty name becomes
// "New Asset") opened for edit; a null handle when the KUID is indexed already.
PymAssetHandle PymCreateAssetForEdit(const KUID& kuid, const Qub::String& name);

// Normalises the editing folder of a handle opened for edit into the asset's
// local folder ("config.chump", textures compressed), which is swapped in
// whole. On failure the editing folder and the committed folder are as they
// were, and a local folder made for this commit is gone again. leftBehind
// becomes 1 when the editing folder could not be removed after a successful
// commit. Clears the handle's for-edit state on success.
bool PymCommitAssetEdits(PymAssetHandle& handle, uint32_t flags, ResultsLog& log, uint8_t& leftBehind);

// Throws the editing folder away; an asset that was never committed is
// deleted with its record. False without an editing folder, and, with
// "$pym_revert_file_error" in the log when one is given, when the editing
// folder could not be removed; it stays recorded while it is in place. The
// handle is released.
bool PymRevertAsset(PymAssetHandle handle, ResultsLog* log = nullptr);

// Deletes the asset's editing and local folders and, unless it is built in,
// its subst folder. The record goes too when removeRecord is set and the
// asset is not built in, listed by the download service or in an archive.
// False for an unknown KUID, and, changing nothing, for a record whose
// folders are not its own. Each folder leaves the asset folders in one
// rename before the record forgets it; a folder that cannot be moved or
// removed makes it false, with "$pym_delete_file_error" in the log when one
// is given, and a folder still in place stays recorded.
bool PymDeleteAsset(const KUID& kuid, bool removeRecord, ResultsLog* log = nullptr);

// A record with no folder left stays in the index when it is built in,
// listed by the download service or in an archive.
bool PymRecordOutlivesItsFolders(PymAssetRecord& record);

// Every folder field of the record names one asset's own folder: a local
// folder inside a hash folder of "local", an editing folder inside
// "editing", a subst path inside its subst (inside a hash folder for the
// subst "local"); none climbs out with "..". Operations refuse other records,
// since deleting or replacing such a folder would reach beyond the asset.
bool PymRecordFoldersAreOwn(const PymAssetRecord& record);
