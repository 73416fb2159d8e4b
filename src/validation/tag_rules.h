// The rules a definition's "validation" container can name for a tag, the
// container rule "uniquenames", and the checks the writers share: the count
// of floats in a value and whether a KUID value names a usable asset. Each
// reports what it finds on the tag (or container) it checks.
#pragma once

#include <vector>

#include "config/soup.h"
#include "engine/pstring.h"
#include "validation/tag.h"

namespace VeskLib {

class Container;

struct TagRuleEntry {
    Qub::PString name;
    TagRule rule;
};

// The eleven tag rules by name, in their fixed order.
const std::vector<TagRuleEntry>& TagRuleTable();

// "uniquenames": no two child containers and no two tags of the container
// share a name; every later one of a name is reported.
bool UniqueNamesRule(Container& container, const SoupHandle& argument);
const Qub::PString& UniqueNamesRuleName();

// False for an empty value; from build 2.89 on, also when the value does not
// hold exactly count floats.
bool CheckFloatCount(Tag& tag, int count);

// Whether the KUID value names an asset of the index that is on disk and
// fits the tag's category list. Only a category mismatch fails; a null,
// unknown or absent asset is a warning.
bool CheckKuidReference(Tag& tag);

}  // namespace VeskLib
