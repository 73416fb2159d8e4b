// Configuration tag names that the record derivation looks up, interned once
// so that look-ups compare by identity.
#pragma once

#include "engine/pstring.h"

struct PymConfigTagNames {
    Qub::PString categoryClass{"category-class"};
    Qub::PString categoryRegion0{"category-region-0"};
    Qub::PString origin{"origin"};
    Qub::PString meshTable{"mesh-table"};
    Qub::PString klass{"class"};
    Qub::PString scriptClass{"scriptclass"};
    Qub::PString region{"region"};
    Qub::PString kuidTable{"kuid-table"};
    Qub::PString type{"type"};
    Qub::PString isTrack{"istrack"};
    Qub::PString isRoad{"isroad"};
    Qub::PString isFreeway{"isfreeway"};
    Qub::PString trackside{"trackside"};
    Qub::PString productType{"product-type"};
    Qub::PString categoryEra{"category-era"};
    Qub::PString categoryKeyword{"category-keyword"};
    Qub::PString company{"company"};
    Qub::PString privileges{"privileges"};
    Qub::PString permitCommit{"permit-commit"};
    Qub::PString permitEdit{"permit-edit"};
    Qub::PString permitListing{"permit-listing"};
    Qub::PString engine{"engine"};
    Qub::PString traincar{"traincar"};
    Qub::PString tender{"tender"};
    Qub::PString mojunction{"mojunction"};
    Qub::PString speedboard{"speedboard"};
    Qub::PString signal{"signal"};
    Qub::PString customCategoryList{"custom-category-list"};
};

// The process-wide names, made on first use (safe during static initialisation).
const PymConfigTagNames& PymTagNames();
