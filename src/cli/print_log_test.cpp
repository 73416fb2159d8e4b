#include "cli/print_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each line's asset is printed in its own tag form, valid KUID or not;
// "<NULL>" only for the null KUID and for a line that names no asset.
TEST(PrintResultsLog, EachLineNamesItsAssetInItsOwnForm) {
    struct Case {
        PropertyRef asset;
        const char* printed;
    } cases[] = {
        {MakeAssetProperty(KUID(5, 10, 0)), "<kuid:5:10>"},
        {MakeAssetProperty(KUID(5, 10, 3)), "<kuid2:5:10:3>"},
        {MakeAssetProperty(KUID(-3, 10, 127)), "<kuid:-3:10>"},
        {MakeAssetProperty(KUID(-3, 77, 0)), "<kuid2:-3:77:0>"},
        {MakeAssetProperty(KUID(5, 10, 200)), "<kuid2:5:10:200>"},
        {MakeAssetProperty(KUID::Null()), "<NULL>"},
        {PropertyRef(), "<NULL>"},
    };
    ResultsLog log;
    std::string expected;
    for (const Case& c : cases) {
        log.AddMessage(ResultsLog::kWarning, c.asset, "%s", "text");
        expected += std::string("! ") + c.printed + " : text\n";
    }
    expected += "OK (0 Errors, 7 Warnings)\n";
    testing::internal::CaptureStdout();
    PrintResultsLog(log);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    EXPECT_TRUE(log.IsPrinted());
}

}  // namespace
