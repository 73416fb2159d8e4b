/*
 * Writes the search keywords of the indexed assets to a text file and reads such a file back into
 * the records' own keywords. Both directions go through a soup of KUID-named tags and hold the
 * access guard only while they touch the index, so file work happens outside it.
 */
#include "assetdb/keywords.h"

#include "assetdb/access_guard.h"
#include "assetdb/asset_index.h"
#include "base/file_utils.h"
#include "config/chunk.h"
#include "config/soup_file.h"
#include "engine/file_path.h"

bool PymDumpKeywords() {
    SoupHandle dump;
    {
        PymAccessGuard guard(false, 0);
        if (!guard.IsHeld()) return false;
        // DisplayAt gives null past the last record, which ends the loop.
        for (size_t i = 0; const PymAssetRecord* record = gPymAssetIndex.DisplayAt(i); ++i)
            dump.SetString(KUIDToTag(record->kuid), record->searchKeywords.View());
    }
    return SaveSoupFile(Qub::Path::Join(GetRootFolder(), kKeywordsDumpName), Qub::PString(), dump, "txt");
}

bool PymImportKeywords(const std::string& folder, const std::string& fileName, std::string_view forcedExtension) {
    SoupHandle dump;
    if (!LoadSoupFile(Qub::Path::Join(folder, fileName), Qub::PString(), dump, forcedExtension)) return false;
    PymAccessGuard guard(true, 0);
    if (!guard.IsHeld()) return false;
    bool changed = false;
    for (uint32_t i = 0, count = dump.GetTagCount(); i < count; ++i) {
        const Qub::PString name = dump.GetTagName(i);
        PymAssetRecord* record = gPymAssetIndex.FindRecord(ParseKUID(name.c_str(), false));
        // A container holds no keywords; taking one would only wipe them. A
        // tag without value is how an empty list is written.
        if (!record || dump.GetTagType(name) == kZRCContainer) continue;
        // Looked up by name, not by position, so a repeated tag yields the first one's value again
        // and then counts as unchanged.
        const Qub::String keywords(dump.GetString(name).View());
        if (keywords == record->keywords) continue;
        record->keywords = keywords;
        record->BuildSearchKeywords();
        changed = true;
    }
    if (changed) MarkIndexChanged(kIndexChangedRecords);
    return true;
}
