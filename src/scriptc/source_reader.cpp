/*
 * Turns a file name into a parsed unit: ReadSource searches the include folders in order, loads
 * the first match and passes its text to ParseSource, which parses it and then records the
 * checksums of text and name. Failures return 1 and leave the checksums unset by this code.
 */
#include "scriptc/source_reader.h"

#include "engine/file.h"
#include "engine/file_path.h"
#include "scriptc/checksum.h"
#include "scriptc/compile_unit.h"
#include "scriptc/parse_text.h"
#include "scriptc/script_file.h"

namespace GSCompiler {

namespace {

// Qub::File::Exists answers 0 when the file is there, hence the comparison.
bool Exists(const std::string& archive, const std::string& path) {
    return archive.empty() ? Qub::File::Exists(path) == 0 : Qub::File::Exists(archive, path) == 0;
}

// The first folder holding the file, in the plain form before the scrambled one.
bool FindSource(const std::string& fileName, const IncludePathList& paths, std::string& found, std::string& archive) {
    for (const IncludePath& entry : paths) {
        // Set before the test, so after a failed search it names the last archive tried, which the
        // error message of ReadSource prints.
        archive = entry.archive;
        std::string candidate = Qub::Path::Join(entry.folder, fileName);
        if (Exists(archive, candidate)) {
            found = candidate;
            return true;
        }
        // Names with another extension have no scrambled form to try.
        if (Qub::Path::IsExt(candidate, "gs")) {
            std::string scrambled = Qub::Path::SetExt(candidate, "gse");
            if (Exists(archive, scrambled)) {
                found = scrambled;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

int ParseSource(const std::string& fileName, CompileUnit& unit, const char* text, size_t length) {
    unit.SetFileName(fileName);
    if (ParseText(unit, text, length) != 0) return 1;
    unit.sourceChecksum = Crc32(text, length);
    unit.fileNameChecksum = Crc32LowerName(StripDirectory(fileName));
    return 0;
}

int ReadSource(const std::string& fileName, CompileUnit& unit, const IncludePathList& paths) {
    unit.SetFileName(fileName);
    std::string path, archive;
    ScriptFile file;
    // Load runs just when a path was found.
    if (!FindSource(fileName, paths, path, archive) || !file.Load(archive, path)) {
        unit.Printf("Could not read file %s %s.", archive.c_str(), fileName.c_str());
        unit.CountError();
        return 1;
    }
    const char* text = file.GetText();
    if (!text) {
        unit.CountError();
        return 1;
    }
    return ParseSource(fileName, unit, text, file.Length());
}

}  // namespace GSCompiler
