/*
 * Runs the compile command and BuildLibrary on small sources in a SourceFolder and checks the
 * result, the text and the files left behind. Compile stands in for the shell: it builds argv,
 * captures standard output and returns both outcomes. Several tests rewrite a source under the
 * same name between runs, so the order of their steps matters. The later tests use long chains and
 * circles of includes and base classes, with sizes chosen in the test so that the expected counts
 * and line numbers follow from them.
 */
#include "scriptc/compiler_main.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/file.h"
#include "scriptc/compile_log.h"
#include "scriptc/script_file.h"
#include "scriptc/test_sources.h"

namespace GSCompiler {
namespace {

// Holds the command's return value and what it sent to standard output, which includes the printed
// log unless "-s" is given.
struct Outcome {
    int result;
    std::string out;
};

Outcome Compile(std::vector<std::string> arguments) {
    // The program path goes in before any pointer is taken, because an insert moves the strings.
    // Its folder part must not show up in the usage text.
    arguments.insert(arguments.begin(), "/opt/kestro/bin/KestroUtil");
    std::vector<char*> argv;
    // The pointers refer into arguments, which is taken by value and lives until the call has
    // returned.
    for (std::string& a : arguments) argv.push_back(a.data());
    ::testing::internal::CaptureStdout();
    int result = GSCompilerMain(static_cast<int>(argv.size()), argv.data());
    return Outcome{result, ::testing::internal::GetCapturedStdout()};
}

// A failed ASSERT leaves only this helper, not the test that called it; the test goes on and fails
// at its own checks.
void Scramble(const SourceFolder& folder, const std::string& plain, const std::string& scrambled) {
    ScriptFile file;
    ASSERT_TRUE(file.Load("", folder.File(plain)));
    ASSERT_TRUE(file.Save("", folder.File(scrambled)));
}

TEST(GSCompilerMain, UsageWithoutASource) {
    SourceFolder folder;
    // The empty argument does not start with a dash, so it is taken as the source name and leaves
    // the source empty.
    Outcome run = Compile({"-s", "", "-b" + folder.File("build.log")});
    EXPECT_EQ(run.result, 1);
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    // The text appears despite "-s", which affects the log alone.
    EXPECT_EQ(run.out.rfind("MOLVI ZuzaDivada Compiler V1.02\n\nKestroUtil returns number of compile errors\n", 0), 0u)
        << run.out;
    EXPECT_NE(run.out.find("<-ipathname> additional include path\n"), std::string::npos);
    EXPECT_TRUE(folder.Exists("build.log"));
    // Showing the usage adds nothing to the log, yet the log file is created.
    EXPECT_EQ(folder.Read("build.log"), "");
}

TEST(GSCompilerMain, ManualEndsTheRun) {
    SourceFolder folder;
    folder.Write("a.gs", "class A {};");
    // The manual wins even after a source name; the argument behind "-d" is not reached.
    Outcome run = Compile({folder.File("a.gs"), "-d", "-nonsense"});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, std::string(LanguageManual()) + "\n");
    EXPECT_FALSE(folder.Exists("a.gsl"));
}

TEST(GSCompilerMain, LibraryGoesBesideTheSourceOrIntoTheOutputFolder) {
    SourceFolder folder;
    folder.Write("src/a.gs", "class A {};");
    // Writing a file into "out" makes the folder exist before a library is sent there.
    folder.Write("out/keep", "");
    // The second and third cases differ by one slash: without it "out" counts as a file name and
    // the library lands in the folder above; with it the library goes inside.
    struct Case {
        std::vector<std::string> options;
        const char* library;
    } cases[] = {
        {{}, "src/a.gsl"},
        {{"-p" + folder.File("out")}, "a.gsl"},
        {{"-p" + folder.File("out") + "/"}, "out/a.gsl"},
        {{"-o" + folder.File("elsewhere.gsl"), "-c", "-t", "-l", "-z", "-"}, "src/a.gsl"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.push_back(folder.File("src/a.gs"));
        Outcome run = Compile(arguments);
        EXPECT_EQ(run.result, 0) << run.out;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(folder.Exists(c.library)) << c.library;
        // The first and last cases expect the same file, so a leftover would let the last one pass
        // without writing anything.
        std::filesystem::remove(folder.File(c.library));
    }
}

// Writes only the first half of what it is given, as a full disk would.
class ShortWriter : public LibraryFileWriter {
public:
    // The returned count is smaller than the size asked for, which WriteLibraryFile takes as a
    // failed write.
    size_t Write(Qub::File& file, const uint8_t* bytes, size_t size) override {
        return LibraryFileWriter::Write(file, bytes, size / 2);
    }
};

// Counts the top level only. Names starting with a dot are listed too, so a forgotten temporary
// file would raise the number.
size_t EntriesIn(const SourceFolder& folder) {
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        (void)entry;
        ++entries;
    }
    return entries;
}

TEST(BuildLibrary, AFailedWriteKeepsTheOldLibrary) {
    SourceFolder folder;
    folder.Write("a.gs", "class A { int x; };");
    folder.Write("a.gsl", "old library");
    // A folder with something in it stands where b.gsl should go, so the image is written in full
    // and only the replacement fails.
    std::filesystem::create_directories(folder.File("b.gsl/inside"));
    folder.Write("b.gs", "class B {};");
    struct Case {
        const char* source;
        bool shortWrite;
        const char* message;
    } cases[] = {
        {"a.gs", true, "Unable to write output file.\n\n"},  // the message carries its own line end
        {"b.gs", false, "Unable to write output file.\n\n"},  // the target cannot be replaced
    };
    for (const Case& c : cases) {
        CompileLog log;
        ShortWriter shortWriter;
        // A null writer selects the default one, so the second case really writes its bytes.
        EXPECT_EQ(BuildLibrary(folder.File(c.source), nullptr, {}, &log, c.shortWrite ? &shortWriter : nullptr), 1);
        EXPECT_EQ(LogText(log), c.message) << c.source;
    }
    EXPECT_EQ(folder.Read("a.gsl"), "old library");
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("b.gsl/inside")));
    // The four are a.gs, a.gsl, b.gs and the folder b.gsl.
    EXPECT_EQ(EntriesIn(folder), 4u);  // nothing left beside the targets

    // The same source succeeds with the default writer, which shows that the first failure came
    // from the short write and not from the compile.
    CompileLog log;
    ASSERT_EQ(BuildLibrary(folder.File("a.gs"), nullptr, {}, &log), 0) << LogText(log);
    // The old text has "libr" at this offset, so a match proves that the content was replaced.
    EXPECT_EQ(folder.Read("a.gsl").substr(4, 4), "\x5D\x57\x62\xF7");
    // Still four, as the new library took the place of the old one.
    EXPECT_EQ(EntriesIn(folder), 4u);
}

