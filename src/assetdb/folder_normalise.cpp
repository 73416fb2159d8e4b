#include "assetdb/folder_normalise.h"

#include "assetdb/archive_database.h"
#include "assetdb/asset_index.h"
#include "assetdb/cdp_files.h"
#include "assetdb/folder_layout.h"
#include "assetdb/folder_moves.h"
#include "assetdb/texture_services.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "config/soup_file.h"
#include "engine/file.h"
#include "engine/file_path.h"

namespace {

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

    // A temporary folder left in a hash or editing folder would be taken for
    // an asset by a scan, were it not for its name.
    std::string freshPath;
    if (!MakeTemporaryFolder(destinationSubst, destination, freshPath)) return false;
    TemporaryFolder fresh(destinationSubst, freshPath);

    // The package read's complaints are not the caller's: commit names the
    // offending files beforehand, and open for edit reports one failure. The
    // read opens every file in the mode a test of the configuration would,
    // so a configuration that cannot be opened fails it.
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
        // A texture that did not compile would go into the committed folder without it.
        if (PymTextures().CompressTextureFolders(destinationSubst, fresh.Path(), log) != kTexturesAllDone)
            return false;
        RemoveStaleScrambledScripts(destinationSubst, fresh.Path());
    } else {
        PymTextures().RemoveCompiledTextures(destinationSubst, fresh.Path());
    }

    // After the swap the temporary folder holds the old content, which goes with it.
    return SwapFolderIntoPlace(destinationSubst, fresh.Path(), destination);
}
