// Look-ups over the category, country and kind tables. Results that come
// from a table are views of its constant texts; an empty view means no row.
#pragma once

#include <string>
#include <string_view>

// True when the first two characters (case-sensitive) are the code of a
// country or of an alias ("UK", "00"); later characters are ignored.
bool PymIsCountryCode(std::string_view text);

// The two-letter code of the first row whose name equals the text ignoring
// case ("Great Britain" gives "GB", "Britain" gives "UK"); empty when none.
std::string PymCountryCodeFromName(std::string_view name);

// The categories of the first legacy class row whose code equals the code
// ignoring case and whose kind is compatible (either kind empty, or both
// equal ignoring case).
std::string_view PymCategoryFromLegacyClass(std::string_view kind, std::string_view classCode);

// The categories of the first kind row for the kind (lower-cased) whose type
// pattern is empty or matches the lower-cased type list.
std::string_view PymCategoryFromKind(std::string_view kind, std::string_view typeList);

// The kind of the first kind row whose categories, read as a pattern, match
// the list.
std::string_view PymKindFromCategories(std::string_view categories);

// The keyword of the highest-priority keyword row whose pattern matches the
// list, the earlier row winning ties; "misc" when only the catch-all matches.
std::string_view PymCategoryKeyword(std::string_view categories);
