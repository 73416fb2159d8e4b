/*
 * Compiles a main source and the files it includes into one symbol table, then generates code. A
 * stack of open files drives the work: OpenSource reads, parses and registers a file, CompileFile
 * walks its include declarations, and AnalyseFile checks it once those are done. Error counts pass
 * from an include to the file that opened it, and so on up to the main source. Each build starts
 * with Reset and Init, so one context can build several times.
 */
#include "scriptc/compiler_context.h"

#include <cctype>

#include "scriptc/checksum.h"
#include "scriptc/codegen.h"
#include "scriptc/compile_log.h"
#include "scriptc/semantic.h"

namespace GSCompiler {

CompilerContext::~CompilerContext() { Reset(); }

void CompilerContext::Reset() {
    Clear();
    mainUnit_.Free();
    strings_.Clear();
    classes_.clear();
    // These are plain pointers to symbols, so clearing the vector frees none of them.
    dependencies_.clear();
}

int CompilerContext::Build(const std::string& fileName, CompileLog* log) {
    // A scrambled source compiles under the name of the plain one.
    std::string name = fileName;
    if (!name.empty() && name.back() == 'e') name.pop_back();
    return BuildMain(name, nullptr, log);
}

int CompilerContext::BuildText(const std::string& fileName, std::string_view text, CompileLog* log) {
    return BuildMain(fileName, &text, log);
}

int CompilerContext::BuildMain(const std::string& name, const std::string_view* text, CompileLog* log) {
    Reset();
    Init();
    log_ = log;
    mainUnit_.Init(this, log);
    int result = CompileFile(name, mainUnit_, true, text);
    if (result != 0) {
        if (log) log->Add("\nBuild Failed...");
        return result;
    }
    if (!GenerateCode(*this)) {
        if (log) log->Add("\nInternal Code Generation Error...");
        return 1;
    }
    return 0;
}

// A file whose includes are being compiled before it is analysed.
struct CompilerContext::OpenFile {
    // Points at the main unit or at the object in owned; its address stays valid when the vector
    // grows and moves the unique_ptr.
    CompileUnit* unit;
    std::unique_ptr<CompileUnit> owned;  // an include's unit, which lives while the include is open
    std::string baseName;
    bool isMain;
    // Where the include scan resumes once this file is on top of the stack again.
    ParseNode* nextDeclaration;
    int includeErrors = 0;
};

int CompilerContext::CompileFile(const std::string& fileName, CompileUnit& unit, bool isMain, const std::string_view* text) {
    // Depth first without recursion, so a chain of includes may be as long as
    // the sources: each file's includes are compiled, in order, before the
    // file itself is analysed; a file compiled already is not read again.
    auto notCompiledYet = [this](const ParseNode* declaration) {
        return declaration->Is(NODE_DECL, DECL_INCLUDE) && !FindGlobal(StripDirectory(declaration->child[0]->value.text));
    };
    std::vector<OpenFile> open;
    int result = OpenSource(fileName, unit, nullptr, isMain, text, open);
    if (result != 0) return result;
    while (true) {
        OpenFile& file = open.back();
        ParseNode* include = file.nextDeclaration;
        while (include && !notCompiledYet(include)) include = include->next;
        if (include) {
            // Stored before OpenSource runs, because its push_back may reallocate the vector and
            // leave the reference file dangling.
            file.nextDeclaration = include->next;
            auto includeUnit = std::make_unique<CompileUnit>();
            includeUnit->Init(this, log_);
            // Taken before the move below: arguments are evaluated in no fixed order, so
            // includeUnit could already be empty there.
            CompileUnit& included = *includeUnit;
            int errors = OpenSource(include->child[0]->value.text, included, std::move(includeUnit), false, nullptr, open);
            if (errors != 0) open.back().includeErrors += errors;  // the including file's, as nothing was opened
            continue;
        }
        // No include is left to open. If main includes left and left includes base, the files are
        // analysed in the order base, left, main.
        result = AnalyseFile(file);
        open.pop_back();
        if (open.empty()) return result;
        open.back().includeErrors += result;
    }
}

int CompilerContext::OpenSource(const std::string& fileName, CompileUnit& unit, std::unique_ptr<CompileUnit> owned,
                                bool isMain, const std::string_view* text, std::vector<OpenFile>& open) {
    std::string lower = fileName;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int read = text ? ParseSource(lower, unit, text->data(), text->size()) : ReadSource(lower, unit, paths_);
    if (read != 0) return read;

    std::string baseName(StripDirectory(lower));
    GSDependentSymbol* file = NewDependentSymbol(baseName);
    // Registered before its own includes are looked at, so a file that includes an open one finds
    // it here and a circle of includes ends.
    if (!Declare(nullptr, file, false)) {
        Release(file);
        unit.Printf("%s", "Internal Compiler Error.");
        return 1;
    }
    file->sourceChecksum = unit.sourceChecksum;
    file->fileNameChecksum = unit.fileNameChecksum;
    // The size before the push is the position the file is about to take: 0 for the main source, 1
    // for the first include opened.
    file->index = static_cast<int32_t>(dependencies_.size());
    dependencies_.push_back(file);
    open.push_back(OpenFile{&unit, std::move(owned), baseName, isMain, unit.root});
    return 0;
}

int CompilerContext::AnalyseFile(OpenFile& file) {
    ResetReferences();
    // A file with failed includes is not analysed; it hands their count on, which its own includer
    // adds in turn.
    if (file.includeErrors != 0) return file.includeErrors;
    GSSymbol* self = FindGlobal(file.baseName);
    if (!self || self->kind != SYM_DEPENDENT) return 1;
    currentDependent = static_cast<GSDependentSymbol*>(self);
    CompileUnit& unit = *file.unit;
    unit.errors = 0;
    if (!unit.root) return 1;
    return AnalyseUnit(unit, *this, !file.isMain);
}

}  // namespace GSCompiler
