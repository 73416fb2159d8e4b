// Where the asset database keeps things below the installation root: the
// hash folders of local assets, the backup of the index file, stale
// scrambled scripts, texture descriptions, and the user data folders and
// substs made at start-up and released at shut-down.
#pragma once

#include <string>

#include "base/kuid.h"
#include "engine/pstring.h"

class PymAssetRecord;

// "hash-XX": two upper-case hexadecimal digits folded from the KUID's user and content ids.
std::string LocalHashFolderName(const KUID& kuid);
// The KUID's hash folder root/local/hash-XX, with both folders made when
// missing; the subst becomes null. True.
bool LocalHashFolder(const KUID& kuid, Qub::PString& subst, std::string& path);

// For a record without a local folder: a new folder "content ..." in the
// KUID's hash folder becomes its local folder (index marked changed). False
// when the record has one already or a step fails.
bool CreateLocalFolder(PymAssetRecord& record);
// For a record not open for edit: a new folder below root/editing, named
// after the record's display name where that is free, becomes its editing
// folder (index marked changed). False when the record is open for edit
// already or a step fails.
bool CreateEditingFolder(PymAssetRecord& record);

// Moves root/assets.wkx to root/cache/assets.bku, replacing the old backup and
// an unfinished cache/assets.wkx; the rename's result. True when there is no
// index file to back up.
bool PymBackupIndexFile();

// Below the folder (through the subst when given), deletes every ".gse" file
// that has a ".gs" file of the same name beside it, since the source is newer
// by rule. True when every deletion succeeded; false when a folder cannot be listed.
bool RemoveStaleScrambledScripts(const Qub::PString& subst, const std::string& folder);

// True when the path exists in the subst, or, for a ".texture" path, when
// the same path with ".texture.txt" exists.
bool FindTextureDescription(const Qub::PString& subst, const std::string& path);

// Start-up: makes the user data folders below root (cache with its sub-folders,
// trash, local, editing, settings), opens the databases of the user substs,
// maps "scripts" and "libraries", and has the index back its file up before
// the first change after a write. Failures to make folders are not reported:
// later operations in them fail on their own.
void CreateUserDataFolders(const std::string& root);
// Shut-down: releases the databases opened by CreateUserDataFolders and unmaps
// "scripts" and "libraries".
void ReleaseUserDataFolders();
