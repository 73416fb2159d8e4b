// Conversion of the texture descriptions of a folder tree ("*.texture.txt")
// into compiled textures ("*.texture"), each as a chain of three calls on the
// job queue: open and lock on the main thread, compress and write on a
// worker, release on the main thread. Also the removal of compiled textures.
#pragma once

#include <string>

#include "assetdb/archive_database.h"
#include "base/job_queue.h"
#include "base/results_log.h"
#include "engine/options.h"
#include "engine/pstring.h"
#include "engine/reference_count.h"
#include "engine/resource.h"

enum TextureFoldersResult : int {
    kTextureFoldersFailed = 0,     // a folder could not be searched, or a conversion failed
    kTextureFoldersCrashed = 1,    // a call of a conversion, in any subfolder, was left by an exception
    kTextureFoldersConverted = 2,  // every description was converted (also when there was none)
};

// Converts every description in folder and its subfolders. The folder is
// absolute with an empty subst, else relative to the subst. Messages go to
// log; compiled textures are written beside their descriptions.
int CompressTextureFolders(const Qub::PString& subst, const std::string& folder, ResultsLog* log);

// Deletes the compiled texture of every description in the tree; false when
// a folder cannot be searched or a delete failed (a missing one is no failure).
bool RemoveCompiledTextures(const Qub::PString& subst, const std::string& folder);

// True for a name that ends in ".texture.txt", letters in any case.
bool IsTextureDescriptionName(const std::string& fileName);

// The conversion of one description. The walk owns it and deletes it once
// its chain is idle; the three steps run one after another, never at once.
class PymTextureConvertFileRPC {
public:
    PymTextureConvertFileRPC() = default;
    // Waits for the chain; what a call that never ran left behind (a held
    // resource, the conversion name) is undone here.
    ~PymTextureConvertFileRPC();
    PymTextureConvertFileRPC(const PymTextureConvertFileRPC&) = delete;
    PymTextureConvertFileRPC& operator=(const PymTextureConvertFileRPC&) = delete;

    // Fills a fresh record, prepares it and starts its chain. gpu asks the
    // compressor for GPU acceleration.
    static void Start(const Qub::PString& subst, PymTextureConvertFileRPC* record, const std::string& path,
                      ResultsLog* log, bool gpu);

    // On the starting thread: finds the subst (made from the root folder for
    // an absolute path) and gives the description its conversion name
    // (body.convert-tex.txt). False, reported, when that failed; Start then
    // runs no call, and the old compiled texture stays.
    bool Prepare();
    // Main thread: opens the description as a compression resource and locks it and its images.
    void ConvertTextureFolder(void*);
    // Worker thread: compresses the images and replaces the compiled texture
    // by the complete new one, then gives the description its own name back
    // whatever happened (a failed rename back is reported).
    void WriteOutput(void*);
    // Main thread: unlocks and releases the resource and the subst's database.
    void Release(void*);

    bool Succeeded() const { return succeeded_; }
    KestroWorkerCallChain& Chain() { return chain_; }
    const Qub::PString& Subst() const { return subst_; }
    const std::string& DescriptionPath() const { return descriptionPath_; }
    const std::string& OutputPath() const { return outputPath_; }

private:
    void Error(const char* format, const std::string& path);
    void RenameBack();

    Qub::PString subst_;
    std::string path_;  // the description as found; after Prepare the resource name (…/body.convert-tex)
    ResultsLog* log_ = nullptr;
    bool succeeded_ = true;
    bool gpu_ = true;
    KestroResourceDatabase* database_ = nullptr;
    Qub::AutoReference<Qub::Resource> resource_;
    bool locked_ = false;
    bool renameBack_ = false;
    std::string conversionPath_;
    std::string descriptionPath_;
    std::string outputPath_;
    Qub::Options options_;  // lent to the resource from the first call to the third
    KestroWorkerCallChain chain_;  // last, so that it is idle before the fields above go
};
