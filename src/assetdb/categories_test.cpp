/*
 * Checks the category and country look-ups in two ways. Tables of cases pin single answers, among
 * them the order in which rows win, the handling of case and the empty results. For countries,
 * legacy classes and kinds, a loop also goes through the real table and compares each look-up with
 * a plain scan for the first fitting row, so an index that lost a row or changed the order would
 * show up.
 */
#include "assetdb/categories.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <string>

#include "assetdb/category_lists.h"
#include "assetdb/category_tables.h"

namespace {

// Each cast keeps the low eight bits, so the upper half of a code drops out: 0x20204144 gives
// "AD".
std::string Letters(uint32_t code) { return {static_cast<char>(code >> 8), static_cast<char>(code)}; }

// The row counts are fixed here, so adding or removing a table row means changing them too.
TEST(CategoryTables, Shapes) {
    EXPECT_EQ(PymCountryTable().size(), 264u);
    EXPECT_EQ(PymKindCategoryTable().size(), 50u);
    EXPECT_EQ(PymLegacyClassCategoryTable().size(), 162u);
    EXPECT_EQ(PymCategoryKeywordTable().size(), 26u);
    for (const PymCountryRow& row : PymCountryTable()) {
        // The upper half of a code is two spaces, and the look-ups use only the lower half.
        EXPECT_EQ(row.code >> 16, 0x2020u) << row.name;
        std::string letters = Letters(row.code);
        for (char c : letters) EXPECT_TRUE((c >= 'A' && c <= 'Z') || c == '0') << row.name;
    }
    EXPECT_EQ(PymCountryTable()[0].code, 0x20204144u);  // AD
    // The last keyword row has an empty pattern and so takes any list, which is why the keyword
    // cases expect "misc" where nothing else fits.
    EXPECT_STREQ(PymCategoryKeywordTable().back().pattern, "");
}

TEST(Countries, IsCountryCode) {
    struct Case {
        const char* text;
        bool code;
    } cases[] = {
        {"GB", true}, {"GBR", true}, {"gb", false}, {"G", false}, {"", false},
        {"UK", true}, {"00", true},  {"US", true},  {"XX", false}, {"ZW", true},
        {"AD", true}, {"FX", true},  {"QQ", false}, {"0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PymIsCountryCode(c.text), c.code) << c.text;
    for (const PymCountryRow& row : PymCountryTable()) EXPECT_TRUE(PymIsCountryCode(Letters(row.code))) << row.name;
}

TEST(Countries, CodeFromName) {
    struct Case {
        const char* name;
        const char* code;
    } cases[] = {
        {"Great Britain", "GB"}, {"Britain", "UK"},       {"GB", "UK"},
        {"generic", "00"},       {"GENERIC", "00"},       {"Atlantis", ""},
        {"", ""},                {"united kingdom", "UK"}, {"USA", "US"},
        {"RSA", "RU"},           {"Bouvet Is.", "BV"},    {"S. Georgia & S. Sandwich Is.", "GS"},
        {"Andorra ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PymCountryCodeFromName(c.name), c.code) << c.name;
    // Every name finds the first row of that name.
    auto rows = PymCountryTable();
    for (size_t i = 0; i < rows.size(); ++i) {
        size_t first = 0;
        while (strcasecmp(rows[first].name, rows[i].name) != 0) ++first;
        EXPECT_EQ(PymCountryCodeFromName(rows[i].name), Letters(rows[first].code)) << rows[i].name;
    }
}

TEST(Categories, FromLegacyClass) {
    struct Case {
        const char* kind;
        const char* code;
        const char* categories;
    } cases[] = {
        {"traincar", "as", "TR;TV;TDR"},   // the first of the two AS rows
        {"traincar", "AS", "TR;TV;TDR"},
        {"", "OH", "PP"},
        {"scenery", "OH", "PP"},           // the row's kind is empty
        {"traincar", "BB", ""},
        {"", "BB", "BD;BDB;FIXD"},         // an empty kind takes any row
        {"scenery", "BR", "BD;RRD"},       // same kind, same code: the first wins
        {"SCENERY", "br", "BD;RRD"},
        {"track", "SP", "SY;SPLN"},
        {"spline", "SP", "RD;SPLN"},
        {"", "SP", "SY;SPLN"},
        {"industry", "BIN", "BD;IND;ACTV"},
        {"traincar", "XGT", "TR;TV;FRT;HOPP"},
        {"tintory-skin", "ZY", "TYS"},
        {"traincar", "", ""},
        {"traincar", "ZZ", ""},
        {"traincar", "RP", "TR;TV;RCR;DIES"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PymCategoryFromLegacyClass(c.kind, c.code), c.categories) << c.kind << " " << c.code;
    // Every row is found unless an earlier compatible row shares its code.
    auto rows = PymLegacyClassCategoryTable();
    for (size_t i = 0; i < rows.size(); ++i) {
        size_t first = 0;
        // This repeats the rule of the look-up: equal codes, and kinds that are equal or of which
        // one is empty. Row i fits itself, so the scan ends there at the latest.
        while (!(strcasecmp(rows[first].classCode, rows[i].classCode) == 0 &&
                 (rows[first].kind[0] == '\0' || rows[i].kind[0] == '\0' ||
                  strcasecmp(rows[first].kind, rows[i].kind) == 0)))
            ++first;
        EXPECT_EQ(PymCategoryFromLegacyClass(rows[i].kind, rows[i].classCode), rows[first].categories)
            << rows[i].kind << " " << rows[i].classCode;
    }
}

TEST(Categories, FromKind) {
    struct Case {
        const char* kind;
        const char* types;
        const char* categories;
    } cases[] = {
        {"bridge", "road;tunnels", "SPLN;TUN"},
        {"bridge", "tunnels;road", "SPLN;TUN"},
        {"bridge", "road", "SPLN;BRG"},
        {"bridge", "track", "TK"},
        {"bridge", "canal", "SPLN;BRG"},
        {"bridge", "", "SPLN;BRG"},
        {"bridge", "tunnels", "TK;TUN"},
        {"TrainCar", "tender", "TR;TV;TEND"},
        {"traincar", "TENDER", "TR;TV;TEND"},
        {"traincar", "", "TR;TV"},
        {"traincar", "locomotive", "TR;TV;LOCO"},
        {"scenery", "trackside", "TO"},
        {"scenery", "house", "SY;SCEN"},
        {"water2", "", "?EW"},
        {"mesh", "", "CMP;MESH"},
        {"unknown-kind", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PymCategoryFromKind(c.kind, c.types), c.categories) << c.kind << " " << c.types;
    // Every row, asked with its own types, gives the first row of its kind that takes them.
    auto rows = PymKindCategoryTable();
    for (size_t i = 0; i < rows.size(); ++i) {
        size_t first = 0;
        // The scan has no end check and relies on each pattern matching itself when read as a type
        // list, which stops it at row i. The kinds are compared exactly, so a table kind with a
        // capital letter would not be found by the look-up that follows.
        while (std::string_view(rows[first].kind) != rows[i].kind ||
               !PymCategoryListMatches(rows[first].typePattern, rows[i].typePattern))
            ++first;
        EXPECT_EQ(PymCategoryFromKind(rows[i].kind, rows[i].typePattern), rows[first].categories) << rows[i].kind;
    }
}

TEST(Categories, KindFromCategories) {
    struct Case {
        const char* categories;
        const char* kind;
    } cases[] = {
        {"FIXD;SWT", "fixedtrack"},
        {"SWT;X;FIXD", "fixedtrack"},
        {"TR;TV;TEND", "traincar"},
        {"TR;TV", "traincar"},
        {"SPLN;TUN", "bridge"},
        {"TK", "bridge"},          // the bridge rows come before the track rows
        {"SPLN", "track"},
        {"CMP;MESH", "mesh"},
        {"TR;CMP;ESPC", "engine"},
        {"?EW", "water2"},
        {"REGN", "region"},
        {"XYZ", ""},
        {"", ""},
    };
    // Each list stands in the cases once, so on a first run the answers come from the row scan and
    // not from those kept by the thread.
    for (const Case& c : cases) EXPECT_EQ(PymKindFromCategories(c.categories), c.kind) << c.categories;
}

TEST(Categories, Keyword) {
    struct Case {
        const char* categories;
        const char* keyword;
    } cases[] = {
        {"TX;ENV", "textureenv"},      // priority 1 beats texturenonenv
        {"ENV;TX;GRND", "textureenv"},
        {"TX", "texturenonenv"},
        {"BD;TK", "building"},         // the first row among priority 0
        {"TK;BD", "building"},
        {"TR;TV", "train"},
        {"CMP;MESH", "mesh"},
        {"CMP", "misc"},
        {"", "misc"},
        {"TYT", "tintorytemplate"},
        {"SD;TR", "sound"},
        {"MS", "misc"},
    };
    for (const Case& c : cases) EXPECT_EQ(PymCategoryKeyword(c.categories), c.keyword) << c.categories;
}

}  // namespace
