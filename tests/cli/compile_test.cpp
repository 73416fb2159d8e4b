// The compile and encrypt commands as a user runs them: paths relative to
// the folder the program was started in, compiler output before the
// command's summary, and the exit code.
#include <gtest/gtest.h>

#include <string>

#include "program_runner.h"

namespace {

// Each test builds a fresh installation, runs the program once or more and compares its printed
// text, exit code and written files. This line is the command's own summary, which does not count
// script errors: a failed build below still prints it, and there only the exit code 255 and the
// compiler's messages tell of the failure.
const char kOk[] = "OK (0 Errors, 0 Warnings)\n";
const char kInvalidPath[] = "- <NULL> : Invalid file path.\nOK (1 Errors, 0 Warnings)\n";

TEST(Compile, LibraryLandsBesideTheSourceRelativeToTheStartFolder) {
    TempInstallation inst;
    // Util.gs lies in Scripts while the program starts in work, so the include is found only if it
    // is looked up from the including script's folder.
    inst.WriteFile("work/Scripts/Player.gs", "include \"Util.gs\" class Player isclass Util { int score; };");
    inst.WriteFile("work/Scripts/Util.gs", "class Util { public void Reset() {} };");
    ProgramResult r = inst.Run({"compile", "Scripts/Player.gs"}, inst.Root() + "/work");
    EXPECT_EQ(r.out, kOk);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(inst.Exists("work/Scripts/Player.gsl"));
    EXPECT_FALSE(inst.Exists("work/Scripts/Util.gsl"));  // an include is not a library of its own
}

TEST(Compile, ErrorsPrintBeforeTheSummaryAndFail) {
    TempInstallation inst;
    inst.WriteFile("bad.gs", "class Bad { void f() { x = 1; } };");
    // The capitals check that the command name is matched without regard to case, and the log path
    // follows -b with no space.
    ProgramResult r = inst.Run({"COMPILE", "bad.gs", "-b" + inst.Root() + "/build.log"});
    const char* messages =
        "bad.gs(1) : variable x not declared, line 1.\n"
        "bad.gs(1) : cannot cast from int to , line 1.\n"
        "(bad.gs) 2 semantic error(s)\n"
        "\nBuild Failed...\n";
    EXPECT_EQ(r.out, std::string(messages) + kOk);
    EXPECT_EQ(r.exitCode, 255);
    // The log gets the compiler's messages alone; the command's summary goes only to the output.
    EXPECT_EQ(inst.ReadFile("build.log"), messages);
    EXPECT_FALSE(inst.Exists("bad.gsl"));
}

TEST(Compile, AnInternalCompilerErrorFailsTheCommand) {
    TempInstallation inst;
    // Foo is declared nowhere, so main.gs reaches for a member of a type that does not exist. The
    // failure must end in a message and an exit code, not in a crash.
    inst.WriteFile("a.gs", "class A { public Foo f; };");
    inst.WriteFile("main.gs", "include \"a.gs\" class B { void g(A a) { a.f.x; } };");
    ProgramResult r = inst.Run({"compile", "main.gs"});
    EXPECT_EQ(r.out, std::string("Internal compiler error\n(main.gs) 1 semantic error(s)\n\nBuild Failed...\n") + kOk);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_FALSE(inst.Exists("main.gsl"));
}

TEST(Compile, StringsReachTheLibraryWholeOrFail) {
    TempInstallation inst;
    std::string text(3000, 'y');
    inst.WriteFile("long.gs", "class A { string s = \"" + text + "\"; };");
    ASSERT_EQ(inst.Run({"compile", "long.gs"}).exitCode, 0);
    // The search includes the closing zero, so a text cut short of its 3000 characters is not
    // found.
    EXPECT_NE(inst.ReadFile("long.gsl").find(text + '\0'), std::string::npos);

    // The doubled backslash puts the two characters \0 into the script, so it is the script's own
    // escape that makes the zero byte. Strings end with a zero in the library, and one in the
    // middle would end this text after "a".
    inst.WriteFile("zero.gs", "class A { string s = \"a\\0b\"; };");
    ProgramResult r = inst.Run({"compile", "zero.gs"});
    EXPECT_EQ(r.out, std::string("zero.gs(1) : string constant holds a zero byte, line 1.\n\nBuild Failed...\n") + kOk);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_FALSE(inst.Exists("zero.gsl"));
}

TEST(Compile, ArgumentsAndTheManual) {
    TempInstallation inst;
    ProgramResult missing = inst.Run({"compile"});
    EXPECT_EQ(missing.out, kInvalidPath);
    EXPECT_EQ(missing.exitCode, 255);

    ProgramResult usage = inst.Run({"compile", "-s"});
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check that leaves the rest of the text free.
    EXPECT_EQ(usage.out.rfind("MOLVI ZuzaDivada Compiler V1.02\n\nKestroUtil returns number of compile errors\n", 0), 0u);
    EXPECT_EQ(usage.exitCode, 255);

    ProgramResult manual = inst.Run({"compile", "-d"});
    EXPECT_EQ(manual.out.rfind("MOLVI GAME SCRIPT COMPILER\n==========================\n", 0), 0u);
    EXPECT_NE(manual.out.find("9.0 Using MOLVI ZuzaDivada"), std::string::npos);
    EXPECT_EQ(manual.exitCode, 0);
}

TEST(Encrypt, ScrambledCopyCompilesLikeTheSource) {
    TempInstallation inst;
    inst.WriteFile("work/Lamp.gs", "class Lamp { bool lit = true; };");
    ProgramResult r = inst.Run({"encrypt", "Lamp.gs"}, inst.Root() + "/work");
    EXPECT_EQ(r.out, kOk);
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_TRUE(inst.Exists("work/Lamp.gse"));
    EXPECT_EQ(inst.ReadFile("work/Lamp.gse").find("Lamp"), std::string::npos);

    // The scrambled copy goes to a folder without Lamp.gs, so this build cannot read the plain
    // source instead.
    inst.WriteFile("other/Lamp.gse", inst.ReadFile("work/Lamp.gse"));
    ProgramResult built = inst.Run({"compile", "Lamp.gse"}, inst.Root() + "/other");
    EXPECT_EQ(built.out, kOk);
    EXPECT_TRUE(inst.Exists("other/Lamp.gsl"));
    // Both forms give the library the same identity: the text's and the name's checksums.
    ASSERT_EQ(inst.Run({"compile", "Lamp.gs"}, inst.Root() + "/work").exitCode, 0);
    // Only bytes 12 to 19 are compared, not the whole libraries. A library shorter than 12 bytes
    // makes substr throw, which also fails the test.
    EXPECT_EQ(inst.ReadFile("other/Lamp.gsl").substr(12, 8), inst.ReadFile("work/Lamp.gsl").substr(12, 8));
}

TEST(Encrypt, RefusesWhatItCannotScramble) {
    TempInstallation inst;
    // The file exists, so its refusal comes from its name and not from a failed read.
    inst.WriteFile("notes.txt", "text");
    // There is no old.gs beside it. The output name is already taken, which shows whether a failed
    // run touches an earlier result.
    inst.WriteFile("old.gse", "keep");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"encrypt"}, kInvalidPath},
        {{"encrypt", "notes.txt"}, kInvalidPath},
        {{"encrypt", "old.gs"}, "- <NULL> : Unable to read the script file old.gs.\nOK (1 Errors, 0 Warnings)\n"},
    };
    for (const Case& c : cases) {
        ProgramResult r = inst.Run(c.args);
        EXPECT_EQ(r.out, c.out) << c.args.size();
        EXPECT_EQ(r.exitCode, 255);
    }
    EXPECT_EQ(inst.ReadFile("old.gse"), "keep");  // a failed read writes nothing
}

}  // namespace
