// Start-up and shut-down of the program and the engine objects they own.
#pragma once

#include <memory>
#include <string>

#include "engine/os.h"
#include "engine/render_kernel.h"
#include "engine/resource_system.h"

// The engine objects start-up makes and shut-down deletes.
struct ApplicationContext {
    std::unique_ptr<Qub::ResourceSystem> resourceSystem;
    std::unique_ptr<Qub::RenderKernel> renderKernel;
    std::unique_ptr<Qub::OS> os;
};

// The folder the process was started in, before start-up changed to the program folder.
const std::string& SavedWorkingFolder();

// True when start-up failed; its message has then gone to standard error.
bool InitialiseApplication(ApplicationContext& context, const std::string& programPath, int argc, char** argv);
// Always false.
bool ShutdownApplication(ApplicationContext& context);