TEST(GSCompilerMain, OnlyTheLastSourceIsCompiled) {
    SourceFolder folder;
    folder.Write("a.gs", "class A {};");
    folder.Write("b.gs", "class B {};");
    EXPECT_EQ(Compile({folder.File("a.gs"), folder.File("b.gs")}).result, 0);
    EXPECT_FALSE(folder.Exists("a.gsl"));
    EXPECT_TRUE(folder.Exists("b.gsl"));
}

TEST(GSCompilerMain, ErrorsAreCountedPrintedAndLogged) {
    SourceFolder folder;
    folder.Write("lib.gs", "class Lib { int x\n};");
    folder.Write("main.gs", "include \"lib.gs\" class Main {};");
    // Earlier text in the log file must survive, because the log is appended to it.
    folder.Write("build.log", "earlier\n");
    Outcome run = Compile({folder.File("main.gs"), "-b" + folder.File("build.log")});
    EXPECT_EQ(run.result, 1);
    // The blank line comes from the line break that "Build Failed..." carries in front.
    const char* expected = "lib.gs(2) : parse error, line 2\n\nBuild Failed...\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(folder.Read("build.log"), std::string("earlier\n") + expected);
    EXPECT_FALSE(folder.Exists("main.gsl"));

    // Silence drops the printed text but leaves the error count as it was.
    Outcome silent = Compile({"-s", folder.File("main.gs")});
    EXPECT_EQ(silent.result, 1);
    EXPECT_EQ(silent.out, "");
}

