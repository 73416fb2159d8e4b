// Any configuration text is checked against the shipped kind definitions,
// upgraded when old, built into a checked tree, exported and deleted again
// without reading out of bounds, looping or leaving pointers behind in the
// library's registries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/log.h"
#include "config/config_text.h"
#include "validation/built_data_folder.h"
#include "validation/container.h"
#include "validation/data_manager.h"
#include "validation/error_handler.h"

namespace {

bool StartLibrary() {
    SetMainThread();
    VeskLib::ErrorHandler::CreateInstance();
    if (!VeskLib::VeskLibInitialise(VeskLib::BuiltDataFolder())) std::abort();
    VeskLib::DataManager::Instance().LoadDefinitions();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartLibrary();
    (void)started;
    SoupHandle config;
    if (!ParseSoupText(config, std::string_view(reinterpret_cast<const char*>(data), size), false, nullptr)) return 0;
    config.MakeContainer();
    VeskLib::ErrorHandler::Instance().ClearMessages();
    VeskLib::DataManager& library = VeskLib::DataManager::Instance();
    library.SetAliasFlag(false);
    library.SetMeshFailure(false);
    {
        VeskLib::Container root;
        if (root.LoadContainer(config)) {
            SoupHandle out;
            root.ExportContainer(out);
        }
    }
    if (library.GetComboTags().size() || library.GetUniqueComboTags().size()) std::abort();
    return 0;
}
