/*
 * Converts the texture descriptions of a folder tree by walking it depth-first while a chain of
 * calls handles each description. A record holds all state of one description: Start fills it and
 * lets Prepare work out the paths and rename the file, then the chain opens, compresses and
 * releases it. The walk keeps its records in a queue, waits for them oldest first and folds their
 * outcomes into one result. The renamed file must get its own name back, so the writing call and
 * the destructor both see to it. Removal is a separate walk without jobs.
 */
#include "texture/texture_folder_conversion.h"

#include <deque>
#include <memory>

#include "assetdb/access_guard.h"
#include "assetdb/asset_index.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "config/interface_text.h"
#include "engine/exception.h"
#include "engine/file.h"
#include "engine/file_find.h"
#include "engine/file_path.h"
#include "texture/compress_ascii_resource.h"

namespace {

constexpr const char* kConversionOptions = "-Automip=none -Compression=auto";
// The name given by this no longer ends in ".texture.txt", so a search still listing the folder
// does not take a renamed description for a new one.
constexpr const char* kConversionExtension = "convert-tex.txt";
// Records of one folder running at once: enough to keep every worker busy
// while the main thread opens the next, without holding the source images
// of a whole folder in memory.
constexpr size_t kMaxRecordsInFlight = 4 * JobQueue::kMaxWorkers;

// One search of a folder, through the subst when there is one.
bool OpenSearch(Qub::File::Find& find, const Qub::PString& subst, const std::string& folder) {
    std::string pattern = Qub::Path::Join(folder, "*");
    return subst.IsEmpty() ? find.Open(pattern) : find.Open(pattern, subst.c_str());
}

void ReportCrash(ResultsLog* log, const std::string& path) {
    static const Qub::PString kKey("$pym_texture_compress_err");
    log->AddText(ResultsLog::kError, PropertyRef(), FormatInterfaceText(kKey, {path}));
}

// GPU use is refused in one case: the access was obtained and the option is set. When the guard is
// not held, the option is not read and the answer is true.
bool GpuCompressionAllowed() {
    PymAccessGuard guard(false, kPymAccessOneAttempt | kPymAccessNoRequest);
    return !(guard.IsHeld() && gPymAssetIndex.textureOption);
}

int WalkFolder(const Qub::PString& subst, const std::string& folder, ResultsLog* log, bool gpu) {
    Qub::File::Find find;
    if (!OpenSearch(find, subst, folder)) {
        log->AddMessage(ResultsLog::kError, PropertyRef(), "Unable to search path: \"%s\"", folder.c_str());
        return kTextureFoldersFailed;
    }
    bool success = true;
    // Deleting a record waits for its chain, so records still running when
    // the walk returns early are waited for before the log can go away.
    std::deque<std::unique_ptr<PymTextureConvertFileRPC>> records;
    // Waits for the oldest record; false when one of its calls crashed.
    auto finishOldest = [&]() {
        // The record stays at the front until it is known not to have crashed. After a crash it is
        // left there, and the walk's return destroys the queue, whose records each wait for their
        // own chain.
        PymTextureConvertFileRPC& record = *records.front();
        record.Chain().WaitUntilDone();
        if (!record.Succeeded()) success = false;
        if (record.Chain().Failed()) {
            ReportCrash(log, record.DescriptionPath());
            return false;
        }
        records.pop_front();
        return true;
    };
    while (const Qub::File::Find::Entry* entry = find.Next()) {
        std::string path = Qub::Path::Join(folder, entry->name);
        // The records of this folder keep running during the descent, so the limit holds per
        // folder: a walk three folders deep can have up to three times that many.
        if (entry->IsFolder()) {
            // A crash below ends the whole walk, so that a commit stops.
            int below = WalkFolder(subst, path, log, gpu);
            if (below == kTextureFoldersCrashed) return kTextureFoldersCrashed;
            if (below != kTextureFoldersConverted) success = false;
        } else if (IsTextureDescriptionName(entry->name)) {
            if (records.size() >= kMaxRecordsInFlight && !finishOldest()) return kTextureFoldersCrashed;
            records.push_back(std::make_unique<PymTextureConvertFileRPC>());
            PymTextureConvertFileRPC::Start(subst, records.back().get(), path, log, gpu);
        }
    }
    while (!records.empty())
        if (!finishOldest()) return kTextureFoldersCrashed;
    return success ? kTextureFoldersConverted : kTextureFoldersFailed;
}

}  // namespace

bool IsTextureDescriptionName(const std::string& fileName) { return HasExtension("texture.txt", fileName); }

int CompressTextureFolders(const Qub::PString& subst, const std::string& folder, ResultsLog* log) {
    return WalkFolder(subst, folder, log, GpuCompressionAllowed());
}

