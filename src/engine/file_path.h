// Path texts. Both '\' and '/' separate; results use '/'.
#pragma once

#include <string>

namespace Qub::Path {

// Separators made '/', repeated separators and "." removed, ".." folded
// into its parent where there is one.
std::string Normalize(const std::string& path);
// The path without its last component and separator ("/a/b/c" -> "/a/b").
std::string Folder(const std::string& path);
// The last component.
std::string FileName(const std::string& path);
// a and b joined with one separator.
std::string Join(const std::string& a, const std::string& b);
// The extension without its dot, or "".
std::string GetExt(const std::string& path);
// True when the extension equals ext ignoring ASCII case.
bool IsExt(const std::string& path, const std::string& ext);
// The path with its extension replaced by ext (no dot).
std::string SetExt(const std::string& path, const std::string& ext);
bool IsAbsolute(const std::string& path);
// The path with "." and ext appended (a leading dot of ext is not doubled).
std::string AddExt(const std::string& path, const std::string& ext);
// The part of path below folder, both normalized and compared exactly; false
// when path does not lie below folder (a path equal to folder gives ".").
bool MakeRelativeTo(const std::string& path, const std::string& folder, std::string& relative);
// True when the relative path, normalized, still climbs out with "..".
bool ClimbsOut(const std::string& relativePath);

}  // namespace Qub::Path
