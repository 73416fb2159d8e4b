// What the next run does about a run that was killed while it changed asset
// folders. Every operation marks the index changed (which moves the index
// file to its backup) before its first folder change, so a killed run that
// changed folders always leaves the index to be recovered from a copy that
// may be older than the folders. Callers hold the database write guard.
#pragma once

// Removes every folder waiting in the discard folder and, with
// temporaryFolders, every temporary folder (IsTemporaryFolderName) in the
// hash folders of "local" and in "editing": new content that was never
// swapped in (its editing copy is still there) or old content that was
// swapped out. Runs before any scan could meet them.
void RemoveLeftoverFolders(bool temporaryFolders);

// After the index was recovered from an older copy: every record whose own
// folders may have changed forgets those that are gone and takes its names
// and state from the committed content again when that changed; a record
// left with no folder leaves the index as a delete would take it out.
void ReconcileRecordsWithFolders();
