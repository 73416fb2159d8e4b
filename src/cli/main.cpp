#include <cstring>
#include <string>
#include <vector>

#include "assetdb/database.h"
#include "assetdb/ipc.h"
#include "assetdb/lifecycle.h"
#include "base/log.h"
#include "cli/application.h"
#include "cli/batch.h"
#include "cli/help_text.h"
#include "cli/print_log.h"
#include "cli/run_guarded.h"
#include "engine/file.h"
#include "engine/file_path.h"
#include "engine/process.h"
#include "material/plugin_registration.h"

extern "C" __attribute__((visibility("default"))) void QubGetPlugins() { RegisterPlugins(); }

namespace {

constexpr int kExitFailed = 255;

struct Run {
    ApplicationContext& context;
    int exitCode = 0;
};

// The index is written at shut-down; a single command's run writes it before
// its log is printed, so that a failed write is an error of that command.
void RunOneCommand(Run& run, int argc, char** argv, bool writeIndex = false) {
    ResultsLog log;
    if (RunCommandGuarded(log, run.context, argc, argv)) run.exitCode = kExitFailed;
    if (writeIndex) PymFlushDatabase();
    if (PymReportIndexWriteFailure(log)) run.exitCode = kExitFailed;
    PrintResultsLog(log);
}

// Shuts down; a write of the index that failed meanwhile gets a log of its own.
void ShutDown(Run& run) {
    ShutdownApplication(run.context);
    ResultsLog log;
    if (!PymReportIndexWriteFailure(log)) return;
    run.exitCode = kExitFailed;
    PrintResultsLog(log);
}

void ReportBatchLine(Run& run, const char* format, int lineNumber) {
    ResultsLog log;
    log.AddMessage(ResultsLog::kError, PropertyRef(), format, lineNumber);
    run.exitCode = kExitFailed;
    PrintResultsLog(log);
}

void RunBatchLine(Run& run, const char* programPath, const std::string& rawLine) {
    std::string line = CutLineBreaks(rawLine);
    // A line of at most 511 characters yields at most 511 arguments.
    std::vector<std::string> arguments = SplitBatchLine(line);
    if (IsSkippedBatchLine(line, arguments)) return;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programPath));
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    RunOneCommand(run, static_cast<int>(arguments.size()) + 1, argv.data());
    Qub::Process::WriteStdout("\n");
    Qub::Process::FlushConsole();
}

// name as the user gave it, path where it is looked for.
bool RunBatchFile(Run& run, const char* programPath, const std::string& name, const std::string& path) {
    Qub::File file;
    if (Qub::File::Exists(path) != 0 || !file.Open(path, Qub::File::kRead)) {
        Qub::Process::WriteStderr("-The file \"" + name + "\" does not exist, please specify a valid filename\n");
        return false;
    }
    BatchLineReader reader([&file](char* buffer, size_t size) { return file.Read(buffer, size); });
    std::string line;
    for (int lineNumber = 1;; ++lineNumber) {
        BatchLineReader::Result result = reader.Next(line);
        if (result == BatchLineReader::Result::kEnd) break;
        if (result == BatchLineReader::Result::kLine) {
            RunBatchLine(run, programPath, line);
            continue;
        }
        ReportBatchLine(
            run, "Line %d of the batch file is longer than 511 characters; it and the lines after it were not run.",
            lineNumber);
        Qub::Process::WriteStdout("\n");
        Qub::Process::FlushConsole();
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string programPath = Qub::Process::ProgramPath();
    std::string indexPath = Qub::Path::Join(Qub::Path::Folder(Qub::Path::Folder(programPath)), "assets.wkx");

    // Only the exact words, case included, ask for the patcher's right to attach.
    bool patcher = argc == 3 && std::strcmp(argv[1], "repairdatabase") == 0 && std::strcmp(argv[2], "patcher") == 0;
    if (!IPCAttach(indexPath, patcher)) {
        Qub::Process::WriteStderr(std::string("- Unable to open IPC controller ") + (patcher ? "1" : "0") + "\n");
        Qub::Process::FlushConsole();
        return -1;
    }

    if (argc < 2) {
        Qub::Process::WriteStdout(std::string(kHelpText) + "\n");
        Qub::Process::FlushConsole();
        IPCDetach();
        return -1;
    }
    if (Qub::String(argv[1]).EqualsIgnoreCase("help")) {
        Qub::Process::WriteStdout(std::string(kHelpText) + "\n");
        Qub::Process::FlushConsole();
        IPCDetach();
        return 0;
    }

    ApplicationContext context;
    if (InitialiseApplication(context, programPath, argc, argv)) {
        Qub::Process::FlushConsole();
        IPCDetach();
        return -1;
    }
    SetApplicationName("KestroUtil");

    Run run{context};
    if (argv[1][0] == '@') {
        // A relative batch file name is the user's: it is found from the folder they started in.
        std::string name = argv[1] + 1;
        std::string path = Qub::Path::IsAbsolute(name) ? name : Qub::Path::Join(SavedWorkingFolder(), name);
        if (!RunBatchFile(run, argv[0], name, path)) {
            ShutDown(run);
            Qub::Process::FlushConsole();
            return -1;
        }
    } else {
        RunOneCommand(run, argc, argv, true);
    }
    ShutDown(run);
    Qub::Process::Terminate(run.exitCode);
}