bool RemoveCompiledTextures(const Qub::PString& subst, const std::string& folder) {
    Qub::File::Find find;
    if (!OpenSearch(find, subst, folder)) return false;
    bool success = true;
    while (const Qub::File::Find::Entry* entry = find.Next()) {
        std::string path = Qub::Path::Join(folder, entry->name);
        if (entry->IsFolder()) {
            if (!RemoveCompiledTextures(subst, path)) success = false;
        } else if (IsTextureDescriptionName(entry->name)) {
            // Removing the last extension gives the compiled name, "body.texture.txt" becoming
            // "body.texture". A compiled texture without a description beside it is never looked
            // at.
            std::string compiled = Qub::Path::SetExt(path, "");
            if (PathExists(subst, compiled) && !DeletePath(subst, compiled)) success = false;
        }
    }
    return success;
}

// The wait comes first because queued calls use this record. After a normal run the other two
// steps find nothing to do: WriteOutput has cleared the rename flag and Release has emptied both
// pointers. When a crash kept those calls from running, their work is done here, on the destroying
// thread.
PymTextureConvertFileRPC::~PymTextureConvertFileRPC() {
    chain_.WaitUntilDone();
    RenameBack();
    if (resource_ || database_) Release(nullptr);
}

void PymTextureConvertFileRPC::Start(const Qub::PString& subst, PymTextureConvertFileRPC* record,
                                     const std::string& path, ResultsLog* log, bool gpu) {
    record->subst_ = subst;
    record->path_ = path;
    record->log_ = log;
    record->gpu_ = gpu;
    record->succeeded_ = true;
    record->database_ = nullptr;
    record->resource_.Release();
    record->locked_ = false;
    record->renameBack_ = false;
    // A description that could not take its conversion name is left alone:
    // what lies under that name is not this description.
    if (!record->Prepare()) return;
    using Call = CXCallbackCPPVoidPtr<PymTextureConvertFileRPC>;
    record->chain_.AddCall(kJobMainThreadOnly | kJobCarried | kJobAsync,
                           std::make_unique<Call>(record, &PymTextureConvertFileRPC::ConvertTextureFolder));
    record->chain_.AddCall(kJobAsync | kJobNotOnMainThread,
                           std::make_unique<Call>(record, &PymTextureConvertFileRPC::WriteOutput));
    record->chain_.AddCall(kJobMainThreadOnly | kJobAsync,
                           std::make_unique<Call>(record, &PymTextureConvertFileRPC::Release));
    record->chain_.Start();
}

void PymTextureConvertFileRPC::Error(const char* format, const std::string& path) {
    succeeded_ = false;
    log_->AddMessage(ResultsLog::kError, PropertyRef(), format, path.c_str(), subst_.c_str());
}

bool PymTextureConvertFileRPC::Prepare() {
    // The compiled texture lies beside the description as the walk found it;
    // with a subst that is inside the subst's folder, never the current folder.
    // The old one stays until a complete new one replaces it.
    outputPath_ = Qub::Path::SetExt(path_, "");
    if (!subst_.IsEmpty()) {
        std::string real;
        if (!ResolveSubstPath(subst_, outputPath_, real)) {
            Error("Unable to determine relative path for '%s'", path_);
            return false;
        }
        outputPath_ = real;
    } else {
        // An absolute path must lie in a folder below the root, which names the subst.
        std::string relative;
        // Stays npos when the path is not below the root and also when the file lies in the root
        // itself. For root "/r" and "/r/local/tex/body.texture.txt" the relative path has its
        // first slash at 5, giving subst "local" and path "tex/body.texture.txt".
        size_t separator = std::string::npos;
        if (Qub::Path::MakeRelativeTo(path_, GetRootFolder(), relative)) separator = relative.find('/');
        if (separator == std::string::npos || separator == 0) {
            Error("Unable to determine relative path for '%s'", path_);
            return false;
        }
        subst_ = LowerCasePString(Qub::PString(relative.substr(0, separator)));
        path_ = relative.substr(separator + 1);
    }
    descriptionPath_ = path_;
    // The inner call drops ".txt", the outer one swaps ".texture" for the conversion extension:
    // "body.texture.txt", "body.texture", "body.convert-tex.txt". The name found by the walk has
    // to be saved before this.
    path_ = Qub::Path::SetExt(Qub::Path::SetExt(path_, ""), kConversionExtension);
    if (RenameInSubst(subst_, descriptionPath_, path_)) {
        // Set after a successful rename alone, so that RenameBack never moves a file this record
        // did not rename.
        renameBack_ = true;
        conversionPath_ = path_;
        path_ = Qub::Path::SetExt(path_, "");
        return true;
    }
    Error("Unable to rename file '%s' in subst '%s'", descriptionPath_);
    log_->AddMessage(ResultsLog::kInfo, PropertyRef(), "root: '%s'", GetRootFolder().c_str());
    log_->AddMessage(ResultsLog::kInfo, PropertyRef(), "dest: '%s'", path_.c_str());
    return false;
}

