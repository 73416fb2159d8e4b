/*
 * Holds the process-wide tag names, built together on the first call.
 */
#include "assetdb/config_tag_names.h"

const PymConfigTagNames& PymTagNames() {
    static const PymConfigTagNames names;
    return names;
}
