// What the asset database asks of the texture conversion, which lives in a
// higher layer (src/texture). Start-up registers the real conversion; until
// then textures are left as they are and every call reports success.
#pragma once

#include <string>

#include "base/results_log.h"
#include "engine/pstring.h"

// Results of CompressTextureFolders.
enum : int {
    kTexturesNotAllDone = 0,  // a folder could not be listed, or a job did not succeed
    kTexturesHardFailure = 1,  // a job failed hard; its error line is in the log
    kTexturesAllDone = 2,
};

class PymTextureServices {
public:
    virtual ~PymTextureServices() = default;

    // Converts every "*texture.txt" below the folder (through the subst when
    // it is not empty) on the job queue's workers and waits for them.
    virtual int CompressTextureFolders(const Qub::PString&, const std::string&, ResultsLog&) {
        return kTexturesAllDone;
    }
    // Deletes the compiled texture beside every "*texture.txt" below the
    // folder; true when every deletion succeeded.
    virtual bool RemoveCompiledTextures(const Qub::PString&, const std::string&) { return true; }
};

// The registered services, or the default that leaves textures alone.
PymTextureServices& PymTextures();
// Registers services that outlive every later call; null restores the default.
void PymSetTextureServices(PymTextureServices* services);
