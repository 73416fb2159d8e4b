// The package listing command fchparse: installs every asset of one CDP
// file, then commits each, prints its status, validates it, lists its
// details as information lines of the log, and writes a package and a
// thumbnail of it beside the input file, each named after the KUID
// ("kuid 5 10.cdp", "kuid2 5 10 2.jpg").
#pragma once

#include <string>
#include <string_view>

#include "base/kuid.h"
#include "base/results_log.h"
#include "config/chunk.h"

// False when the file is no readable package, or when installing it reported
// any error (every asset it installed is then reverted, "Aborted processing").
bool ParseCdpCommand(const std::string& path, ResultsLog& log);

// One line: each line break (CR, LF, or a CR LF or LF CR pair) becomes the
// two characters "\n" and each backslash "\\".
std::string EscapeListingText(std::string_view text);
// The KUID tags of the list separated by ", "; empty for an empty list.
std::string JoinKUIDTags(const KUIDList& list);

// A package of the one asset, with its files checksum, written to path;
// false, with "Unable to write asset to CDP: ..." in the log, when it is not.
bool WriteAssetCdp(const KUID& kuid, const std::string& path, ResultsLog& log);
// Writes the bytes to path; false when they cannot be written.
bool WriteAssetThumbnailJpg(const std::string& path, const ZRCRawDataCore* data);
