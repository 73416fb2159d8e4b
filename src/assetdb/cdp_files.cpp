/*
 * Carries asset files between disk folders and trees of containers and raw data chunks.
 * ExtractTree and ReadFolderIntoPackage recurse once per subfolder and hand each file to
 * WritePackageFile or ReadPackageFile. Those two must agree on the stored form: plain bytes, or a
 * little-endian 32-bit size word followed by an LZSS stream. Extraction returns an error text,
 * empty on success, while reading reports to the log and returns false. Both directions carry on
 * after a bad entry, so one call can leave a partial result.
 */
#include "assetdb/cdp_files.h"

#include <memory>
#include <new>
#include <unordered_set>

#include "assetdb/cdp_file_rules.h"
#include "assetdb/lzss.h"
#include "base/file_utils.h"
#include "config/interface_text.h"
#include "engine/compression.h"
#include "engine/file.h"
#include "engine/file_find.h"
#include "engine/file_path.h"

namespace {

const char kWriteError[] = "Unable to write content files to disk";
const char kExpandError[] = "Failed to decompress data. Content package may be damaged";
const char kCompressionError[] = "Unknown compression type encountered. Content package may be damaged";
const char kTypeError[] = "Unknown data type encountered. Content package may be damaged";

// The largest file a package stores: its size must fit the size word with
// room for the stream's header and the word itself.
constexpr int64_t kMaxPackageFile = 0xFFFFFFFFll - 5;

// The local static is built on first use, so it does not depend on the initialization order of
// other source files.
const Qub::PString& Lzss() {
    static const Qub::PString lzss("LZSS");
    return lzss;
}

// A "$pym_package_" message in the user's language, its fields filled with texts from outside.
void Report(ResultsLog& log, int32_t type, const char* key, const std::string& first) {
    AddInterfaceMessage(log, type, PropertyRef(), key, {first});
}
void Report(ResultsLog& log, int32_t type, const char* key, const std::string& first, const std::string& second) {
    AddInterfaceMessage(log, type, PropertyRef(), key, {first, second});
}

// The lower-case names of the symbolic links in folder. Names are matched
// without regard to case, so a link of any case would receive the write.
std::unordered_set<std::string> LinksIn(const std::string& folder) {
    std::unordered_set<std::string> links;
    Qub::File::Find find;
    if (!find.Open(Qub::Path::Join(folder, "*"))) return links;
    while (const Qub::File::Find::Entry* entry = find.Next())
        if (entry->attributes & Qub::File::Find::kLink) links.insert(LowerCaseString(entry->name));
    return links;
}

// Shared by ReadFolderIntoPackage and CheckFolderFileNames, so that a check and a read list a
// folder in the same way.
bool OpenListing(Qub::File::Find& find, const Qub::PString& subst, const std::string& folder) {
    std::string pattern = Qub::Path::Join(folder, "*");
    return subst.IsEmpty() ? find.Open(pattern) : find.Open(pattern, std::string(subst.View()));
}

// The folder is the target on disk; inside is the same place relative to the package root, joined
// with '/' and empty at the top.
Qub::PString ExtractTree(const SoupHandle& files, const std::string& folder, const std::string& inside,
                         const Qub::PString& compression) {
    // The folder has to exist before LinksIn lists it and before any file is opened in it.
    Qub::File::Md(folder);
    // Names hold no separators, so only a link already on disk could lead elsewhere.
    const std::unordered_set<std::string> links = LinksIn(folder);
    auto isLink = [&links](const Qub::PString& name) { return links.count(LowerCaseString(name.View())) > 0; };
    Qub::PString error;
    ZRCChunk::Ref tree = files.GetChunk();
    uint32_t count = files.GetTagCount();
    for (uint32_t i = 0; i < count; ++i) {
        Qub::PString name;
        ZRCChunk::Ref child = tree->GetChildAt(i, &name);
        if (!IsValidPackageFileName(name.View())) continue;
        std::string path = Qub::Path::Join(folder, std::string(name.View()));
        switch (child->GetType()) {
            case kZRCContainer: {
                std::string below = inside.empty() ? std::string(name.View()) : inside + "/" + std::string(name.View());
                // This break leaves only the switch, so the loop goes on with the next entry. For
                // "winter" within "textures" the path tested is "textures/winter".
                if (!IsValidPackagePath(below)) break;
                // The test comes before the recursion because the call below would create and
                // write files inside the link's target.
                if (isLink(name)) {
                    error = kWriteError;
                    break;
                }
                Qub::PString e = ExtractTree(SoupHandle::FromChunk(child.Get()), path, below, compression);
                // Only a non-empty text replaces error, so a later success cannot hide an earlier
                // failure.
                if (!e.IsEmpty()) error = e;
                break;
            }
            case kZRCRaw: {
                if (!IsPackageFileType(name.View())) break;
                Qub::PString e = isLink(name) ? Qub::PString(kWriteError)
                                              : WritePackageFile(ZRCRawDataCore::FromChunk(child.Get()).Get(), path,
                                                                 compression);
                if (!e.IsEmpty()) error = e;
                break;
            }
            default:
                error = kTypeError;
        }
    }
    return error;
}

// The data is null for an empty file read without compression; its entry is added all the same, so
// the file keeps its name in the tree.
void AppendData(SoupHandle& files, const Qub::PString& name, const RefMP<ZRCRawDataCore>& data) {
    ZRCChunk::Ref container = files.GetOrMakeContainer();
    ZRCChunk::Ref chunk = container->CreateChunk(kZRCRaw, data.Get());
    container->AddChild(name, chunk.Get());
}

}  // namespace

