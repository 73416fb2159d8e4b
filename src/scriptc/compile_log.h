// CompileLog: every message of one compiler run, kept in the order added
// and printed at the end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/frame_memory.h"

namespace GSCompiler {

class CompileLog {
public:
    CompileLog() = default;
    CompileLog(const CompileLog&) = delete;
    CompileLog& operator=(const CompileLog&) = delete;

    // Copies the text into the log; false (the message dropped) when it is
    // longer than one frame of the log's arena.
    bool Add(const char* text);
    size_t Count() const { return messages_.size(); }
    const char* Message(size_t index) const { return messages_[index]; }

    // Appends each message and a line end to the file logFile when it is not
    // empty and can be opened, and writes them to standard output unless
    // silent; then frees the messages.
    void Print(const std::string& logFile, bool silent);

private:
    Utils::FrameMemory frames_;
    std::vector<const char*> messages_;
};

}  // namespace GSCompiler