TEST(GSCompilerMain, SemanticErrorsGiveTheirCount) {
    SourceFolder folder;
    folder.Write("main.gs", "class Main { void f() { a = 1; b = 2; } };");
    Outcome run = Compile({folder.File("main.gs")});
    // Two names with two errors each give 4, and the count reaches the caller unchanged.
    EXPECT_EQ(run.result, 4);  // each undeclared name, and each assignment to it
    EXPECT_NE(run.out.find("(main.gs) 4 semantic error(s)\n\nBuild Failed...\n"), std::string::npos) << run.out;
}

TEST(GSCompilerMain, InternalErrorsFailTheBuild) {
    // An included member of a class that is declared nowhere reaches states
    // the checks have no message for; the build must still fail.
    SourceFolder folder;
    // Foo is declared in no source, yet this file compiles without a message; the error appears
    // once main.gs uses the member.
    folder.Write("a.gs", "class A { public Foo f; };");
    struct Case {
        const char* main;
        const char* message;
    } cases[] = {
        {"include \"a.gs\" class B { void g(A a) { a.f.x; } };", "Internal compiler error\n"},
        {"include \"a.gs\" class C {}; class B { C g(A a) { return a.f; } };", "Internal compiler error.\n"},
    };
    for (const Case& c : cases) {
        folder.Write("main.gs", c.main);
        Outcome run = Compile({folder.File("main.gs")});
        EXPECT_EQ(run.result, 1) << c.main;
        // The whole output is compared, so an extra message from a.gs would fail the test too.
        EXPECT_EQ(run.out, std::string(c.message) + "(main.gs) 1 semantic error(s)\n\nBuild Failed...\n") << c.main;
        EXPECT_FALSE(folder.Exists("main.gsl")) << c.main;
    }
}

TEST(GSCompilerMain, MissingFilesAndEmptySources) {
    SourceFolder folder;
    folder.Write("empty.gs", "");
    folder.Write("main.gs", "include \"nowhere.gs\" class Main {};");
    // The message shows the bare name, since BuildLibrary strips the folder before it compiles.
    EXPECT_EQ(Compile({folder.File("absent.gs")}).out, "Could not read file  absent.gs.\n\nBuild Failed...\n");
    // A missing include counts as an error of the file that names it, so main.gs is not analysed
    // and adds no message.
    EXPECT_EQ(Compile({folder.File("main.gs")}).out, "Could not read file  nowhere.gs.\n\nBuild Failed...\n");
    Outcome empty = Compile({folder.File("empty.gs")});
    EXPECT_EQ(empty.result, 1);
    EXPECT_EQ(empty.out, "empty.gs(1) : parse error, line 1\n\nBuild Failed...\n");
}

TEST(GSCompilerMain, ScrambledSourcesAndTheFormThatWins) {
    SourceFolder folder;
    folder.Write("player.gs", "class Player {};\r\n");
    Scramble(folder, "player.gs", "player.gse");
    // The plain file now holds another class than the scrambled one, so the class name in the
    // library tells which of them was read.
    folder.Write("player.gs", "class Plain {};");
    // Named as the scrambled file, the build uses the plain one beside it.
    EXPECT_EQ(Compile({folder.File("player.gse")}).result, 0);
    ASSERT_TRUE(folder.Exists("player.gsl"));
    EXPECT_NE(folder.Read("player.gsl").find("Plain"), std::string::npos);

    // An include: the source's folder first, whatever the form; the -i folder after it.
    folder.Write("lib/util.gs", "class FromIncludeFolder {};");
    folder.Write("util.gs", "class FromSourceFolder {};");
    Scramble(folder, "util.gs", "util.gse");
    // Only the scrambled form is left in the source's folder, while the include folder has a plain
    // one.
    std::filesystem::remove(folder.File("util.gs"));
    // The base class exists only in the source folder's version, so the build succeeds only if
    // that one was read. The capitals work because OpenSource lowers the name.
    folder.Write("main.gs", "include \"UTIL.GS\" class Main isclass FromSourceFolder {};");
    Outcome run = Compile({"-i" + folder.File("lib"), folder.File("main.gs")});
    EXPECT_EQ(run.result, 0) << run.out;
}