Qub::PString ExtractPackage(const SoupHandle& files, const std::string& folder, const Qub::PString& compression) {
    return ExtractTree(files, folder, std::string(), compression);
}

Qub::PString WritePackageFile(const ZRCRawDataCore* data, const std::string& path, const Qub::PString& compression) {
    Qub::File file;
    if (!file.Open(path, Qub::File::kCreateShared)) return kWriteError;
    const uint8_t* bytes = data ? data->Data() : nullptr;
    uint32_t size = data ? data->Size() : 0;
    if (compression.IsEmpty()) {
        // With no bytes the write is skipped, so a null pointer is never passed to it.
        if (size && file.Write(bytes, size) != size) return kWriteError;
        return file.Flush() ? Qub::PString() : Qub::PString(kWriteError);
    }
    if (compression != Lzss()) return kCompressionError;
    // A size word, then the stream; the word bounds what the stream may expand to.
    if (size < 4) return kExpandError;
    // The lowest byte comes first: 10 27 00 00 in hex gives 0x2710, or 10000. The cast on the last
    // byte keeps its shift out of the sign bit of an int.
    uint32_t expanded = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    Qub::MemorySlave source(bytes + 4, size - 4);
    Qub::FileSlave destination(file, expanded);
    Qub::LZSSCompress coder;
    if (!coder.ExpandStream(destination, source, size - 4) || !file.Flush()) return kExpandError;
    return Qub::PString();
}

// A false result does not mean an empty tree: entries that could be read are stored beside the
// refused ones. The flags apply to subfolders too.
bool ReadFolderIntoPackage(SoupHandle& files, const Qub::PString& subst, const std::string& folder,
                           const Qub::PString& compression, ResultsLog& log, uint32_t flags) {
    Qub::File::Find find;
    if (!OpenListing(find, subst, folder)) {
        Report(log, ResultsLog::kError, "$pym_package_folder_read_err", folder);
        return false;
    }
    // Made only after the listing has opened, so a folder that cannot be listed leaves files as it
    // was passed in.
    files.MakeContainer();
    bool result = true;
    // Tag names are lower case; on this system two names may differ only in case.
    std::unordered_set<std::string> stored;
    // Files and folders share one set, so "Body.txt" clashes with a folder "body.TXT". The entry
    // listed first keeps the name.
    auto claim = [&](const std::string& tagName, const std::string& path) {
        if (stored.insert(tagName).second) return true;
        Report(log, ResultsLog::kError, "$pym_package_file_name_clash", path);
        result = false;
        return false;
    };
    while (const Qub::File::Find::Entry* entry = find.Next()) {
        const std::string& name = entry->name;
        std::string tagName = LowerCaseString(name);
        std::string path = Qub::Path::Join(folder, name);
        // The name is judged before anything else, so "~x.imw" is reported although its suffix
        // would otherwise have it ignored.
        if (!IsValidPackageFileName(name)) {
            Report(log, ResultsLog::kError, "$pym_package_file_bad_name", name);
            result = false;
            continue;
        }
        if (entry->IsFolder()) {
            if (!claim(tagName, path)) continue;
            SoupHandle child;
            // A child with failures is still stored below; only the result tells the caller that
            // something in it is absent.
            if (!ReadFolderIntoPackage(child, subst, path, compression, log, flags)) result = false;
            files.SetContainer(Qub::PString(tagName), child);
            continue;
        }
        if (IsIgnoredPackageFile(name)) continue;
        if (!IsPackageFileType(name)) {
            if (flags & kPackageSkipUnknownTypes) continue;
            // Logged only as a warning, yet it makes the result false just as an error does.
            Report(log, ResultsLog::kWarning, "$pym_package_file_bad_ext", path);
            result = false;
            continue;
        }
        // The name is claimed after the type checks, so an ignored or skipped file does not block
        // another entry.
        if (!claim(tagName, path)) continue;
        RefMP<ZRCRawDataCore> data;
        if (ReadPackageFile(data, path, subst, compression, log)) {
            AppendData(files, Qub::PString(tagName), data);
        } else {
            result = false;
        }
    }
    return result;
}

