/*
 * Arms the fault handler before the command starts, and a catch-all around the call gives escaping
 * exceptions the same exit code as faults.
 */
#include "cli/run_guarded.h"

#include "cli/dispatcher.h"
#include "engine/process.h"

bool RunGuarded(const std::function<bool()>& command) {
    Qub::Process::EndOnProcessorFault(kExitCrashed);
    try {
        return command();
    } catch (...) {
        Qub::Process::Terminate(kExitCrashed);
    }
}

bool RunCommandGuarded(ResultsLog& log, ApplicationContext& context, int argc, char** argv) {
    return RunGuarded([&] { return DispatchCommand(log, context, argc, argv); });
}
