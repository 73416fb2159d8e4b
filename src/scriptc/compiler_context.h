// CompilerContext: one build: the main source and every file it includes,
// compiled depth first into one symbol table, then code generation over the
// main source. It holds what the library writer needs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scriptc/compile_unit.h"
#include "scriptc/library.h"
#include "scriptc/source_reader.h"
#include "scriptc/symbol_table.h"

namespace GSCompiler {

class CompileLog;

class CompilerContext : public GSSymbolTable {
public:
    explicit CompilerContext(const IncludePathList& paths) : paths_(paths) {}
    ~CompilerContext() override;

    // Compiles fileName (a name ending in ".gse" is compiled under its ".gs"
    // name) with its includes and generates its code. 0 on success, else the
    // error count of the failed stage (1 for an internal failure).
    int Build(const std::string& fileName, CompileLog* log);
    // The same for a main source held in memory; its includes are read from the folders.
    int BuildText(const std::string& fileName, std::string_view text, CompileLog* log);
    // Reads, parses and analyses one file after every file it includes that
    // the build has not met yet. 0, or the errors of this file or its includes.
    int CompileFile(const std::string& fileName, CompileUnit& unit, bool isMain, const std::string_view* text = nullptr);
    // Forgets the build: symbols, trees, classes, strings and dependencies.
    void Reset();

    CompileUnit& MainUnit() { return mainUnit_; }
    CompileLog* Log() const { return log_; }
    std::vector<std::unique_ptr<GSCClass>>& Classes() { return classes_; }
    StringTable& Strings() { return strings_; }
    // The compiled sources by dependency index; the main source is 0.
    const std::vector<GSDependentSymbol*>& Dependencies() const { return dependencies_; }

private:
    struct OpenFile;
    int BuildMain(const std::string& fileName, const std::string_view* text, CompileLog* log);
    // Reads and parses a file and registers it as a dependency; on success
    // it is open (last in open), to have its includes compiled.
    int OpenSource(const std::string& fileName, CompileUnit& unit, std::unique_ptr<CompileUnit> owned, bool isMain,
                   const std::string_view* text, std::vector<OpenFile>& open);
    // The semantic pass over a file whose includes are compiled.
    int AnalyseFile(OpenFile& file);

    const IncludePathList& paths_;
    CompileLog* log_ = nullptr;
    CompileUnit mainUnit_;
    std::vector<std::unique_ptr<GSCClass>> classes_;
    StringTable strings_;
    std::vector<GSDependentSymbol*> dependencies_;
};

}  // namespace GSCompiler
