// Any bytes as the user's "settings/kuid.txt": the settings load or refuse
// the file; a file they refuse is never written over, a KUID they cannot
// give out is a reason in the log, and one they give out is the base that
// the file then holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "assetdb/asset_index.h"
#include "assetdb/kuid_generation.h"
#include "base/results_log.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& root = fuzzsupport::ProcessFolder("kuid-settings-fuzz");
    const std::filesystem::path file = root / "settings" / "kuid.txt";
    const std::string_view bytes = fuzzsupport::Bytes(data, size);
    fuzzsupport::WriteFile(file, bytes);
    gPymAssetIndex.Clear();  // every KUID is free

    PymKuidSettings settings;
    settings.Load(root.string());
    settings.GetUserId();
    ResultsLog log;
    const KUID generated = settings.Generate(&log);
    const bool written = fuzzsupport::ReadFile(file) != bytes;
    if (generated.IsNull()) {
        // Nothing was given out and the reason told; a file that may not be
        // written over is as it was.
        if (log.ErrorCount() != 1) std::abort();
        const std::string reason(log.LineAt(0)->text.View());
        if (reason.find("it is left as it is") != std::string::npos && written) std::abort();
        return 0;
    }
    if (!generated.IsValid() || settings.BaseKuid() != generated) std::abort();
    // What was written reads back as the base that was given out.
    PymKuidSettings again;
    again.Load(root.string());
    if (written && again.BaseKuid() != generated) std::abort();
    return 0;
}
