#include "config/soup_file.h"

#include <algorithm>

#include "base/file_stream.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "config/binary_tag_file.h"
#include "config/config_text.h"
#include "engine/file.h"
#include "engine/file_path.h"
#include "engine/process.h"
#include "engine/qstring.h"

namespace {

// The real path of (subst, path): inside the subst's folder, or the path as given.
bool RealPath(const std::string& path, const Qub::PString& subst, std::string& real) {
    if (subst.IsEmpty()) {
        real = path;
        return true;
    }
    return Qub::File::SubstPath(subst.c_str(), path, real);
}

// The rest of the file, read in pieces until one comes back short: asking for
// its size first would cost two more calls into the system per file, and a
// rebuild reads tens of thousands of small configurations.
std::string ReadRest(Qub::File& file) {
    constexpr size_t kFirst = 16384;
    constexpr size_t kLargest = size_t{1} << 24;
    char first[kFirst];
    const size_t got = file.Read(first, kFirst);
    std::string text(first, got);
    if (got < kFirst) return text;
    // A larger file: the rest in ever larger pieces, read straight into the text.
    for (size_t piece = 2 * kFirst;; piece = std::min(2 * piece, kLargest)) {
        const size_t size = text.size();
        text.resize(size + piece);
        const size_t more = file.Read(text.data() + size, piece);
        text.resize(size + more);
        if (more < piece) return text;
    }
}

bool WriteForm(SoupFormat format, const SoupHandle& soup, TStream& stream, std::string* error) {
    return format == SoupFormat::kText ? WriteSoupText(soup, stream, error) : WriteSoupBinary(soup, stream, error);
}

// The file is written beside the file the path leads to and moved over it;
// target becomes that file, reason says why when it fails.
bool SaveSoupFileAt(const std::string& path, const Qub::PString& subst, const SoupHandle& soup, SoupFormat format,
                    std::string& target, std::string& reason) {
    if (format == SoupFormat::kUnknown) {
        reason = "its extension names no configuration form";
        return false;
    }
    std::string real;
    if (!RealPath(path, subst, real)) {
        reason = "it is not inside a folder of subst '" + std::string(subst.View()) + "'";
        return false;
    }
    if (!Qub::FollowLinks(real, target)) {
        reason = "its symbolic links lead round in a loop";
        return false;
    }
    std::string folder = Qub::Path::Folder(target);
    // Written through the descriptor that made it: opening the new file again
    // to truncate it would have the file system flush it on close.
    TFile file;
    if (!file.GetFile().OpenUnique(folder.empty() ? "." : folder, "." + Qub::Path::FileName(target) + ".")) {
        reason = "no new file can be made in the folder \"" + folder + "\" (" + Qub::LastErrorText() + ")";
        return false;
    }
    const std::string temporary = file.GetFile().OpenedPath();
    std::string error;
    bool ok = WriteForm(format, soup, file, &error);
    if (ok && file.Error() != TStream::kNoError) {
        ok = false;
        error = "the file could not be written (" + Qub::LastErrorText() + ")";
    }
    file.Close();
    if (ok && !Qub::File::ReplaceExactly(temporary, target)) {
        ok = false;
        error = "the new file could not be moved over the old one (" + Qub::LastErrorText() + ")";
    }
    if (!ok) {
        Qub::File::Unlink(temporary);
        reason = error.empty() ? "it could not be created" : error;
    }
    return ok;
}

}  // namespace

SoupFormat SoupFormatFor(std::string_view path, std::string_view forcedExtension) {
    std::string_view extension = forcedExtension;
    if (!FindExtension(extension, path)) return SoupFormat::kUnknown;
    Qub::String ext(extension);
    if (ext.EqualsIgnoreCase("txt")) return SoupFormat::kText;
    if (ext.EqualsIgnoreCase("chump") || ext.EqualsIgnoreCase("cdp") || ext.EqualsIgnoreCase("cdp2"))
        return SoupFormat::kBinary;
    return SoupFormat::kUnknown;
}

bool LoadSoupFile(const std::string& path, const Qub::PString& subst, SoupHandle& soup,
                  std::string_view forcedExtension) {
    SoupFormat format = SoupFormatFor(path, forcedExtension);
    if (format == SoupFormat::kUnknown) return false;
    TFile file;
    bool opened = subst.IsEmpty() ? file.Open(path, Qub::File::kReadShared)
                                  : file.GetFile().Open(subst.c_str(), path, Qub::File::kRead);
    if (!opened) return false;
    std::string error;
    if (format == SoupFormat::kText) {
        if (ParseSoupText(soup, ReadRest(file.GetFile()), false, &error)) return true;
        LogLine("LoadSoupFile> '%s' was not read: %s", path.c_str(), error.c_str());
        return false;
    }
    RefMP<WobBinaryFile> binary = MakeRefMP<WobBinaryFile>();
    if (!binary->Read(file)) {
        soup.Clear();
        LogLine("LoadSoupFile> '%s' was not read: %s", path.c_str(), binary->Error().c_str());
        return false;
    }
    soup = SoupHandle::FromChunk(binary->GetRoot().Get());
    return soup.IsValid();
}

bool SaveSoupFile(const std::string& path, const Qub::PString& subst, const SoupHandle& soup,
                  std::string_view forcedExtension, std::string* why) {
    std::string reason;
    std::string target;
    const bool ok = SaveSoupFileAt(path, subst, soup, SoupFormatFor(path, forcedExtension), target, reason);
    if (!ok) {
        LogLine("SaveSoupFile> '%s' was not saved: %s", target.empty() ? path.c_str() : target.c_str(), reason.c_str());
        if (why) *why = reason;
    }
    return ok;
}

std::string SoupToText(const SoupHandle& soup) {
    std::string text;
    StringSink sink(text);
    WriteSoupText(soup, sink, nullptr);
    return text;
}

void PrintSoup(const SoupHandle& soup) { Qub::Process::WriteStdout(SoupToText(soup) + "\n"); }
