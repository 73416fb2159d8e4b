/*
 * Brings up the validation library, the engine and the asset database, and takes them down again.
 * Start-up fills the caller's context with the engine objects, connects the services that use
 * them, and returns at the first failed step. Shut-down ends the database first, then disconnects
 * the services before deleting the engine objects they were given.
 */
#include "cli/application.h"

#include <strings.h>

#include "assetdb/asset_index.h"
#include "assetdb/database.h"
#include "assetdb/folder_layout.h"
#include "assetdb/ipc.h"
#include "assetdb/kuid_generation.h"
#include "assetdb/kuid_settings.h"
#include "cli/mesh_bridge.h"
#include "cli/texture_bridge.h"
#include "engine/file_path.h"
#include "engine/plugin.h"
#include "engine/process.h"
#include "engine/qlog.h"
#include "net/net_online_services.h"
#include "validation/data_manager.h"
#include "validation/error_handler.h"
#include "validation/validation_driver.h"

namespace {
std::string gSavedWorkingFolder;
// Held for the run, as the engine's bitmap plug-in type; nothing reads it.
const Qub::PluginType* gBitmapPluginType = nullptr;
VeskLib::VeskValidationServices gValidationServices;

// Matches a whole argument in any case: "NoRender" counts, "-norender" does not. Null entries are
// skipped.
bool HasNoRenderArgument(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (argv[i] && strcasecmp(argv[i], "norender") == 0) return true;
    return false;
}
}  // namespace

const std::string& SavedWorkingFolder() { return gSavedWorkingFolder; }

bool InitialiseApplication(ApplicationContext& context, const std::string& programPath, int argc, char** argv) {
    VeskLib::ErrorHandler::CreateInstance();
    std::string programFolder = Qub::Path::Folder(Qub::Path::Normalize(programPath));
    // Must be read before the next line changes the working folder.
    gSavedWorkingFolder = Qub::Process::GetCwd();
    Qub::Process::SetCwd(programFolder);
    if (!VeskLib::VeskLibInitialise(Qub::Path::Join(programFolder, "VeskData/"))) {
        Qub::Process::WriteStderr("- VeskLib initialisation failed.\n");
        return true;
    }

    const char* options = HasNoRenderArgument(argc, argv) ? "-NullRender -LogFile=/dev/null"
                                                          : "-render=OpenGL -hidewindow -LogFile=/dev/null";
    context.os = std::make_unique<Qub::OS>("Kestro Util", options);
    context.resourceSystem = std::make_unique<Qub::ResourceSystem>();
    context.renderKernel = std::make_unique<Qub::RenderKernel>();
    if (!context.os->Init()) {
        Qub::Process::WriteStderr("- Qub OS initialisation failed.\n");
        return true;
    }
    Qub::Options& engineOptions = context.os->GetOptions();
    engineOptions.Init("KestroUtil", "");
    Qub::Log::Init(engineOptions);
    context.resourceSystem->Init(engineOptions);
    if (!context.renderKernel->Init(*context.os, 0)) {
        Qub::Process::WriteStderr("- Unable to initialize render system\n\n");
        return true;
    }
    PymRegisterNetServices();
    PymRegisterTextureServices();
    RegisterMeshServices(*context.renderKernel);
    // The scene receives plain pointers, so the context's objects must outlive the DataManager
    // instance.
    VeskLib::DataManager::Instance().SetupScene(
        VeskLib::SceneContext{context.resourceSystem.get(), context.renderKernel.get(), context.os.get()});
    VeskLib::DataManager::Instance().RegisterKestroBumpVertexType();
    PymSetValidationServices(&gValidationServices);

    // The user data folders, the database and the KUID settings all share this one root.
    std::string installationRoot = Qub::Path::Folder(programFolder);
    CreateUserDataFolders(installationRoot);
    PymDatabaseOptions databaseOptions;
    databaseOptions.rootFolder = installationRoot;
    PymInitialise(databaseOptions);
    PymSetKuidSettingsRoot(installationRoot);
    SetKuidGenerator([] { return PymGenerateKuid(nullptr); });
    gBitmapPluginType =
        Qub::PluginSystem::LookupPluginType(Qub::UId{"4C414E80-BBDA-11d4-9AD7-0001025364B8"}, Qub::PString("bmp"));
    return false;
}

bool ShutdownApplication(ApplicationContext& context) {
    PymShutdown();
    // The process leaves the shared record before it ends, so that the record goes with its last process.
    IPCDetach();
    VeskLib::DataManager::Instance().UnregisterKestroBumpVertexType();
    // Goes before the engine objects, because its scene still points at them.
    VeskLib::DataManager::DestroyInstance();
    PymSetValidationServices(nullptr);
    ReleaseUserDataFolders();
    UnregisterMeshServices();
    // The reverse of the order in which they were made. The struct's own destructor would delete
    // the OS first, being the last member, so these explicit resets keep the OS alive until the
    // other two are gone.
    context.renderKernel.reset();
    context.resourceSystem.reset();
    context.os.reset();
    // The log closes after the engine objects, so it is still open while they are being deleted.
    Qub::Log::Shutdown();
    VeskLib::ErrorHandler::DestroyInstance();
    return false;
}
