// The fields of an index record that are derived from an asset's
// configuration rather than copied: build, era, region and category lists,
// and the display name, by rules that absorb older ways of describing content.
#pragma once

#include <string>
#include <string_view>

#include "config/soup.h"

// "kestro-build" + 0.005 when it lies in [1, 100); else 2.0 for a
// configuration with "mesh-table", "class" or "scriptclass", otherwise 1.3.
float BuildOfConfig(const SoupHandle& config);
// "category-era" as it stands, or the 2- and 4-digit eras of "category-era-N".
std::string EraListOfConfig(const SoupHandle& config);
// Region codes from "category-region", "category-region-N", "region" or "origin".
std::string RegionListOfConfig(const SoupHandle& config);
// Category codes from the legacy class code, kind, type and track flags and
// the custom category list.
std::string CategoryClassOfConfig(const SoupHandle& config);
// "username", else "name", else "asset-filename"; underscores become blanks
// for builds below 2.90; tidied.
std::string NameOfConfig(const SoupHandle& config);

// Without surrounding white space and one pair of quotes; the untitled
// interface text when nothing is left.
std::string TidyAssetName(std::string_view text);
// The flag is set and the text begins with a quote.
bool HasQuote(std::string_view text, bool flag);
std::string UnderscoresToBlanks(std::string_view text);
