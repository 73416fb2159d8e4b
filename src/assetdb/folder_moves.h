// Moves of asset folders that a run killed at any moment cannot leave half
// done: new content is built in a temporary folder beside its destination
// and swapped into place in one step, and a folder to be removed first
// leaves the asset tree in one rename. What a killed run leaves behind has a
// name the next run recognises (see folder_recovery.h).
#pragma once

#include <string>
#include <string_view>

#include "engine/pstring.h"

// The folder below the root that folders wait in, out of the asset tree,
// until they are removed.
constexpr const char* kDiscardFolderName = "cache/discard";

// A name as temporary folders get them: "temp", 8 letters or digits and a
// decimal counter. No scan takes such a folder for an asset.
bool IsTemporaryFolderName(std::string_view name);

// A new empty temporary folder beside path (in its parent folder); false when none could be made.
bool MakeTemporaryFolder(const Qub::PString& subst, const std::string& path, std::string& out);

// A temporary folder of one operation: removed when the operation ends
// (after a swap it holds the old content, or is gone).
class TemporaryFolder {
public:
    TemporaryFolder(const Qub::PString& subst, std::string path) : subst_(subst), path_(std::move(path)) {}
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    Qub::PString subst_;
    std::string path_;
};

// Puts the folder fresh in destination's place (a plain rename when there
// is no destination). Where the file system can swap two folders, the
// destination holds at every moment its old content or the new. fresh then
// holds the old content, or is gone. False, both as they were, when it
// cannot be done.
bool SwapFolderIntoPlace(const Qub::PString& subst, const std::string& fresh, const std::string& destination);

// Takes the folder out of the asset tree in one rename, into the discard
// folder; aside gets its new path (empty when there was no folder, which
// counts as done). False, the folder where it was, when it cannot be moved.
bool MoveFolderOutOfTree(const Qub::PString& subst, const std::string& path, std::string& aside);
// Removes a folder moved out of the tree; an empty path is done. False, with
// a log line, when something of it stays, for a later run to remove.
bool RemoveFolderOutOfTree(const std::string& aside);
