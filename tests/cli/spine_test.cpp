// The program's entry as a user sees it: help, version, echo, unknown words,
// batch files and exit codes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "program_runner.h"

namespace {

std::string HelpText() {
    std::ifstream in(std::string(KESTRO_FIXTURES) + "/help.txt", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const char kInvalid[] =
    "- <NULL> : Invalid argument, please check the help for the list of valid argument\n\n"
    "OK (1 Errors, 0 Warnings)\n";

TEST(Help, NoCommandWordPrintsHelpAndFails) {
    TempInstallation inst;
    ProgramResult r = inst.Run({});
    EXPECT_EQ(r.out, HelpText() + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 255);
}

TEST(Help, HelpInAnyCaseSucceeds) {
    TempInstallation inst;
    for (const char* word : {"help", "HELP", "Help"}) {
        ProgramResult r = inst.Run({word});
        EXPECT_EQ(r.out, HelpText() + "\n") << word;
        EXPECT_EQ(r.exitCode, 0) << word;
    }
}

TEST(Commands, VersionAndEcho) {
    TempInstallation inst;
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"version"}, "Build 38599\nOK (0 Errors, 0 Warnings)\n"},
        {{"VERSION"}, "Build 38599\nOK (0 Errors, 0 Warnings)\n"},
        {{"echo", "a", "b c"}, "a b c \nOK (0 Errors, 0 Warnings)\n"},
        {{"echo"}, "\nOK (0 Errors, 0 Warnings)\n"},
        {{"eChO", "100%s"}, "100%s \nOK (0 Errors, 0 Warnings)\n"},
    };
    for (const Case& c : cases) {
        ProgramResult r = inst.Run(c.args);
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.exitCode, 0) << c.args[0];
    }
}

TEST(Commands, UnknownWordIsAnError) {
    TempInstallation inst;
    for (const char* word : {"nosuchcommand", "%s%s%n", "help2"}) {
        ProgramResult r = inst.Run({word, "x"});
        EXPECT_EQ(r.out, kInvalid) << word;
        EXPECT_EQ(r.exitCode, 255) << word;
    }
}

TEST(Batch, LinesRunInOrderWithAnEmptyLineAfterEachSummary) {
    TempInstallation inst;
    inst.WriteFile("cmds.txt",
                   "\"echo\" \"a b\" c\r\n"
                   "\n"
                   "   \n"
                   "version\n"
                   "echo  x\n"
                   "echo \"ab\"cd ef\n"
                   "echo \"unclosed rest\n"
                   "echo last");
    ProgramResult r = inst.Run({"@cmds.txt"});
    EXPECT_EQ(r.out,
              "a b c \nOK (0 Errors, 0 Warnings)\n\n"
              "Build 38599\nOK (0 Errors, 0 Warnings)\n\n"
              " x \nOK (0 Errors, 0 Warnings)\n\n"
              "ab ef \nOK (0 Errors, 0 Warnings)\n\n"
              "\nOK (0 Errors, 0 Warnings)\n\n"
              "last \nOK (0 Errors, 0 Warnings)\n\n");
    EXPECT_EQ(r.exitCode, 0);
}

TEST(Batch, OneFailedLineMakesTheRunFail) {
    TempInstallation inst;
    inst.WriteFile("cmds.txt", "bogus\nversion\n\"abc\n");
    ProgramResult r = inst.Run({"@cmds.txt"});
    EXPECT_EQ(r.out, std::string(kInvalid) + "\nBuild 38599\nOK (0 Errors, 0 Warnings)\n\n" + kInvalid + "\n");
    EXPECT_EQ(r.exitCode, 255);
}

TEST(Batch, EmptyFileRunsNothing) {
    TempInstallation inst;
    inst.WriteFile("empty.txt", "");
    ProgramResult r = inst.Run({"@empty.txt"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exitCode, 0);
}

TEST(Batch, OverlongLineIsReportedAndEndsTheBatch) {
    TempInstallation inst;
    inst.WriteFile("long.txt", "version\necho " + std::string(600, 'x') + "\nversion\n");
    ProgramResult r = inst.Run({"@long.txt"});
    EXPECT_EQ(r.out,
              "Build 38599\nOK (0 Errors, 0 Warnings)\n\n"
              "- <NULL> : Line 2 of the batch file is longer than 511 characters; it and the lines after it were "
              "not run.\nOK (1 Errors, 0 Warnings)\n\n");
    EXPECT_EQ(r.exitCode, 255);
}

TEST(Batch, EndlessLineIsNotReadWhole) {
    TempInstallation inst;
    ProgramResult r = inst.Run({"@/dev/zero"});
    EXPECT_EQ(r.out,
              "- <NULL> : Line 1 of the batch file is longer than 511 characters; it and the lines after it were "
              "not run.\nOK (1 Errors, 0 Warnings)\n\n");
    EXPECT_EQ(r.exitCode, 255);
}

TEST(Batch, LineOfExactly511CharactersRuns) {
    TempInstallation inst;
    inst.WriteFile("edge.txt", "echo" + std::string(507, ' ') + "\n");
    ProgramResult r = inst.Run({"@edge.txt"});
    EXPECT_EQ(r.out, std::string(507, ' ') + "\nOK (0 Errors, 0 Warnings)\n\n");
    EXPECT_EQ(r.exitCode, 0);
}

TEST(Batch, MissingFileIsReportedOnStandardError) {
    TempInstallation inst;
    ProgramResult r = inst.Run({"@missing.txt"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "-The file \"missing.txt\" does not exist, please specify a valid filename\n");
    EXPECT_EQ(r.exitCode, 255);
}

TEST(Batch, RelativeNameIsFoundFromTheStartFolderAndCaseIsIgnored) {
    TempInstallation inst;
    inst.WriteFile("work/Cmds.TXT", "version\n");
    ProgramResult r = inst.Run({"@cmds.txt"}, inst.Root() + "/work");
    EXPECT_EQ(r.out, "Build 38599\nOK (0 Errors, 0 Warnings)\n\n");
    EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
