// CompileUnit: one source file being compiled: its parse tree in a node
// arena, its texts, its identity checksums, and the counted reporters that
// every stage writes its messages through.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/block_memory.h"
#include "scriptc/parse_node.h"
#include "scriptc/text_pool.h"

namespace GSCompiler {

class CompileLog;
class CompilerContext;

class CompileUnit {
public:
    CompileUnit();
    CompileUnit(const CompileUnit&) = delete;
    CompileUnit& operator=(const CompileUnit&) = delete;

    // Frees the tree and texts and starts empty for the context, reporting into log (may be null).
    void Init(CompilerContext* context, CompileLog* log);
    // Frees the node blocks and texts.
    void Free();

    // A node with every link, value and mark cleared and no type yet.
    ParseNode* NewNode(int32_t category, int32_t kind, int32_t line, int32_t subCode = -1);
    // A copy of text that lives as long as the unit's tree.
    const char* CopyText(std::string_view text) { return texts_.Copy(text); }
    void SetFileName(std::string_view name) { fileName_ = CopyText(name); }

    // Logs the formatted text (at most 255 characters) when the unit has a log.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Counts an error and/or a warning and logs "file(line) : message".
    void Report(bool error, bool warning, int32_t line, const char* format, ...) __attribute__((format(printf, 5, 6)));
    // The same for a message about another file.
    void ReportIn(bool error, bool warning, const char* fileName, int32_t line, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    // Counts one error without a message.
    void CountError() { ++errors; }

    const char* FileName() const { return fileName_; }
    CompilerContext* Context() const { return context_; }
    CompileLog* Log() const { return log_; }

    ParseNode* root = nullptr;
    uint32_t sourceChecksum = 0;
    uint32_t fileNameChecksum = 0;
    int32_t errors = 0;
    int32_t warnings = 0;

private:
    void LogAt(const char* fileName, int32_t line, const char* message);

    Utils::BlockMemory nodes_;
    TextPool texts_;
    const char* fileName_ = "";
    CompilerContext* context_ = nullptr;
    CompileLog* log_ = nullptr;
};

}  // namespace GSCompiler
