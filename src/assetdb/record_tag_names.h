// Configuration tag names and interface-text keys that the record code looks
// up, interned once so that look-ups compare by identity.
#pragma once

#include "engine/pstring.h"

struct PymRecordTagNames {
    Qub::PString username{"username"};
    Qub::PString description{"description"};
    Qub::PString kind{"kind"};
    Qub::PString kuid{"kuid"};
    Qub::PString kuidTable{"kuid-table"};
    Qub::PString obsoleteTable{"obsolete-table"};
    Qub::PString name{"name"};
    Qub::PString stringTable{"string-table"};
    Qub::PString categoryRegion{"category-region"};
    Qub::PString assetFileName{"asset-filename"};
    Qub::PString kestroBuild{"kestro-build"};
    Qub::PString data{"data"};
    Qub::PString mainLanguage{"$main_language"};
    Qub::PString noName{"$misc_noname"};
    Qub::PString custom{"$misc_custom"};
    Qub::PString defaultText{"$misc_default"};
    Qub::PString descriptionLanguage{"$main_description_language"};
    Qub::PString networkNameDefault{"$nwmp_name_default"};
    Qub::PString networkProfileDefault{"$nwmp_profile_default"};
    Qub::PString defunctNameLanguage{"$main_defunct_name_language"};
    Qub::PString stringTableLanguage{"$main_stringtable_language"};
};

// The process-wide names, made on first use (safe during static initialisation).
const PymRecordTagNames& PymRecordTags();