void PymTextureConvertFileRPC::ConvertTextureFolder(void*) {
    database_ = OpenArchiveDatabase(subst_, GetRootFolder());
    if (!database_) {
        succeeded_ = false;
        log_->AddMessage(ResultsLog::kError, PropertyRef(), "Unable to open subst '%s'", subst_.c_str());
        return;
    }
    resource_ = Qub::AutoReference<Qub::Resource>::Adopt(database_->Get(path_, Qub::ResourceDatabase::kGetCreate));
    // A null resource fails this cast too, so a failed open and a resource that is no texture end
    // in the same message.
    if (!dynamic_cast<Qub::TextureResource*>(resource_.Get())) {
        resource_.Release();
        Error("Unable to open source texture '%s' in subst '%s'", path_);
        return;
    }
    auto* texture = dynamic_cast<CompressAsciiResource*>(resource_.Get());
    if (!texture) {
        Error("Incorrect resource type for source texture '%s' in subst '%s'", path_);
        return;
    }
    options_.Parse(kConversionOptions);
    texture->SetOptions(&options_);
    if (texture->Lock() != Qub::kResourceOk) {
        Error("Unable to load source texture '%s' in subst '%s'", path_);
        LogLine("PymTextureConvertFileRPC::ConvertTextureFolder> %s: %s", path_.c_str(), texture->ErrorText().c_str());
        return;
    }
    // The qualified name calls the base class's version directly, past any override. locked_ is
    // set once both locks are held, which is what Release relies on to undo both.
    if (texture->Qub::AsciiTextureResource::GetMipLock()) {
        locked_ = true;
        return;
    }
    Error("Lock failed for source texture '%s' in subst '%s'", path_);
    LogLine("PymTextureConvertFileRPC::ConvertTextureFolder> %s: %s", path_.c_str(), texture->ErrorText().c_str());
    // locked_ is still false, so Release will not undo the first lock.
    texture->Unlock();
}

void PymTextureConvertFileRPC::RenameBack() {
    if (!renameBack_) return;
    renameBack_ = false;
    // The description then lies under its conversion name; the user must know.
    if (!RenameInSubst(subst_, conversionPath_, descriptionPath_))
        Error("Unable to rename file '%s' in subst '%s'", conversionPath_);
}

void PymTextureConvertFileRPC::WriteOutput(void*) {
    // The description gets its own name back on every way out, an escaping exception included.
    struct RenameOnExit {
        PymTextureConvertFileRPC* record;
        ~RenameOnExit() { record->RenameBack(); }
    } renameOnExit{this};
    // The chain goes on after a first call that failed without an exception, so this point can be
    // reached without a locked texture; the return still renames the description back.
    if (!locked_) return;
    // A Qub::Exception ends as an ordinary failure with a message. An exception of another type
    // leaves the call and makes the walk stop as crashed.
    try {
        std::string error;
        auto* texture = static_cast<CompressAsciiResource*>(resource_.Get());
        if (!WriteCompressedTexture(*texture, outputPath_, gpu_, error)) {
            succeeded_ = false;
            log_->AddMessage(ResultsLog::kError, PropertyRef(), "Unable to write output file '%s'",
                             outputPath_.c_str());
            const std::string& compressorError = texture->CompressorError();
            if (!compressorError.empty())
                log_->AddMessage(ResultsLog::kInfo, PropertyRef(), "%s", compressorError.c_str());
            LogLine("PymTextureConvertFileRPC::WriteOutput> %s: %s", outputPath_.c_str(), error.c_str());
        }
    } catch (const Qub::Exception& e) {
        succeeded_ = false;
        log_->AddMessage(ResultsLog::kError, PropertyRef(), "Exception '%s' thrown while processing '%s'",
                         e.Reason().c_str(), outputPath_.c_str());
    }
}

void PymTextureConvertFileRPC::Release(void*) {
    if (locked_) {
        auto* texture = static_cast<CompressAsciiResource*>(resource_.Get());
        texture->GetMipUnlock();
        texture->Unlock();
        locked_ = false;
    }
    // The resource came from the database, so it goes first. Clearing the pointer afterwards keeps
    // the destructor from releasing the database twice.
    resource_.Release();
    ReleaseArchiveDatabase(database_);
    database_ = nullptr;
}
