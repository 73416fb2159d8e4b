/*
 * Turns a command line into one build and writes the finished library to disk. GSCompilerMain
 * collects the options and the source name, BuildLibrary compiles through a CompilerContext and
 * serialises the result into memory, and WriteLibraryFile puts that image in place by way of a
 * temporary file. Messages gather in one CompileLog, which is printed after the build, while the
 * usage text and the manual go straight to standard output. The error count travels back unchanged
 * as the result of the command.
 */
#include "scriptc/compiler_main.h"

#include <string>
#include <vector>

#include "engine/file.h"
#include "engine/file_path.h"
#include "engine/process.h"
#include "engine/qstring.h"
#include "scriptc/byte_buffer.h"
#include "scriptc/checksum.h"
#include "scriptc/compile_log.h"
#include "scriptc/compiler_context.h"
#include "scriptc/library_writer.h"

extern const char kLanguageManualText[];

const char* LanguageManual() { return kLanguageManualText; }

namespace GSCompiler {

namespace {

constexpr float kCompilerVersion = 1.02f;

// A null program path becomes an empty name, since a string cannot be built from a null pointer.
void PrintUsage(const char* programPath) {
    std::string name(StripDirectory(programPath ? programPath : ""));
    std::string text = Qub::Format("MOLVI ZuzaDivada Compiler V%4.2f\n\n", kCompilerVersion);
    text += Qub::Format("%s returns number of compile errors\n", name.c_str());
    text += Qub::Format("%s <option> <option>..\nwhere <option> is one of the following\n\n", name.c_str());
    text +=
        "<-d> print documentation, u might wanna pipe it to a text document =)\n"
        "<-s> silent\n"
        "<-bfilename> dump the build info (compile log) to file\n"
        "<-ppathname> output path\n"
        "<-ofilename> output library filename\n"
        "<filename> input source file\n"
        "<-ipathname> additional include path\n";
    Qub::Process::WriteStdout(text);
}

// Keeps the two failures apart so that BuildLibrary can log a different message for each.
enum class WriteResult { kWritten, kNotOpened, kNotWritten };

// The image goes into a new file beside the target, which replaces the
// target only when every byte is on disk.
WriteResult WriteLibraryFile(const std::string& path, const ByteBuffer& image, LibraryFileWriter& writer) {
    std::string folder = Qub::Path::Folder(path);
    std::string temporary;
    // For "out/a.gsl" the new file is created in "out" with the prefix ".a.gsl.". A bare file name
    // has no folder part, so "." stands in for it.
    if (!Qub::File::CreateUnique(folder.empty() ? "." : folder, "." + Qub::Path::FileName(path) + ".", temporary))
        return WriteResult::kNotOpened;
    bool written;
    {
        // The inner block closes the file before Replace moves it over the target.
        Qub::File file;
        if (!file.Open(temporary, Qub::File::kCreate)) {
            Qub::File::Unlink(temporary);
            return WriteResult::kNotOpened;
        }
        written = writer.Write(file, image.Data(), image.Size()) == image.Size() && file.Flush();
    }
    if (written && Qub::File::Replace(temporary, path)) return WriteResult::kWritten;
    // A short write, a failed flush and a failed replacement all end here, so no temporary file
    // stays behind.
    Qub::File::Unlink(temporary);
    return WriteResult::kNotWritten;
}

}  // namespace

size_t LibraryFileWriter::Write(Qub::File& file, const uint8_t* bytes, size_t size) { return file.Write(bytes, size); }

int BuildLibrary(const std::string& source, const std::string* outputPath, const std::vector<std::string>& includeFolders,
                 CompileLog* log, LibraryFileWriter* writer) {
    // The source's own folder is searched first.
    IncludePathList paths;
    // The context keeps a reference to this list, so the list is declared first and outlives it.
    paths.push_back({Qub::Path::Folder(source), std::string()});
    for (const std::string& folder : includeFolders) paths.push_back({folder, std::string()});

    // Only the bare name is compiled; the folder is found again through the first search path.
    std::string buildName(StripDirectory(source));
    CompilerContext context(paths);
    int result = context.Build(buildName, log);

    // An output path names a folder only when it ends in a separator.
    std::string folder = Qub::Path::Folder(outputPath ? *outputPath : source);
    std::string libraryName = Qub::Path::SetExt(buildName, "");
    if (result == 0) {
        // The whole image is built in memory first, so a failure in WriteLibrary touches no file.
        ByteBuffer image(1024);
        if (!WriteLibrary(image, context, source)) {
            result = 1;
            if (log) log->Add("Internal Compiler Error.\n");
        } else {
            std::string path = folder;
            // An empty folder stays empty, which makes the path relative to the current directory
            // instead of the root.
            if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '/';
            path += libraryName + ".gsl";
            LibraryFileWriter diskWriter;
            WriteResult written = WriteLibraryFile(path, image, writer ? *writer : diskWriter);
            if (written != WriteResult::kWritten) {
                result = 1;
                if (log)
                    log->Add(written == WriteResult::kNotOpened ? "Unable to open output file.\n" : "Unable to write output file.\n");
            }
        }
    }
    context.Reset();
    return result;
}

}  // namespace GSCompiler

int GSCompilerMain(int argc, char** argv) {
    GSCompiler::CompileLog log;
    std::string source, logFile, outputPath;
    bool hasOutputPath = false, silent = false;
    std::vector<std::string> includeFolders;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i] ? argv[i] : "";
        if (argument[0] != '-') {
            // A later name replaces an earlier one, so one run compiles one source.
            source = argument;
            continue;
        }
        // Only the letter after the dash selects the option, and its value follows without a
        // space: "-bbuild.log" gives "build.log".
        switch (argument[1]) {
            case '\0': break;  // "-" alone
            case 's': silent = true; break;
            case 'b': logFile = argument + 2; break;
            case 'p':
                outputPath = argument + 2;
                // A separate flag, so that "-p" with nothing after it still differs from no "-p"
                // at all.
                hasOutputPath = true;
                break;
            case 'i': includeFolders.emplace_back(argument + 2); break;
            case 'd':
                Qub::Process::WriteStdout(std::string(LanguageManual()) + "\n");
                // Returns at once: nothing is compiled, later arguments are not read and no log is
                // written.
                return 0;
            default: break;  // -c, -t, -l and -o are accepted and change nothing, as does any other letter
        }
    }
    int result;
    if (!source.empty()) {
        result = GSCompiler::BuildLibrary(source, hasOutputPath ? &outputPath : nullptr, includeFolders, &log);
    } else {
        GSCompiler::PrintUsage(argc > 0 ? argv[0] : "");
        result = 1;
    }
    // Also runs after the usage text, so a log file named with "-b" is handled even when there was
    // no source.
    log.Print(logFile, silent);
    return result;
}
