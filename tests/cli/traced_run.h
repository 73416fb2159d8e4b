// Runs the built program under ptrace, so that a test can kill it on entry
// to a chosen system call that changes the installation's files, as a power
// cut would, or make such calls fail, as a file held open or a read-only
// folder would. A file-changing call is one that creates, writes, truncates,
// renames, links or removes an entry below the installation root, outside
// the program's own folder; making a folder that is there or removing an
// entry that is not does not count.
#pragma once

#include <string>
#include <vector>

#include "program_runner.h"

struct TracedRun {
    // SIGKILL on entry to the n-th file-changing call, before it runs (1: the first); 0: never.
    int killAt = 0;
    // File-changing calls on this path or below it fail with EACCES, not run; empty: none.
    std::string refuseBelow;
};

struct TracedResult {
    ProgramResult result;  // exit code 128 + 9 when killed
    bool killed = false;
    int fileChanges = 0;  // the file-changing calls entered, the refused ones too
};

// False where the system does not let a test trace its child, or on a
// processor this tracer does not know.
bool TracingAvailable();

// Runs the program on the installation from its root, as TempInstallation::Run does.
TracedResult RunTraced(const TempInstallation& inst, const std::vector<std::string>& arguments, const TracedRun& how);
