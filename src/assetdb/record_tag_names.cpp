#include "assetdb/record_tag_names.h"

const PymRecordTagNames& PymRecordTags() {
    static const PymRecordTagNames names;
    return names;
}
