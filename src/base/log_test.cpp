/*
 * Checks log output, the fatal throw, the build number and the main-thread record. LogCapture
 * diverts engine log lines into a vector for its lifetime. The values under test are process-wide,
 * so tests that change the build number or the main thread set them back.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/qlog.h"

namespace {

// Collects the engine log's lines while a test runs.
class LogCapture {
public:
    LogCapture() {
        Qub::Log::SetSink([this](const std::string& line) { lines.push_back(line); });
    }
    // Removes the sink, which holds a pointer to this object, before lines is destroyed.
    ~LogCapture() { Qub::Log::SetSink(nullptr); }
    std::vector<std::string> lines;
};

TEST(LogTest, PercentSignsInTheFormattedTextAreNotFormattedAgain) {
    LogCapture capture;
    LogLine("Test> path '%s'", "C:\\100%d%s");
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0], "Test> path 'C:\\100%d%s'");
}

TEST(LogTest, LogFatalWritesTheLineThenThrowsWithTheCallersPlace) {
    LogCapture capture;
    int line = 0;
    try {
        // LogFatal sits on the very next line; a line put between them would break the Line()
        // check.
        line = __LINE__ + 1;
        LogFatal("DataManager::Instance> %s", "not initialised");
        FAIL() << "LogFatal returned";
    } catch (const KestroEx& ex) {
        EXPECT_EQ(ex.Reason(), "DataManager::Instance> not initialised");
        EXPECT_EQ(ex.Line(), line);
        EXPECT_NE(ex.File().find("log_test.cpp"), std::string::npos);
        EXPECT_STREQ(ex.Kind(), "Kestro Error");
        KestroEx copy = ex;
        EXPECT_EQ(copy.Description(), ex.Description());
    }
    EXPECT_EQ(capture.lines, (std::vector<std::string>{"DataManager::Instance> not initialised"}));
}

TEST(LogTest, LatestBuildStartsAtTheProgramsOwnAndOnlyRises) {
    EXPECT_EQ(GetLatestBuildNumber(), 38599);
    EXPECT_EQ(RaiseLatestBuildNumber(30000), 38599);
    EXPECT_EQ(RaiseLatestBuildNumber(40000), 40000);
    EXPECT_EQ(GetLatestBuildNumber(), 40000);
    SetLatestBuildNumber(kProgramBuildNumber);
}

TEST(LogTest, ApplicationNameRecordsTheMainThread) {
    std::thread other([] {
        SetApplicationName("KestroUtil");
        EXPECT_TRUE(IsMainThread());
    });
    other.join();
    EXPECT_EQ(GetApplicationName(), Qub::String("KestroUtil"));
    // The recorded id is still the ended thread's, so this thread does not count as main until it
    // calls SetMainThread.
    EXPECT_FALSE(IsMainThread());
    SetMainThread();
    EXPECT_TRUE(IsMainThread());
}

}  // namespace
