// The rules that decide which files and folders may travel in a CDP package
// and where extraction may put them. The same rules serve reading a folder
// into a package, checking a folder before commit, and extraction.
#pragma once

#include <string_view>

// A name is valid when it is not empty, does not begin with a blank, "." or
// "~", does not end with a blank, and holds only A-Z, a-z, 0-9 and the
// characters blank $ & ' ( ) + , - . _ ~. Separators are never valid, so a
// valid name is always one entry of its folder.
bool IsValidPackageFileName(std::string_view name);

// A path inside a package (relative to the folder extracted into), with '/'
// or '\' between segments: valid when it does not begin with a separator
// and no segment is empty or made only of "." characters.
bool IsValidPackagePath(std::string_view relativePath);

// The file's extension (case ignored) is one of the package file types:
// txt bmp tga chump pm im kin wav jpg jpeg gnd ref tso obs trk texture bmk dat
// gs gse html htm evt lm mp3 lst pfx tfx avi wmv.
bool IsPackageFileType(std::string_view fileName);

// Files left out of packages without a message: "thumbs.db" and
// "pspbrwse.jbf" (case ignored), and names ending ".imw" or ".gmw" in lower case.
bool IsIgnoredPackageFile(std::string_view fileName);
