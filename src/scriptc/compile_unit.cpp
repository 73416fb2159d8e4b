/*
 * Owns the memory of one unit's parse tree and texts, and formats its messages for a log that may
 * be absent. Init must set the context and log before messages can reach anyone; Report and
 * ReportIn count first, then pass their text through LogAt and Printf.
 */
#include "scriptc/compile_unit.h"

#include <cstdarg>
#include <cstdio>

#include "scriptc/compile_log.h"

namespace GSCompiler {

namespace {
constexpr uint32_t kNodesPerBlock = 256;
constexpr uint32_t kNodeBlockLimit = 4096;
constexpr size_t kMessageCapacity = 256;  // 255 characters and the terminator
}  // namespace

CompileUnit::CompileUnit() { Init(nullptr, nullptr); }

void CompileUnit::Init(CompilerContext* context, CompileLog* log) {
    nodes_.Init(kNodeBlockLimit, sizeof(ParseNode), kNodesPerBlock);
    texts_.Reset(Utils::FrameMemory::kDefaultFrameSize);
    fileName_ = "";
    root = nullptr;
    sourceChecksum = fileNameChecksum = 0;
    errors = warnings = 0;
    context_ = context;
    log_ = log;
}

// Counts, checksums, context and log survive, so the outcome can still be read once the tree is
// gone.
void CompileUnit::Free() {
    nodes_.FreeBlocks();
    texts_.Reset(Utils::FrameMemory::kDefaultFrameSize);
    // The old name lay in the texts just released.
    fileName_ = "";
    root = nullptr;
}

ParseNode* CompileUnit::NewNode(int32_t category, int32_t kind, int32_t line, int32_t subCode) {
    if (nodes_.ElementSize() == 0) nodes_.Init(kNodeBlockLimit, sizeof(ParseNode), kNodesPerBlock);
    auto* node = static_cast<ParseNode*>(nodes_.Alloc());  // zeroed: links, value and marks cleared
    node->category = category;
    node->kind = kind;
    node->line = line;
    node->subCode = subCode;
    node->valueType = kNoType;
    return node;
}

void CompileUnit::Printf(const char* format, ...) {
    if (!log_) return;
    char text[kMessageCapacity];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log_->Add(text);
}

void CompileUnit::LogAt(const char* fileName, int32_t line, const char* message) {
    // The prefix shares Printf's 255 characters: "main.gs(1) : " takes 13 and leaves 242 for the
    // message. Passing the message as an argument keeps its percent signs literal.
    Printf("%s(%d) : %s", fileName ? fileName : "", line, message);
}

void CompileUnit::Report(bool error, bool warning, int32_t line, const char* format, ...) {
    // Counted before the log check, so a unit without a log still knows that it failed.
    if (error) ++errors;
    if (warning) ++warnings;
    if (!log_) return;
    char message[kMessageCapacity];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    LogAt(fileName_, line, message);
}

void CompileUnit::ReportIn(bool error, bool warning, const char* fileName, int32_t line, const char* format, ...) {
    if (error) ++errors;
    if (warning) ++warnings;
    if (!log_) return;
    char message[kMessageCapacity];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    LogAt(fileName, line, message);
}

}  // namespace GSCompiler
