/*
 * Works on path text alone and never asks the disk, so links are not resolved and nothing needs to
 * exist. MakeRelativeTo and ClimbsOut go through Normalize first, while Folder, FileName and the
 * extension look-ups cut the text as given at its last separator.
 */
#include "engine/file_path.h"

#include <strings.h>
#include <vector>

namespace Qub::Path {

namespace {
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

size_t LastSeparator(const std::string& path) {
    // i stays one past the character tested, so the unsigned count ends at 0 without wrapping.
    for (size_t i = path.size(); i > 0; --i)
        if (IsSeparator(path[i - 1])) return i - 1;
    return std::string::npos;
}
}  // namespace

std::string Normalize(const std::string& path) {
    bool absolute = !path.empty() && IsSeparator(path[0]);
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&] {
        // An empty part comes from repeated, leading or trailing separators. A ".." removes the
        // part before it, but is kept when there is none to remove, unless the path is absolute:
        // "a/../../b" gives "../b", "/../b" gives "/b".
        if (part.empty() || part == ".") {
        } else if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
        } else if (!(part == ".." && absolute)) {
            parts.push_back(part);
        }
        part.clear();
    };
    for (char c : path) {
        if (IsSeparator(c))
            flush();
        else
            part.push_back(c);
    }
    flush();
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) result += '/';
        result += parts[i];
    }
    if (result.empty()) result = ".";
    return result;
}

std::string Folder(const std::string& path) {
    size_t sep = LastSeparator(path);
    if (sep == std::string::npos) return std::string();
    // The root's separator is the folder itself, so it is kept.
    if (sep == 0) return "/";
    return path.substr(0, sep);
}

std::string FileName(const std::string& path) {
    size_t sep = LastSeparator(path);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string Join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    bool aEnds = IsSeparator(a.back());
    bool bStarts = IsSeparator(b.front());
    if (aEnds && bStarts) return a + b.substr(1);
    if (aEnds || bStarts) return a + b;
    return a + "/" + b;
}

std::string GetExt(const std::string& path) {
    std::string name = FileName(path);
    // Only the last component is searched, so "a.b/c" has no extension.
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool IsExt(const std::string& path, const std::string& ext) { return strcasecmp(GetExt(path).c_str(), ext.c_str()) == 0; }

std::string SetExt(const std::string& path, const std::string& ext) {
    std::string name = FileName(path);
    size_t dot = name.rfind('.');
    // The dot is found in the name, so the cut is counted from the end of path: "/a/b.txt" loses 4
    // characters and leaves "/a/b".
    std::string stem = dot == std::string::npos ? path : path.substr(0, path.size() - (name.size() - dot));
    return ext.empty() ? stem : stem + "." + ext;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && IsSeparator(path[0]); }

std::string AddExt(const std::string& path, const std::string& ext) {
    if (ext.empty()) return path;
    return ext[0] == '.' ? path + ext : path + "." + ext;
}

bool MakeRelativeTo(const std::string& path, const std::string& folder, std::string& relative) {
    std::string p = Normalize(path);
    std::string f = Normalize(folder);
    if (p == f) {
        relative = ".";
        return true;
    }
    // A normalized relative path carries no "./" to match as a prefix, so this folder is handled
    // apart.
    if (f == ".") {
        if (IsAbsolute(p) || ClimbsOut(p)) return false;
        relative = p;
        return true;
    }
    // The closing separator keeps "/rootless/a" from counting as below "/root".
    std::string prefix = f == "/" ? f : f + "/";
    if (p.compare(0, prefix.size(), prefix) != 0) return false;
    relative = p.substr(prefix.size());
    return true;
}

bool ClimbsOut(const std::string& relativePath) {
    std::string n = Normalize(relativePath);
    return n == ".." || n.compare(0, 3, "../") == 0;
}

}  // namespace Qub::Path