// On return, data is null after a failure but also for an empty uncompressed file, so callers must
// go by the returned bool.
bool ReadPackageFile(RefMP<ZRCRawDataCore>& data, const std::string& path, const Qub::PString& subst,
                     const Qub::PString& compression, ResultsLog& log) {
    data = nullptr;
    int mode = Qub::Path::IsExt(path, "gse") || !SubstArchiveExists(subst) ? Qub::File::kReadShared : Qub::File::kRead;
    Qub::File file;
    bool opened = subst.IsEmpty() ? file.Open(path, mode) : file.Open(std::string(subst.View()), path, mode);
    // The -1 sends a failed open and a failed size query through the same error below.
    int64_t size = opened ? file.Size() : -1;
    if (size < 0) {
        Report(log, ResultsLog::kError, "$pym_package_file_read_err", path);
        return false;
    }
    // Must come before the cast to 32 bits, which would silently cut a larger size.
    if (size > kMaxPackageFile) {
        Report(log, ResultsLog::kError, "$pym_package_file_too_large", path);
        return false;
    }
    uint32_t length = static_cast<uint32_t>(size);
    if (compression.IsEmpty()) {
        if (length == 0) return true;
        // The nothrow form turns a failed allocation into a logged error for this file instead of
        // an exception that would end the whole read.
        std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length]);
        if (!bytes) {
            Report(log, ResultsLog::kError, "$pym_package_file_too_large", path);
            return false;
        }
        if (file.Read(bytes.get(), length) != length) {
            Report(log, ResultsLog::kError, "$pym_package_file_read_err", path);
            return false;
        }
        data = ZRCRawDataCore::CreateOwned(length, std::move(bytes));
        return true;
    }
    // Four bytes for the size word and length + 1 for the stream: a 10-byte file gets 15. At
    // kMaxPackageFile the total is 4294967295, the largest 32-bit value.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t{length} + 5]);
    if (!buffer) {
        Report(log, ResultsLog::kError, "$pym_package_file_too_large", path);
        return false;
    }
    if (compression != Lzss()) {
        Report(log, ResultsLog::kError, "$pym_package_unknown_compression", path, std::string(compression.View()));
        return false;
    }
    // Room for length + 1 bytes always holds a stream: what does not shrink is stored.
    Qub::MemorySlave destination(buffer.get() + 4, size_t{length} + 1, 0);
    Qub::FileSlave source(file);
    Qub::LZSSCompress coder;
    if (!coder.CompressStream(destination, source, length, 9)) {
        Report(log, ResultsLog::kError, "$pym_package_file_too_large", path, std::string(compression.View()));
        return false;
    }
    // Tell gives the length of the stream alone; the 4 adds the size word in front of it.
    size_t stored = static_cast<size_t>(destination.Tell()) + 4;
    // Lowest byte first, as WritePackageFile reads it back. The word holds the expanded length,
    // not the stored one.
    for (int i = 0; i < 4; ++i) buffer[i] = static_cast<uint8_t>(length >> (8 * i));
    // A completely filled buffer is handed over as it is. A shorter result is copied at its exact
    // size, so the unused tail is freed: a 10-byte file with a 6-byte stream keeps 10 of its 15
    // bytes.
    data = stored == size_t{length} + 5 ? ZRCRawDataCore::CreateOwned(stored, std::move(buffer))
                                        : ZRCRawDataCore::CreateCopy(stored, buffer.get());
    return true;
}

// Looks at names and types only. It neither opens files nor compares names that differ in case, so
// ReadFolderIntoPackage can still refuse a folder that passes here.
bool CheckFolderFileNames(const Qub::PString& subst, const std::string& folder, ResultsLog& log) {
    Qub::File::Find find;
    if (!OpenListing(find, subst, folder)) {
        Report(log, ResultsLog::kError, "$pym_package_folder_err", folder);
        return false;
    }
    bool result = true;
    while (const Qub::File::Find::Entry* entry = find.Next()) {
        const std::string& name = entry->name;
        if (!IsValidPackageFileName(name)) {
            Report(log, ResultsLog::kError, "$pym_package_file_bad_name", name);
            result = false;
        } else if (entry->IsFolder()) {
            // The result is only ever lowered, never used to stop, so one call reports the bad
            // entries of the whole tree. A folder with an invalid name is not entered.
            if (!CheckFolderFileNames(subst, Qub::Path::Join(folder, name), log)) result = false;
        } else if (!IsIgnoredPackageFile(name) && !IsPackageFileType(name)) {
            Report(log, ResultsLog::kError, "$pym_package_file_bad_ext", name);
            result = false;
        }
    }
    return result;
}

// The lower-case names suffice for trees built by ReadFolderIntoPackage, which stores its tags in
// lower case. A "config.txt" in a subfolder stays.
void DropPackageConfigFiles(SoupHandle& files) {
    static const Qub::PString text("config.txt");
    static const Qub::PString chump("config.chump");
    files.RemoveTag(text);
    files.RemoveTag(chump);
}
