#include "assetdb/record_lists.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/interface_text.h"

namespace {

Qub::PString P(const char* s) { return Qub::PString(s); }

struct Case {
    const char* what;
    std::function<void(SoupHandle&)> fill;
    const char* expected;
};

void RunCases(const std::vector<Case>& cases, std::string (*derive)(const SoupHandle&)) {
    for (const Case& c : cases) {
        SoupHandle config;
        config.MakeContainer();
        c.fill(config);
        EXPECT_EQ(derive(config), c.expected) << c.what;
    }
}

TEST(RecordLists, Eras) {
    RunCases(
        {
            {"numbered eras, decades kept, words dropped",
             [](SoupHandle& s) {
                 s.SetString(P("category-era-0"), "1950s");
                 s.SetString(P("category-era-1"), " 70s ");
                 s.SetString(P("category-era-2"), "mid-fifties");
             },
             "1950;70"},
            {"the list stops at an empty value",
             [](SoupHandle& s) {
                 s.SetString(P("category-era-0"), "1980");
                 s.SetString(P("category-era-1"), "");
                 s.SetString(P("category-era-2"), "1990");
             },
             "1980"},
            {"category-era as it stands",
             [](SoupHandle& s) {
                 s.SetString(P("category-era"), "1920s;x");
                 s.SetString(P("category-era-0"), "1950");
             },
             "1920s;x"},
        },
        EraListOfConfig);
}

TEST(RecordLists, Regions) {
    RunCases(
        {
            {"TO of an old build is the generic region",
             [](SoupHandle& s) {
                 s.SetString(P("category-region-0"), "TO");
                 s.SetFloat(P("kestro-build"), 2.4f);
             },
             "00"},
            {"TO of build 2.5 stays",
             [](SoupHandle& s) {
                 s.SetString(P("category-region-0"), "TO");
                 s.SetFloat(P("kestro-build"), 2.5f);
             },
             "TO"},
            {"codes and names, each once",
             [](SoupHandle& s) {
                 s.SetString(P("category-region-0"), "germany ");
                 s.SetString(P("category-region-1"), "uk");
                 s.SetString(P("category-region-2"), "DE");
                 s.SetFloat(P("kestro-build"), 3.0f);
             },
             "DE;UK"},
            {"a region in angle brackets gives none", [](SoupHandle& s) { s.SetString(P("region"), "<kuid:1:2>"); }, ""},
            {"region name", [](SoupHandle& s) { s.SetString(P("region"), "Great Britain"); }, "GB"},
            {"origin alias", [](SoupHandle& s) { s.SetString(P("origin"), "USA"); }, "US"},
            {"category-region as it stands",
             [](SoupHandle& s) {
                 s.SetString(P("category-region"), "AU;NZ");
                 s.SetString(P("region"), "Germany");
             },
             "AU;NZ"},
        },
        RegionListOfConfig);
}

TEST(RecordLists, CategoryClasses) {
    RunCases(
        {
            {"a locomotive",
             [](SoupHandle& s) {
                 s.SetString(P("kind"), "traincar");
                 s.SetInt(P("engine"), 1);
             },
             "TR;TV;LOCO"},
            {"a tender",
             [](SoupHandle& s) {
                 s.SetString(P("kind"), "TrainCar");
                 s.SetInt(P("tender"), 1);
                 s.SetInt(P("engine"), 1);
             },
             "TR;TV;TEND"},
            {"a legacy class code merged with the kind's codes",
             [](SoupHandle& s) {
                 s.SetString(P("kind"), "traincar");
                 s.SetString(P("category-class"), "as");
             },
             "TR;TV;TDR;ROLL"},
            {"a legacy code of another kind is dropped",
             [](SoupHandle& s) {
                 s.SetString(P("kind"), "traincar");
                 s.SetString(P("category-class"), "BIN");
                 s.SetInt(P("engine"), 1);
             },
             "TR;TV;LOCO"},
            {"a signal is trackside without the tag", [](SoupHandle& s) { s.SetString(P("kind"), "signal"); }, "TO"},
            {"custom categories are tagged",
             [](SoupHandle& s) {
                 s.SetString(P("kind"), "mesh");
                 s.SetString(P("custom-category-list"), "abc;mesh");
             },
             "CMP;MESH;#ABC;#MESH"},
            {"a custom list over 64 characters is ignored",
             [](SoupHandle& s) {
                 s.SetString(P("kind"), "mesh");
                 s.SetString(P("custom-category-list"), std::string(65, 'x'));
             },
             "CMP;MESH"},
        },
        CategoryClassOfConfig);
}

TEST(RecordLists, Builds) {
    struct BuildCase {
        const char* what;
        std::function<void(SoupHandle&)> fill;
        float expected;
    } cases[] = {
        {"stored build", [](SoupHandle& s) { s.SetFloat(P("kestro-build"), 2.5f); }, 2.505f},
        {"mesh table without a build", [](SoupHandle& s) { s.SetInt(P("mesh-table"), 0); }, 2.0f},
        {"script class without a build", [](SoupHandle& s) { s.SetString(P("scriptclass"), "x"); }, 2.0f},
        {"nothing", [](SoupHandle&) {}, 1.3f},
        {"a build out of range", [](SoupHandle& s) { s.SetFloat(P("kestro-build"), 0.5f); }, 1.3f},
    };
    for (const BuildCase& c : cases) {
        SoupHandle config;
        config.MakeContainer();
        c.fill(config);
        EXPECT_FLOAT_EQ(BuildOfConfig(config), c.expected) << c.what;
    }
}

TEST(RecordLists, Names) {
    RunCases(
        {
            {"username before name",
             [](SoupHandle& s) {
                 s.SetString(P("username"), "Big Boy");
                 s.SetString(P("name"), "bigboy");
                 s.SetFloat(P("kestro-build"), 3.0f);
             },
             "Big Boy"},
            {"underscores of an old build",
             [](SoupHandle& s) {
                 s.SetString(P("username"), "My_Loco");
                 s.SetFloat(P("kestro-build"), 2.8f);
             },
             "My Loco"},
            {"underscores of build 2.9 stay",
             [](SoupHandle& s) {
                 s.SetString(P("username"), "My_Loco");
                 s.SetFloat(P("kestro-build"), 2.9f);
             },
             "My_Loco"},
            {"file name last, tidied",
             [](SoupHandle& s) {
                 s.SetString(P("asset-filename"), "  \"quoted\"\t");
                 s.SetFloat(P("kestro-build"), 3.0f);
             },
             "quoted"},
        },
        NameOfConfig);
}

TEST(RecordLists, TidyAssetName) {
    const std::string untitled(GetInterfaceText(P("$cy_general_untitled")).View());
    EXPECT_EQ(TidyAssetName("''"), untitled);
    EXPECT_EQ(TidyAssetName(" \r\n"), untitled);
    EXPECT_EQ(TidyAssetName("' '"), " ");
    EXPECT_EQ(TidyAssetName("\"It's\""), "It's");
    EXPECT_TRUE(HasQuote("'x", true));
    EXPECT_FALSE(HasQuote("'x", false));
    EXPECT_EQ(UnderscoresToBlanks("a_b_"), "a b ");
}

}  // namespace
