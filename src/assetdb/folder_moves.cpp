/*
 * Carries out the folder moves with renames inside one subst, so that content is built or deleted
 * under a name that is not an asset's. SwapFolderIntoPlace picks a plain rename, an exchange or,
 * when the exchange fails, SwapByRenames. Removal takes two calls: MoveFolderOutOfTree hands back
 * a path, which RemoveFolderOutOfTree then deletes.
 */
#include "assetdb/folder_moves.h"

#include "base/file_utils.h"
#include "base/log.h"
#include "engine/file_path.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLowerLetterOrDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z'); }

// A file system that cannot swap: the destination steps aside for the
// moment of the second rename, and comes back when the new content cannot
// follow. Its name there is no temporary folder's, so that a run killed in
// that moment leaves it for the next run's scan rather than for removal.
bool SwapByRenames(const Qub::PString& subst, const std::string& fresh, const std::string& destination) {
    std::string old;
    if (!CreateTemporaryFilePath(subst, Qub::Path::Folder(destination), "old ", "", "", old) ||
        !RenameInSubst(subst, destination, old))
        return false;
    if (!RenameInSubst(subst, fresh, destination)) {
        if (!RenameInSubst(subst, old, destination))
            LogLine("SwapFolderIntoPlace> unable to move \"%s\" back to \"%s\"", old.c_str(), destination.c_str());
        return false;
    }
    // The new content is in place by now, so nothing below makes the swap fail. The old content
    // takes the name fresh, where the caller's TemporaryFolder removes it; if that rename fails it
    // is deleted here.
    if (!RenameInSubst(subst, old, fresh) && !DeletePath(subst, old))
        LogLine("SwapFolderIntoPlace> unable to remove \"%s\"", old.c_str());
    return true;
}

}  // namespace

bool IsTemporaryFolderName(std::string_view name) {
    constexpr std::string_view kPrefix = "temp";
    constexpr size_t kRandom = 8;
    // At least 13 characters are needed: "tempab12cd340" passes, while "tempab12cd34" has no
    // counter and is refused. Upper-case letters are refused too.
    if (name.size() <= kPrefix.size() + kRandom || name.substr(0, kPrefix.size()) != kPrefix) return false;
    for (size_t i = kPrefix.size(); i < kPrefix.size() + kRandom; ++i)
        if (!IsLowerLetterOrDigit(name[i])) return false;
    for (size_t i = kPrefix.size() + kRandom; i < name.size(); ++i)
        if (!IsDigit(name[i])) return false;
    return true;
}

bool MakeTemporaryFolder(const Qub::PString& subst, const std::string& path, std::string& out) {
    return CreateTemporaryFolder(subst, Qub::Path::Folder(path), "temp", out);
}

TemporaryFolder::~TemporaryFolder() {
    if (!RemoveTemporaryPath(subst_, path_))
        LogLine("TemporaryFolder> unable to remove \"%s\"", path_.c_str());
}

bool SwapFolderIntoPlace(const Qub::PString& subst, const std::string& fresh, const std::string& destination) {
    if (!PathExists(subst, destination)) return RenameInSubst(subst, fresh, destination);
    return ExchangeInSubst(subst, fresh, destination) || SwapByRenames(subst, fresh, destination);
}

bool MoveFolderOutOfTree(const Qub::PString& subst, const std::string& path, std::string& aside) {
    // Cleared first and set only after a successful move, so a caller can pass it to
    // RemoveFolderOutOfTree whatever the result: an empty path does nothing.
    aside.clear();
    if (!PathExists(subst, path)) return true;
    const std::string root = GetRootFolder();
    std::string target;
    // Without a root the discard path would be relative, so the move is refused.
    if (root.empty() || !MoveToTemporaryName(subst, path, Qub::Path::Join(root, kDiscardFolderName), "folder ", target)) {
        LogLine("MoveFolderOutOfTree> unable to move \"%s\" out of the asset folders", path.c_str());
        return false;
    }
    aside = target;
    return true;
}

bool RemoveFolderOutOfTree(const std::string& aside) {
    if (aside.empty() || RemoveTemporaryPath(Qub::PString(), aside)) return true;
    LogLine("RemoveFolderOutOfTree> unable to remove \"%s\"; a later run removes it", aside.c_str());
    return false;
}
