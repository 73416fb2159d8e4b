// The rewrite of a configuration written for a build before 2.9 into the 2.9
// conventions, in memory, before it is judged: loose tags become containers
// (mesh tables, bogey lists, thumbnails, camera lists), numbered tags lists,
// old names new ones, and the words of stray free text are dropped. Nothing
// is reported and nothing is written to the configuration file.
#pragma once

#include <string>

#include "config/soup.h"
#include "engine/pstring.h"

namespace VeskLib {

// When the DataManager's build is below 2.9: the rewrite, then
// "kestro-build" = 2.9. Otherwise nothing.
void UpgradeConfigTo29(SoupHandle& configuration);
// The rewrite itself.
void UpgradeLegacyConfig(SoupHandle& configuration);

// Renames the file or folder when it exists, paths as given; the result is not looked at.
void RenameIfExists(const std::string& from, const std::string& to);
// The same with both names inside the current asset's folder.
void RenameAssetFile(const std::string& from, const std::string& to);
// Whether a top-level definition lists the name among its subpossibilities.
bool IsKnownTopLevelTag(const Qub::PString& name);

// Drops the loose value tags that follow "description" up to the next
// container or known tag (the rest of a description written over several lines).
void RemoveDescriptionOverflow(SoupHandle& configuration);
// Drops "asset" and every unknown tag whose name begins with "asset-".
void RemoveAssetPrefixedTags(SoupHandle& configuration);

}  // namespace VeskLib
