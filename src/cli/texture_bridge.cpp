/*
 * Adapter that passes the database's texture requests to the folder conversion and maps its
 * outcome to the database's own codes.
 */
#include "cli/texture_bridge.h"

#include "assetdb/texture_services.h"
#include "texture/texture_folder_conversion.h"

namespace {

class KestroTextureServices : public PymTextureServices {
public:
    int CompressTextureFolders(const Qub::PString& subst, const std::string& folder, ResultsLog& log) override {
        switch (::CompressTextureFolders(subst, folder, &log)) {
            case kTextureFoldersConverted: return kTexturesAllDone;
            case kTextureFoldersCrashed: return kTexturesHardFailure;
            default: return kTexturesNotAllDone;
        }
    }
    bool RemoveCompiledTextures(const Qub::PString& subst, const std::string& folder) override {
        // Without the leading :: this would find the member itself and recurse without end.
        return ::RemoveCompiledTextures(subst, folder);
    }
};

}  // namespace

void PymRegisterTextureServices() {
    // Static, so the registered address stays valid after this function returns.
    static KestroTextureServices services;
    PymSetTextureServices(&services);
}
