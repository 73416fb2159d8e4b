#include "assetdb/record_lists.h"

#include <cctype>
#include <cmath>

#include "assetdb/categories.h"
#include "assetdb/category_lists.h"
#include "assetdb/config_tag_names.h"
#include "assetdb/record_tag_names.h"
#include "config/interface_text.h"
#include "engine/pstring.h"

namespace {

std::string Text(const SoupHandle& config, const Qub::PString& tag) { return std::string(config.GetString(tag).View()); }

std::string ToLower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string ToUpper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void TrimTrailingBlanks(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
}

void TrimLeadingBlanks(std::string& s) {
    size_t n = 0;
    while (n < s.size() && s[n] == ' ') ++n;
    s.erase(0, n);
}

bool AllDigits(const std::string& s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The integer part of build × 100, which the thresholds compare.
int BuildHundredths(float build) { return int(std::floor(double(build) * 100.0)); }

// Values of "<prefix>0", "<prefix>1", … while present and not empty.
template <typename F>
void ForEachNumberedTag(const SoupHandle& config, const char* prefix, F f) {
    for (int n = 0;; ++n) {
        Qub::PString tag = Qub::PString::Format("%s%d", prefix, n);
        if (!config.HasTag(tag)) return;
        std::string value = Text(config, tag);
        if (value.empty()) return;
        f(std::move(value));
    }
}

// A region code, or the code of a country name; empty when neither.
std::string NormalisedRegion(std::string value) {
    value = ToUpper(std::move(value));
    TrimTrailingBlanks(value);
    if (value.size() == 2 && PymIsCountryCode(value)) return value;
    return PymCountryCodeFromName(value);
}

void AddRegion(std::string& list, std::string value) {
    std::string code = NormalisedRegion(std::move(value));
    if (!code.empty()) list = PymMergeLists(list, code);
}

bool IsTrackside(const SoupHandle& config, const std::string& kind) {
    return config.HasTag(PymTagNames().trackside) || kind == "mojunction" || kind == "speedboard" || kind == "signal";
}

// The type list of the kind/type row look-up, with the track and vehicle words.
std::string TypeListOf(const SoupHandle& config, const std::string& kind, bool trackside) {
    const PymConfigTagNames& tags = PymTagNames();
    std::string types = ToLower(Text(config, tags.type));
    if (types == "trackside") types.clear();
    if (config.GetInt(tags.isTrack, 0) != 0)
        types += ";track";
    else if (config.GetInt(tags.isRoad, 0) != 0)
        types += ";road";
    else if (trackside)
        types += ";trackside";
    else if (config.HasTag(tags.isTrack))
        types += ";road";
    if (kind == "traincar") {
        if (config.GetInt(tags.tender, 0) != 0)
            types += ";tender";
        else if (config.GetInt(tags.engine, -1) == 1)
            types += ";locomotive";
        else
            types += ";rollingstock";
    }
    return types;
}

}  // namespace

float BuildOfConfig(const SoupHandle& config) {
    const float value = config.GetFloat(PymRecordTags().kestroBuild, 0.0f);
    if (value >= 1.0f && value < 100.0f) return value + 0.005f;
    const PymConfigTagNames& tags = PymTagNames();
    if (config.HasTag(tags.meshTable) || config.HasTag(tags.klass) || config.HasTag(tags.scriptClass)) return 2.0f;
    return 1.3f;
}

std::string EraListOfConfig(const SoupHandle& config) {
    const PymConfigTagNames& tags = PymTagNames();
    if (config.HasTag(tags.categoryEra)) return Text(config, tags.categoryEra);
    std::string list;
    ForEachNumberedTag(config, "category-era-", [&list](std::string value) {
        TrimTrailingBlanks(value);
        TrimLeadingBlanks(value);
        if (!value.empty() && (value.back() == 's' || value.back() == 'S')) value.pop_back();
        if ((value.size() == 2 || value.size() == 4) && AllDigits(value)) PymAppendListItem(list, value);
    });
    return list;
}

std::string RegionListOfConfig(const SoupHandle& config) {
    const PymConfigTagNames& tags = PymTagNames();
    if (config.HasTag(PymRecordTags().categoryRegion)) return Text(config, PymRecordTags().categoryRegion);
    std::string list;
    if (config.HasTag(tags.categoryRegion0)) {
        ForEachNumberedTag(config, "category-region-", [&list](std::string value) { AddRegion(list, std::move(value)); });
        const double raw = config.GetFloat(PymRecordTags().kestroBuild, 0.0f);
        const int build = int(std::floor((raw + 0.005) * 100.0));
        if (build < 250 && (list == "TO" || list == "to")) list = "00";
        return list;
    }
    if (config.HasTag(tags.region)) {
        std::string value = Text(config, tags.region);
        if (!value.empty() && value[0] == '<') return std::string();
        AddRegion(list, std::move(value));
        return list;
    }
    if (config.HasTag(tags.origin)) AddRegion(list, Text(config, tags.origin));
    return list;
}

std::string CategoryClassOfConfig(const SoupHandle& config) {
    const PymConfigTagNames& tags = PymTagNames();
    const std::string kind = ToLower(Text(config, PymRecordTags().kind));
    std::string list(PymCategoryFromLegacyClass(kind, Text(config, tags.categoryClass)));

    const bool trackside = IsTrackside(config, kind);
    const std::string types = TypeListOf(config, kind, trackside);

    if (!list.empty()) {
        const std::string_view kindOfList = PymKindFromCategories(list);
        const bool isTrack = config.GetInt(tags.isTrack, 0) != 0;
        if ((!kindOfList.empty() && kindOfList != kind) || PymCategoryListMatches("TO", list) != trackside ||
            PymCategoryListMatches("TK", list) != isTrack)
            list.clear();
        else
            list = PymMergeLists(list, PymCategoryFromKind(kind, types));
    }
    if (list.empty()) list = std::string(PymCategoryFromKind(kind, types));
    if (trackside && !PymCategoryListMatches("TO", list)) PymAppendListItem(list, "TO");

    if (config.HasTag(tags.customCategoryList)) {
        std::string custom = Text(config, tags.customCategoryList);
        if (custom.size() <= 64) list = PymMergeTaggedItems(list, ToUpper(std::move(custom)));
    }
    return list;
}

std::string NameOfConfig(const SoupHandle& config) {
    std::string name = Text(config, PymRecordTags().username);
    if (name.empty()) name = Text(config, PymRecordTags().name);
    if (name.empty()) name = Text(config, PymRecordTags().assetFileName);
    if (BuildHundredths(BuildOfConfig(config)) < 290) name = UnderscoresToBlanks(name);
    return TidyAssetName(name);
}

std::string TidyAssetName(std::string_view text) {
    auto isSpace = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    auto isQuote = [](char c) { return c == '\'' || c == '"'; };
    if (!text.empty() && isQuote(text.front())) text.remove_prefix(1);
    if (!text.empty() && isQuote(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::string(GetInterfaceText(Qub::PString("$cy_general_untitled")).View());
    return std::string(text);
}

bool HasQuote(std::string_view text, bool flag) { return flag && !text.empty() && (text[0] == '\'' || text[0] == '"'); }

std::string UnderscoresToBlanks(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '_') c = ' ';
    return out;
}
