/*
 * Judges names and paths by their text alone, without touching the disk. The checks are
 * independent and complement each other: IsValidPackagePath looks only at the shape of the
 * segments, so the characters of each name need IsValidPackageFileName as well.
 */
#include "assetdb/cdp_file_rules.h"

#include <array>
#include <string>

#include "base/file_utils.h"
#include "engine/file_path.h"

namespace {

// Plain ASCII ranges keep the answer independent of the locale and refuse every byte above 0x7F.
bool IsNameCharacter(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case ' ': case '$': case '&': case '\'': case '(': case ')':
        case '+': case ',': case '-': case '.': case '_': case '~':
            return true;
        default:
            return false;
    }
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool IsValidPackageFileName(std::string_view name) {
    if (name.empty()) return false;
    char first = name.front();
    if (first == ' ' || first == '.' || first == '~' || name.back() == ' ') return false;
    for (char c : name)
        if (!IsNameCharacter(c)) return false;
    return true;
}

bool IsValidPackagePath(std::string_view relativePath) {
    if (relativePath.empty() || IsSeparator(relativePath.front())) return false;
    // Each segment, the last included, must hold something other than dots.
    bool onlyDots = true;
    bool empty = true;
    for (char c : relativePath) {
        if (IsSeparator(c)) {
            // In "a/../b" the first '/' resets both flags, ".." leaves onlyDots true, and the
            // second '/' refuses the path.
            if (empty || onlyDots) return false;
            onlyDots = true;
            empty = true;
            continue;
        }
        empty = false;
        if (c != '.') onlyDots = false;
    }
    // No separator follows the last segment, so it is judged here: "a/" ends with empty still
    // true, "a/.." with onlyDots.
    return !empty && !onlyDots;
}

bool IsPackageFileType(std::string_view fileName) {
    static const std::array<const char*, 30> kTypes = {
        "txt", "bmp", "tga", "chump", "pm",  "im",   "kin", "wav", "jpg", "jpeg", "gnd", "ref", "tso", "obs", "trk",
        "texture", "bmk", "dat", "gs", "gse", "html", "htm", "evt", "lm",  "mp3",  "lst", "pfx", "tfx", "avi", "wmv"};
    std::string name(fileName);
    for (const char* type : kTypes)
        if (Qub::Path::IsExt(name, type)) return true;
    return false;
}

bool IsIgnoredPackageFile(std::string_view fileName) {
    std::string lower = LowerCaseString(fileName);
    if (lower == "thumbs.db" || lower == "pspbrwse.jbf") return true;
    // For a shorter name, size() - 4 would wrap round and substr would throw.
    if (fileName.size() < 4) return false;
    std::string_view suffix = fileName.substr(fileName.size() - 4);
    return suffix == ".imw" || suffix == ".gmw";
}
