#include "assetdb/folder_normalise.h"

#include "assetdb/archive_database.h"
#include "assetdb/asset_index.h"
#include "assetdb/cdp_files.h"
#include "assetdb/folder_layout.h"
#include "assetdb/texture_services.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "config/soup_file.h"
#include "engine/file.h"
#include "engine/file_path.h"

namespace {

// A folder made for the call, deleted when the call ends unless it has been
// put in place. A temporary folder left in a hash or editing folder would be
// taken for an asset by the next scan.
class TemporaryFolder {
public:
    TemporaryFolder(const Qub::PString& subst, std::string path) : subst_(subst), path_(std::move(path)) {}
    ~TemporaryFolder() {
        if (!kept_ && PathExists(subst_, path_) && !DeletePath(subst_, path_))
            LogLine("NormaliseAssetFolder> unable to remove \"%s\"", path_.c_str());
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& Path() const { return path_; }
    void Keep() { kept_ = true; }

private:
    Qub::PString subst_;
    std::string path_;
    bool kept_ = false;
};

// The configuration file that LoadAssetConfig would read can be opened (it
// is not held by another program). True when there is none.
bool ConfigurationOpens(const Qub::PString& subst, const std::string& folder) {
    for (const char* name : {"config.txt", "config.chump"}) {
        const std::string path = Qub::Path::Join(folder, name);
        if (!PathExists(subst, path)) continue;
        Qub::File file;
        return subst.IsEmpty() ? file.Open(path, Qub::File::kReadShared)
                               : file.Open(std::string(subst.View()), path, Qub::File::kReadShared);
    }
    return true;
}

std::string OwnName(std::string folder) {
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return Qub::Path::FileName(folder);
}

// Older configurations name their files after the folder they came in.
void KeepLegacyFileName(SoupHandle& config, const std::string& source) {
    static const Qub::PString build("kestro-build");
    static const Qub::PString fileName("asset-filename");
    if (config.GetFloat(build, 0) < 2.5f && !config.HasTag(fileName)) config.SetString(fileName, OwnName(source));
}

// Moves the new content into the destination's place; the old content goes
// to old first and comes back when the new cannot follow.
bool SwapIntoPlace(const Qub::PString& subst, TemporaryFolder& fresh, TemporaryFolder& old,
                   const std::string& destination) {
    const bool hadDestination = PathExists(subst, destination);
    if (hadDestination && !RenameInSubst(subst, destination, old.Path())) return false;
    if (!RenameInSubst(subst, fresh.Path(), destination)) {
        if (hadDestination && !RenameInSubst(subst, old.Path(), destination)) {
            // The old content stays whole where it is now.
            old.Keep();
            LogLine("NormaliseAssetFolder> unable to move \"%s\" back to \"%s\"", old.Path().c_str(),
                    destination.c_str());
        }
        return false;
    }
    fresh.Keep();
    return true;
}

}  // namespace

bool NormaliseAssetFolder(const Qub::PString& sourceSubst, const std::string& source,
                          const Qub::PString& destinationSubst, const std::string& destination, ResultsLog& log,
                          uint32_t flags) {
    std::string real;
    if (source.empty() || destination.empty() || !ResolveSubstPath(sourceSubst, source, real) ||
        !ResolveSubstPath(destinationSubst, destination, real))
        return false;
    SubstDatabaseHold heldSource(sourceSubst);
    SubstDatabaseHold heldDestination(destinationSubst);

    if (!ConfigurationOpens(sourceSubst, source)) return false;

    const std::string base = Qub::Path::Folder(destination);
    std::string freshPath, oldPath;
    if (!CreateTemporaryFilePath(destinationSubst, base, "temp", "", "", freshPath) ||
        !CreateTemporaryFilePath(destinationSubst, base, "temp", "", "", oldPath))
        return false;
    TemporaryFolder fresh(destinationSubst, freshPath);
    TemporaryFolder old(destinationSubst, oldPath);

    // The package read's complaints are not the caller's: commit names the
    // offending files beforehand, and open for edit reports one failure.
    SoupHandle files;
    ResultsLog readLog;
    const bool read = ReadFolderIntoPackage(files, sourceSubst, source, Qub::PString(), readLog, 0);
    DropPackageConfigFiles(files);
    SoupHandle config;
    // A folder without a configuration would come out without one.
    if (!read || !LoadAssetConfig(source, sourceSubst, config) || config.IsNull()) return false;

    std::string freshReal;
    if (!ResolveSubstPath(destinationSubst, fresh.Path(), freshReal)) return false;
    if (!ExtractPackage(files, freshReal, Qub::PString()).IsEmpty()) return false;

    KeepLegacyFileName(config, source);
    const bool committed = (flags & kNormaliseCommitted) != 0;
    const std::string configPath = Qub::Path::Join(fresh.Path(), committed ? "config.chump" : "config.txt");
    if (!SaveSoupFile(configPath, destinationSubst, config)) return false;

    if (committed && !(flags & kNormaliseNoTextureCompression)) {
        if (PymTextures().CompressTextureFolders(destinationSubst, fresh.Path(), log) == kTexturesHardFailure)
            return false;
        RemoveStaleScrambledScripts(destinationSubst, fresh.Path());
    } else {
        PymTextures().RemoveCompiledTextures(destinationSubst, fresh.Path());
    }

    return SwapIntoPlace(destinationSubst, fresh, old, destination);
}