TEST(GSCompilerMain, IncludesAreCompiledOnce) {
    SourceFolder folder;
    // Includes the main source back; that one is registered before its includes are opened, so the
    // circle ends here.
    folder.Write("base.gs", "include \"MAIN.gs\" class Base {};");
    folder.Write("left.gs", "include \"base.gs\" class Left isclass Base {};");
    folder.Write("right.gs", "include \"base.gs\" include \"left.gs\" class Right isclass Base {};");
    folder.Write("main.gs", "include \"left.gs\" include \"right.gs\" include \"Left.GS\" class Main isclass Left, Right {};");
    Outcome run = Compile({folder.File("main.gs")});
    // Base reached twice through Left and Right: refused as inherited twice, which shows each file was read once.
    EXPECT_EQ(run.out, "main.gs(1) : Class Base and Base causes cyclic derivation, line 1.\n"
                       "(main.gs) 1 semantic error(s)\n\nBuild Failed...\n");
    // Nearly the same includes with a single path to Base compile, so the refusal above came from
    // the inheritance and not from the includes.
    folder.Write("main.gs", "include \"left.gs\" include \"right.gs\" class Main isclass Left {};");
    EXPECT_EQ(Compile({folder.File("main.gs")}).result, 0);
}

// Reads four bytes, lowest first: 2C 01 00 00 gives 44 + 256 = 300. The cast to uint8_t keeps a
// byte above 7F from being sign extended into the higher bits.
uint32_t U32At(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return v;
}

// The dependency count of a library: section 2 follows the header and its source path.
uint32_t DependencyCount(const std::string& library) { return U32At(library, 24 + U32At(library, 20) + 8); }

TEST(GSCompilerMain, IncludeChainsOfAnyLength) {
    // Each file includes the next; the last one includes the first again,
    // which is met already and so not read twice.
    SourceFolder folder;
    const int files = 300;
    for (int i = 0; i < files; ++i) {
        // The remainder closes the circle: f299 includes f0. Its class C299 gets no base, so the
        // includes form a circle but the inheritance does not.
        std::string next = std::to_string((i + 1) % files);
        folder.Write("f" + std::to_string(i) + ".gs",
                     "include \"f" + next + ".gs\" class C" + std::to_string(i) + (i + 1 < files ? " isclass C" + next : "") +
                         " {};");
    }
    Outcome run = Compile({folder.File("f0.gs")});
    EXPECT_EQ(run.result, 0) << run.out;
    ASSERT_TRUE(folder.Exists("f0.gsl"));
    // One dependency for each file, with the main source among them, shows that f0 was not
    // registered twice.
    EXPECT_EQ(DependencyCount(folder.Read("f0.gsl")), static_cast<uint32_t>(files));
}

TEST(GSCompilerMain, LongInheritanceChainsCompileAndCyclesAreFound) {
    SourceFolder folder;
    const int classes = 5000;
    std::string chain = "class C0 { public int v0; };\n";
    for (int i = 1; i < classes; ++i)
        chain += "class C" + std::to_string(i) + " isclass C" + std::to_string(i - 1) + " { public int v" + std::to_string(i) +
                 "; };\n";
    folder.Write("chain.gs", chain);
    // Uses a member from each end of the chain, so the lookup of v0 has to pass through all 5000
    // classes.
    folder.Write("main.gs", "include \"chain.gs\" class Main isclass C4999 { int f() { return v0 + v4999; } };");
    Outcome run = Compile({folder.File("main.gs")});
    EXPECT_EQ(run.result, 0) << run.out.substr(0, 500);
    std::string library = folder.Read("main.gsl");
    ASSERT_FALSE(library.empty());

    // A cycle as long is still found, named by the class met again and its base.
    folder.Write("chain.gs", "class C0 isclass C4999 {};\n" + chain.substr(chain.find('\n') + 1));
    // Removes the library of the first run, which would otherwise make the last check fail.
    std::filesystem::remove(folder.File("main.gsl"));
    run = Compile({folder.File("main.gs")});
    EXPECT_NE(run.result, 0);
    EXPECT_EQ(run.out.rfind("chain.gs(5000) : Class C4999 and C4998 causes cyclic derivation, line 5000.\n", 0), 0u)
        << run.out.substr(0, 500);
    EXPECT_FALSE(folder.Exists("main.gsl"));
}

}  // namespace
}  // namespace GSCompiler
