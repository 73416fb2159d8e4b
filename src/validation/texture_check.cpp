/*
 * Walks an asset folder recursively and judges its files by extension, reporting problems to the
 * shared error handler while a boolean verdict travels back up the recursion. A texture
 * description is parsed into at most two image names, and the images are read whole into memory
 * and decoded before their dimensions are compared. A failed file does not stop the walk, so one
 * run gathers findings from the whole tree. The archive flag and build number in the data manager
 * must be set beforehand, because they decide whether and how severely a compiled texture without
 * its description is reported.
 */
#include "validation/texture_check.h"

#include <cstdint>
#include <string>

#include "base/file_utils.h"
#include "engine/ascii_texture_resource.h"
#include "engine/bitmap.h"
#include "engine/file.h"
#include "engine/file_find.h"
#include "engine/file_path.h"
#include "validation/data_manager.h"
#include "validation/error_handler.h"
#include "validation/messages.h"

namespace VeskLib {

namespace {

// Larger files cannot hold an image the bitmap accepts.
constexpr int64_t kMaxImageFileBytes = (int64_t{1} << 28) + (int64_t{1} << 20);

ErrorHandler& Errors() { return ErrorHandler::Instance(); }
DataManager& Data() { return DataManager::Instance(); }

void ReportError(int message, const std::string& argument) {
    Errors().Error(Data().Message(message, {argument}));
}

bool LoadImage(const std::string& path, Qub::Bitmap& image) {
    Qub::File file;
    if (!file.Open(path, Qub::File::kRead)) return false;
    int64_t size = file.Size();
    // The size is checked before the buffer is allocated, so an empty or oversized file fails
    // without being read.
    if (size <= 0 || size > kMaxImageFileBytes) return false;
    std::string bytes(static_cast<size_t>(size), '\0');
    if (file.Read(bytes.data(), bytes.size()) != bytes.size()) return false;
    std::string error;
    return Qub::ReadImageFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path, image, error);
}

// The images a texture description names: the text after the last
// "Primary=" and "Alpha=" lines, each cut at its line end.
struct Description {
    std::string primary;
    std::string alpha;
};

Description ReadDescription(const std::string& path) {
    Description description;
    Qub::File file;
    if (!file.Open(path, Qub::File::kRead)) return description;
    std::string line;
    while (file.ReadLine(line)) {
        // rfind with position 0 can match only at the start of the line, so an indented or
        // differently cased key is ignored.
        std::string* target = line.rfind("Primary=", 0) == 0 ? &description.primary
                              : line.rfind("Alpha=", 0) == 0  ? &description.alpha
                                                              : nullptr;
        if (!target) continue;
        *target = line.substr(line.find('=') + 1);
        size_t end = target->find_first_of("\r\n");
        if (end != std::string::npos) target->resize(end);
    }
    return description;
}

// The images of one texture description in the folder being checked.
bool CheckDescription(const std::string& path, const std::string& folder) {
    Description description = ReadDescription(path);
    bool passed = true;
    int loaded = 0;
    uint32_t widths[2] = {};
    uint32_t heights[2] = {};
    const std::string* names[2] = {&description.primary, &description.alpha};
    for (const std::string* name : names) {
        if (name->empty()) continue;
        // Names are looked up and reported in lower case: "Wood.TGA" becomes "wood.tga".
        std::string lower = LowerCaseString(*name);
        // A name that reaches outside the folder counts as not there.
        bool inside = !Qub::Path::IsAbsolute(lower) && !Qub::Path::ClimbsOut(lower);
        std::string image = Qub::Path::Join(folder, lower);
        // Exists gives 0 for a file that is there, so a nonzero result means missing.
        if (!inside || Qub::File::Exists(image) != 0) {
            ReportError(kMsgTextureNotFound, lower);
            passed = false;
            continue;
        }
        Qub::Bitmap bitmap;
        if (!LoadImage(image, bitmap)) {
            ReportError(kMsgTextureUnloadable, lower);
            // An image that cannot be loaded ends the description at once, so a name after it is
            // not examined.
            return false;
        }
        if (!IsPowerOfTwo(bitmap.Width()) || !IsPowerOfTwo(bitmap.Height())) {
            ReportError(kMsgTextureNotPowerOfTwo, lower);
            passed = false;
        }
        // Indexed by images loaded rather than by name, so both slots are filled only when primary
        // and alpha were both decoded. An image that failed the power-of-two test still takes part
        // in the size comparison.
        widths[loaded] = bitmap.Width();
        heights[loaded] = bitmap.Height();
        ++loaded;
    }
    if (loaded == 2 && (widths[0] != widths[1] || heights[0] != heights[1])) {
        ReportError(kMsgTextureSizesDiffer, path);
        passed = false;
    }
    return passed;
}

}  // namespace

bool CheckTextureFolder(Container& container, const std::string& folder) {
    Qub::File::Find find;
    if (!find.Open(Qub::Path::Join(folder, "*"))) return true;
    DataManager& data = Data();
    bool passed = true;
    while (const Qub::File::Find::Entry* entry = find.Next()) {
        const std::string& path = entry->path;
        if (entry->IsFolder() && !CheckTextureFolder(container, Qub::Path::Join(folder, entry->name))) passed = false;
        if (Qub::Path::IsExt(path, "texture") && !data.GetArchiveFlag()) {
            if (Qub::File::Exists(Qub::Path::SetExt(path, "texture.txt")) != 0) {
                Qub::PString text = data.Message(kMsgTextureWithoutSource, {path});
                // Below build 2.9 the missing description is only a warning, yet the folder fails
                // either way.
                if (ScaledBuild(data.GetBuild(), 0.1) < 290)
                    Errors().Warning(text);
                else
                    Errors().Error(text);
                passed = false;
            }
        } else if (Qub::Path::IsExt(path, "txt")) {
            // Dropping the four characters of ".txt" exposes the inner extension:
            // "b.convert-tex.txt" becomes "b.convert-tex".
            std::string stem = path.substr(0, path.size() - 4);
            if (Qub::Path::IsExt(stem, "convert-tex")) {
                ReportError(kMsgTextureUnloadable, path);
                passed = false;
            } else if (Qub::Path::IsExt(stem, "texture") && !CheckDescription(path, folder)) {
                passed = false;
            }
        }
    }
    return passed;
}

}  // namespace VeskLib
