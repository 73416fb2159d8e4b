/*
 * Stores messages as copies in a frame arena, with a vector of pointers keeping their order until
 * Print writes and frees them.
 */
#include "scriptc/compile_log.h"

#include <cstdio>
#include <cstring>

#include "engine/file.h"
#include "engine/process.h"

namespace GSCompiler {

bool CompileLog::Add(const char* text) {
    // Null text is logged as an empty message.
    const char* copy = frames_.StrDup(text ? text : "");
    if (!copy) return false;
    messages_.push_back(copy);
    return true;
}

void CompileLog::Print(const std::string& logFile, bool silent) {
    std::FILE* file = nullptr;
    // Mode "a+" keeps earlier runs' messages; if opening fails, standard output is still written.
    if (!logFile.empty()) file = std::fopen(Qub::ResolvePath(Qub::ToSystemSeparators(logFile)).c_str(), "a+");
    std::string out;
    for (const char* message : messages_) {
        if (file) {
            std::fputs(message, file);
            std::fputc('\n', file);
        }
        if (!silent) {
            out += message;
            out += '\n';
        }
    }
    if (file) std::fclose(file);
    if (!out.empty()) Qub::Process::WriteStdout(out);
    // The pointers lead into the arena, so both are emptied together.
    messages_.clear();
    frames_.Init(Utils::FrameMemory::kDefaultFrameSize);
}

}  // namespace GSCompiler
