/*
 * Checks the engine's file layer against real files: look-up that ignores case, the cache of
 * folder names behind it, renaming, replacing and removing, listing by pattern, and substs. The
 * fixture gives each of its tests a fresh temporary folder. Tests set the scene mostly through
 * std::filesystem and std::ofstream, which the engine does not see, then act through Qub::File and
 * compare what the engine answers with what is on disk. Several tests keep two names that differ
 * only in case, so the temporary folder must lie on a case-sensitive file system.
 */
#include "engine/file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/file_find.h"
#include "engine/file_name_cache.h"
#include "engine/qtime.h"

namespace fs = std::filesystem;

namespace {

class FileTest : public ::testing::Test {
protected:
    // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer. A fatal
    // failure here makes the framework skip the test body.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kestro_file_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string P(const std::string& relative) const { return root_ + "/" + relative; }
    // Bypasses the engine on purpose, so a cached folder is not told of the new file by the call
    // itself. The temporary stream closes at the end of the statement, so the content is written
    // out before the next step reads it.
    void Write(const std::string& relative, const std::string& content) const {
        fs::create_directories(fs::path(P(relative)).parent_path());
        std::ofstream(P(relative), std::ios::binary) << content;
    }
    // Reads through the engine, so the path goes through its case-ignoring look-up. The
    // "<missing>" text keeps a failed open apart from an empty file.
    std::string Read(const std::string& path) const {
        Qub::File file;
        if (!file.Open(path, Qub::File::kRead)) return "<missing>";
        std::string text(static_cast<size_t>(file.Size()), '\0');
        file.Read(text.data(), text.size());
        return text;
    }
    // Lists what is really on disk, without the engine. Directory order is unspecified, hence the
    // sort; it goes by bytes, so "Old" comes before "new".
    std::vector<std::string> Names(const std::string& relative) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(P(relative))) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string root_;
};

// A tree as made on Windows, opened by the lower-case names the program uses.
TEST_F(FileTest, WindowsTreeIsFoundByLowerCaseNames) {
    Write("Asset/Config.TXT", "config");
    Write("Asset/Textures/Body.TGA", "body");
    struct Case {
        const char* name;
        const char* content;
    } cases[] = {
        {"asset/config.txt", "config"},
        {"ASSET/CONFIG.TXT", "config"},
        {"asset\\textures\\body.tga", "body"},
        {"Asset/Textures/body.tga", "body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(P(c.name)), c.content);
        EXPECT_EQ(Qub::File::Exists(P(c.name)), 0);
    }
    // Opening by a variant does not show which entry was hit; the resolved path does, with each
    // part below the root in its spelling on disk.
    EXPECT_EQ(Qub::ResolvePath(P("asset/textures/body.tga")), P("Asset/Textures/Body.TGA"));
    EXPECT_TRUE(Qub::File::IsFolder(P("ASSET/textures")));
    EXPECT_NE(Qub::File::Exists(P("asset/textures/head.tga")), 0);
}

// 'N' (0x4E) sorts before 'n' (0x6E), so Name.txt is the first variant and answers for NAME.TXT,
// which matches neither file exactly.
TEST_F(FileTest, ExactSpellingWinsOverCaseVariant) {
    Write("a/Name.txt", "upper");
    Write("a/name.txt", "lower");
    EXPECT_EQ(Read(P("a/Name.txt")), "upper");
    EXPECT_EQ(Read(P("a/name.txt")), "lower");
    // No exact match: the first variant in byte order.
    EXPECT_EQ(Read(P("a/NAME.TXT")), "upper");
}

TEST_F(FileTest, CreatingKeepsTheCaseGivenAndWritesAnExistingVariant) {
    Write("Folder/Existing.TXT", "old");
    Qub::File file;
    // The existing part of the path is matched to "Folder", while the last part, which has no
    // variant yet, is created as spelled.
    ASSERT_TRUE(file.Open(P("folder/New.Txt"), Qub::File::kCreate));
    file.Write("n", 1);
    file.Close();
    // Here a variant exists, so it is opened and emptied: the file ends up holding "x" alone, and
    // no second entry appears beside it.
    ASSERT_TRUE(file.Open(P("folder/existing.txt"), Qub::File::kCreate));
    file.Write("x", 1);
    file.Close();
    EXPECT_EQ(Names("Folder"), (std::vector<std::string>{"Existing.TXT", "New.Txt"}));
    EXPECT_EQ(Read(P("Folder/Existing.TXT")), "x");
    EXPECT_TRUE(Qub::File::Md(P("FOLDER/Sub/Deeper")));
    EXPECT_TRUE(fs::is_directory(P("Folder/Sub/Deeper")));
}

// A name that goes away or changes case after it was looked up is found afresh.
TEST_F(FileTest, LookUpNoticesChangesAfterCaching) {
    Write("d/First.txt", "1");
    EXPECT_EQ(Read(P("d/first.txt")), "1");
    // The read above may have left "First.txt" in the cache. The same request must now reach the
    // new spelling, and after the removal it must fail.
    fs::rename(P("d/First.txt"), P("d/FIRST.txt"));
    EXPECT_EQ(Read(P("d/first.txt")), "1");
    fs::remove(P("d/FIRST.txt"));
    EXPECT_EQ(Read(P("d/first.txt")), "<missing>");
    Write("d/Later.TXT", "2");
    EXPECT_EQ(Read(P("d/later.txt")), "2");
}

// Changes made behind the engine's back, after a folder's names were read,
// reach every look-up at once: creating through a case variant writes the
// file that appeared, a renamed folder is no longer found by its old name,
// and of two names that differ only in case the one left is found.
TEST_F(FileTest, CachedFoldersFollowChangesMadeByOthers) {
    Write("d/Seen.txt", "seen");
    EXPECT_EQ(Read(P("d/seen.txt")), "seen");
    // A failed look-up also leaves the folder's names read, this time without the file. If that
    // absence were still believed after the next line, kCreate would make a second file,
    // "missing.txt", beside "Missing.TXT".
    EXPECT_EQ(Read(P("d/missing.txt")), "<missing>");
    Write("d/Missing.TXT", "appeared");
    Qub::File file;
    ASSERT_TRUE(file.Open(P("d/missing.txt"), Qub::File::kCreate));
    file.Write("w", 1);
    file.Close();
    EXPECT_EQ(Names("d"), (std::vector<std::string>{"Missing.TXT", "Seen.txt"}));
    EXPECT_EQ(Read(P("d/Missing.TXT")), "w");

    Write("Old/Inner/File.txt", "inner");
    EXPECT_EQ(Read(P("old/inner/file.txt")), "inner");
    // Only the top folder is renamed, yet whatever was cached for Old/Inner must stop answering
    // under the old path. Renaming it back checks that the earlier failure does not stick either.
    fs::rename(P("Old"), P("New"));
    EXPECT_EQ(Read(P("old/inner/file.txt")), "<missing>");
    EXPECT_EQ(Read(P("new/inner/file.txt")), "inner");
    fs::rename(P("New"), P("Old"));
    EXPECT_EQ(Read(P("OLD/INNER/FILE.TXT")), "inner");

    Write("two/N.txt", "upper");
    Write("two/n.txt", "lower");
    EXPECT_EQ(Read(P("two/N.TXT")), "upper");
    // N.txt had been the answer as first in byte order; once it is gone, the look-up must fall to
    // n.txt rather than report nothing.
    fs::remove(P("two/N.txt"));
    EXPECT_EQ(Read(P("two/N.TXT")), "lower");
}

// A folder above a cached one moves away and another takes its path: the
// path's names are those of the new folder, though no change was reported
// for the path itself.
TEST_F(FileTest, CachedNamesFollowTheFolderAPathNames) {
    Write("Top/Sub/Name.TXT", "old");
    Qub::File file;
    // Opens the existing Name.TXT, which gets the names of Top/Sub read before the folder above is
    // moved.
    ASSERT_TRUE(file.Open(P("Top/Sub/name.txt"), Qub::File::kCreate));
    file.Close();
    EXPECT_EQ(Names("Top/Sub"), (std::vector<std::string>{"Name.TXT"}));
    fs::rename(P("Top"), P("Moved"));
    Write("Top/Sub/other.txt", "new");
    // Names remembered from the moved folder would turn this into "Name.TXT". The new folder has
    // no variant, so the file must be created as "name.txt".
    ASSERT_TRUE(file.Open(P("Top/Sub/name.txt"), Qub::File::kCreate));
    file.Close();
    EXPECT_EQ(Names("Top/Sub"), (std::vector<std::string>{"name.txt", "other.txt"}));
}

// A folder's answers are exact only when no second name hides behind them.
TEST_F(FileTest, NameCacheSaysWhenItsAnswerHolds) {
    Write("e/Alpha.txt", "a");
    bool exact = false;
    EXPECT_EQ(Qub::FileNameCache::Match(P("e"), "alpha.TXT", false, &exact), "Alpha.txt");
    EXPECT_TRUE(exact);
    // An empty answer with exact set is proof that the folder holds no variant of the name, so a
    // caller need not ask the disk again.
    EXPECT_EQ(Qub::FileNameCache::Match(P("e"), "beta.txt", false, &exact), "");
    EXPECT_TRUE(exact);
    Write("e/alpha.txt", "b");
    // With two variants present, Match gives the first in byte order even though the other is
    // spelled as asked. The cleared flag tells the caller to try the literal spelling, which is
    // how Read still gets "b".
    EXPECT_EQ(Qub::FileNameCache::Match(P("e"), "alpha.txt", false, &exact), "Alpha.txt");
    EXPECT_FALSE(exact);  // the exact spelling exists as well
    EXPECT_EQ(Read(P("e/alpha.txt")), "b");
    // For a folder that does not exist the empty answer proves nothing, so exact must be false.
    EXPECT_EQ(Qub::FileNameCache::Match(P("nothing"), "x", false, &exact), "");
    EXPECT_FALSE(exact);
}

// Threads that look names up while another changes the folders: a file that
// stays throughout is always found by a case variant of its name.
TEST_F(FileTest, LookUpsRaceWithChangesSafely) {
    for (int f = 0; f < 4; ++f) Write("r" + std::to_string(f) + "/Stays.txt", "s");
    std::atomic<bool> stop{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Each reader starts at another folder and goes round all four: reader 1 visits
                // folders 1, 2, 3, 0 and so on. The capital R makes the folder's own name need a
                // case-ignoring look-up too.
                std::string folder = P("R" + std::to_string((t + i) % 4));
                if (Qub::File::Exists(folder + "/stays.TXT") != 0) ++misses;
                // Empties the whole cache at i = 0, 50, up to 250, six times per reader, while the
                // other readers may be using it.
                if (i % 50 == 0) Qub::FileNameCache::Clear();
            }
        });
    // Adds and removes files in the same four folders, so their names keep changing under the
    // readers, but never touches a Stays.txt. Any miss therefore comes from the look-up and not
    // from the disk.
    std::thread changer([&] {
        for (int i = 0; !stop; ++i) {
            std::string name = P("r" + std::to_string(i % 4) + "/Churn" + std::to_string(i % 7) + ".txt");
            std::ofstream(name) << i;
            fs::remove(name);
        }
    });
    for (std::thread& t : readers) t.join();
    // Set only after the readers have finished, so changes can go on during all their look-ups;
    // without it the changer would never end and its join would hang.
    stop = true;
    changer.join();
    EXPECT_EQ(misses, 0);
}

// On POSIX a plain open for reading succeeds on a folder, so Open has to refuse one itself,
// whether found by a variant or by its exact name.
TEST_F(FileTest, OpeningAFolderForReadingFails) {
    fs::create_directories(P("Dir"));
    Qub::File file;
    EXPECT_FALSE(file.Open(P("dir"), Qub::File::kRead));
    EXPECT_FALSE(file.Open(P("Dir"), Qub::File::kRead));
}

TEST_F(FileTest, RenameNeverReplaces) {
    Write("a.txt", "a");
    Write("B.txt", "b");
    // POSIX rename would silently replace the target. The refusal must hold for the exact name and
    // for a variant of it, and must leave both files as they were.
    EXPECT_FALSE(Qub::File::Rename(P("a.txt"), P("B.txt")));
    EXPECT_FALSE(Qub::File::Rename(P("a.txt"), P("b.txt")));  // a case variant is the same name on Windows
    EXPECT_EQ(Read(P("B.txt")), "b");
    EXPECT_TRUE(Qub::File::Rename(P("A.TXT"), P("c.txt")));
    EXPECT_EQ(Read(P("c.txt")), "a");
    // Changing only the case of a name is a rename of the entry onto itself.
    EXPECT_TRUE(Qub::File::Rename(P("c.txt"), P("C.txt")));
    EXPECT_EQ(Names(""), (std::vector<std::string>{"B.txt", "C.txt"}));
    fs::create_directories(P("Folder/x"));
    fs::create_directories(P("Other"));
    // rename can also replace an empty folder, and Other is empty, so this shows that folders are
    // protected as well.
    EXPECT_FALSE(Qub::File::Rename(P("Folder"), P("other")));
    EXPECT_TRUE(Qub::File::Rename(P("folder"), P("Moved")));
    EXPECT_TRUE(fs::is_directory(P("Moved/x")));
    EXPECT_FALSE(Qub::File::Rename(P("missing"), P("anything")));
}

TEST_F(FileTest, ExchangeSwapsTwoEntriesOrChangesNothing) {
    Write("Old/config.txt", "old");
    Write("new/config.txt", "new");
    // Both names are found ignoring case, "old" being the folder Old. The contents change places
    // while the two spellings stay where they are.
    EXPECT_TRUE(Qub::File::Exchange(P("new"), P("old")));
    EXPECT_EQ(Read(P("Old/config.txt")), "new");
    EXPECT_EQ(Read(P("new/config.txt")), "old");
    // The folder's cached names still hold both after the swap.
    EXPECT_EQ(Read(P("OLD/config.txt")), "new");
    EXPECT_FALSE(Qub::File::Exchange(P("new"), P("missing")));
    // New has no entry of its own and is found as new, so both names mean one entry and there is
    // nothing to swap.
    EXPECT_FALSE(Qub::File::Exchange(P("new"), P("New")));
    EXPECT_EQ(Names(""), (std::vector<std::string>{"Old", "new"}));
    EXPECT_EQ(Read(P("new/config.txt")), "old");
}

TEST_F(FileTest, PruneRemovesATreeButNotWhatALinkPointsTo) {
    Write("keep/precious.txt", "p");
    Write("tree/a/b/file.txt", "f");
    fs::create_symlink(P("keep"), P("tree/a/link"));
    // Prune takes folders only: a file is refused, and so is a link, even one that points to a
    // folder.
    EXPECT_FALSE(Qub::File::Prune(P("tree/a/b/file.txt")));
    EXPECT_FALSE(Qub::File::Prune(P("tree/a/link")));
    EXPECT_TRUE(Qub::File::Prune(P("TREE")));
    EXPECT_FALSE(fs::exists(P("tree")));
    EXPECT_EQ(Read(P("keep/precious.txt")), "p");
    // A tree that is already gone is a failure for Prune, whereas RemoveExactly counts it as
    // success.
    EXPECT_FALSE(Qub::File::Prune(P("tree")));
}

// Names the program makes up itself are taken exactly as spelled.
TEST_F(FileTest, NewFoldersAndRenamesToNewNamesNeverTakeAnExistingName) {
    // These calls answer 0 or an errno value, so a caller can tell a taken name (EEXIST) from a
    // missing parent (ENOENT). Md, by contrast, is content with a folder that already exists.
    EXPECT_EQ(Qub::File::MakeNewFolder(P("made")), 0);
    EXPECT_EQ(Qub::File::MakeNewFolder(P("made")), EEXIST);
    EXPECT_EQ(Qub::File::MakeNewFolder(P("missing/child")), ENOENT);
    EXPECT_TRUE(Qub::File::Md(P("made")));

    Write("Source/a.txt", "a");
    Write("taken/b.txt", "b");
    EXPECT_EQ(Qub::File::RenameToNew(P("source"), P("taken")), EEXIST);
    EXPECT_EQ(Read(P("taken/b.txt")), "b");
    EXPECT_EQ(Qub::File::RenameToNew(P("source"), P("made/moved")), 0) << "the source found ignoring case";
    EXPECT_EQ(Read(P("made/moved/a.txt")), "a");
    // The rename above moved the folder away, so no variant of the source is left to find.
    EXPECT_EQ(Qub::File::RenameToNew(P("source"), P("again")), ENOENT);
}

TEST_F(FileTest, RemoveExactlyTakesTreesFilesAndLinksButNotWhatLinksPointTo) {
    Write("keep/precious.txt", "p");
    Write("tree/a/b/file.txt", "f");
    Write("file.txt", "f");
    fs::create_directories(P("empty"));
    fs::create_symlink(P("keep"), P("tree/a/link"));
    fs::create_symlink(P("keep"), P("link"));
    for (const char* path : {"tree", "file.txt", "empty", "link", "never there"}) {
        EXPECT_TRUE(Qub::File::RemoveExactly(P(path))) << path;
        // symlink_status looks at the entry itself. A link left behind would count as present even
        // if its target were gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(P(path)))) << path;
    }
    EXPECT_EQ(Read(P("keep/precious.txt")), "p");
}

TEST_F(FileTest, FindListsInNameOrderWithAttributes) {
    // Written out of order, so the listing has to sort. Folded to upper case, '_' (0x5F) follows
    // 'Z' (0x5A); folded to lower case it would come before 'a' (0x61). "A.TXT" precedes "a1.txt"
    // because '.' is below '1'.
    for (const char* name : {"b.txt", "_under", "A.TXT", "c.dat", "a1.txt"}) Write(name, name);
    fs::create_directories(P("Sub"));
    fs::create_symlink(P("Sub"), P("zlink"));
    Qub::File::Find find;
    ASSERT_TRUE(find.Open(P("*")));
    std::vector<std::string> names;
    std::vector<uint32_t> attributes;
    while (const auto* entry = find.Next()) {
        names.push_back(entry->name);
        attributes.push_back(entry->attributes);
        EXPECT_EQ(entry->path, P(entry->name));
    }
    // Upper-case folding, as Windows lists: '_' sorts after the letters.
    EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "a1.txt", "b.txt", "c.dat", "Sub", "zlink", "_under"}));
    // Index 4 is "Sub" and index 5 is "zlink" in the order checked above.
    EXPECT_EQ(attributes[4], Qub::File::Find::kFolder);
    EXPECT_EQ(attributes[5] & Qub::File::Find::kFolder, 0u);  // a link to a folder is not walked into
    EXPECT_NE(attributes[5] & Qub::File::Find::kLink, 0u);

    // The same object is opened again after its first listing ran out; it must start afresh with
    // the new pattern.
    ASSERT_TRUE(find.Open(P("*.TXT")));
    names.clear();
    while (const auto* entry = find.Next()) names.push_back(entry->name);
    EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "a1.txt", "b.txt"}));
    // A folder that is missing, or is really a file, fails at Open and not as an empty listing.
    EXPECT_FALSE(find.Open(P("missing/*")));
    EXPECT_FALSE(find.Open(P("b.txt/*")));
}

TEST_F(FileTest, FindEntryStampFollowsContentAndTime) {
    Write("f.bin", "1234");
    // Takes a fresh listing each time, so nothing is carried over from an earlier Find. A pattern
    // without wildcards finds its one file ignoring case; with no entry the pair is two zeros.
    auto stampOf = [&] {
        Qub::File::Find find;
        EXPECT_TRUE(find.Open(P("F.BIN")));
        const auto* entry = find.Next();
        return entry ? std::make_pair(entry->stamp, entry->writeTime) : std::make_pair(0u, uint64_t{0});
    };
    auto [stamp, time] = stampOf();
    // Within a minute of now, in 100 ns units since 1601.
    uint64_t now = Qub::Time::TimeStamp();
    // 60 seconds times 10,000,000 units is 600,000,000. The subtraction is unsigned, so a write
    // time later than now would wrap to a huge value and fail too.
    EXPECT_LT(now - time, 600000000ULL);
    Write("f.bin", "12345");
    EXPECT_NE(stampOf().first, stamp);
    fs::last_write_time(P("f.bin"), fs::last_write_time(P("f.bin")) - std::chrono::hours(1));
    EXPECT_NE(stampOf().first, stamp);
}

// A pattern must cover the whole name, so "config" does not match "config.txt". '?' takes exactly
// one character, and "*.*" accepts a name without a dot, as on Windows. In "a*b*c" against "aXbYc"
// the stars take X and Y; "aXbY" fails for want of the final c.
TEST(FileFind, MatchName) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything", true},   {"*.*", "noext", true},     {"*.txt", "A.TXT", true}, {"*.txt", "a.txt.bak", false},
        {"?.gs", "a.gs", true},    {"?.gs", "ab.gs", false},   {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},
        {"Config.txt", "config.TXT", true}, {"config", "config.txt", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Qub::File::Find::MatchName(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(FileTest, SubstsMapNamesOntoFolders) {
    Write("Builtin/1/Asset/Config.txt", "in subst");
    // The target's trailing separator is dropped when it is stored, and the name is looked up in a
    // folded form, so the spellings used below all mean this one subst.
    ASSERT_TRUE(Qub::File::Subst("builtin\\1", P("Builtin/1/"), true));
    EXPECT_TRUE(Qub::File::IsSubst("BUILTIN/1"));
    EXPECT_EQ(Qub::File::Exists("builtin/1", "asset\\config.txt"), 0);
    Qub::File file;
    ASSERT_TRUE(file.Open("Builtin\\1", "/asset/config.txt", Qub::File::kRead));
    file.Close();
    Qub::File::Find find;
    // Find takes the pattern first and the subst second, the reverse of File::Open and
    // File::Exists.
    ASSERT_TRUE(find.Open("asset/*", "builtin\\1"));
    ASSERT_NE(find.Next(), nullptr);

    Write("pack.qa", "archive");
    // A regular file ending in .qa is registered as an archive. SubstPath refuses archives, and
    // Exists finds nothing under one here.
    ASSERT_TRUE(Qub::File::Subst("pack", P("pack.qa"), false));
    EXPECT_TRUE(Qub::File::IsArchiveSubst("pack"));
    EXPECT_NE(Qub::File::Exists("pack", "anything"), 0);

    // Releases the name only: the folder is still on disk, yet paths through the subst must stop
    // resolving.
    EXPECT_TRUE(Qub::File::Subst("builtin\\1", "", true));
    EXPECT_FALSE(Qub::File::IsSubst("builtin\\1"));
    EXPECT_NE(Qub::File::Exists("builtin\\1", "asset/config.txt"), 0);
    EXPECT_NE(Qub::File::Exists("unknown", "x"), 0);
    // The subst table belongs to the process and outlives the fixture, so the name is released
    // here; otherwise it would go on pointing into a folder that TearDown removes.
    Qub::File::Subst("pack", "", false);
}

TEST_F(FileTest, CreateUniqueMakesDistinctFilesWithUsualPermissions) {
    std::string a, b;
    ASSERT_TRUE(Qub::File::CreateUnique(root_, ".t-", a));
    ASSERT_TRUE(Qub::File::CreateUnique(root_, ".t-", b));
    EXPECT_NE(a, b);
    // A file made the ordinary way shows what the umask leaves. A file straight from mkstemp would
    // be open to its owner only and would fail this comparison.
    Write("reference", "");
    EXPECT_EQ(fs::status(a).permissions(), fs::status(P("reference")).permissions());
    EXPECT_FALSE(Qub::File::CreateUnique(P("missing"), "x", a));
}

// Replace finds either name in any case; ReplaceExactly takes both as given.
TEST_F(FileTest, ReplaceMovesOverTheTargetWithItsPermissions) {
    Write("Target.txt", "old");
    // Narrower than a new file usually gets. A bare rename would bring the source's permissions
    // along, so the checks after each replace show that the target's were carried over.
    fs::permissions(P("Target.txt"), fs::perms::owner_read | fs::perms::owner_write);
    Write("new1", "one");
    ASSERT_TRUE(Qub::File::Replace(P("NEW1"), P("target.txt")));
    EXPECT_EQ(Read(P("Target.txt")), "one");
    EXPECT_EQ(fs::status(P("Target.txt")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    Write("new2", "two");
    ASSERT_TRUE(Qub::File::ReplaceExactly(P("new2"), P("Target.txt")));
    EXPECT_EQ(Read(P("Target.txt")), "two");
    EXPECT_EQ(fs::status(P("Target.txt")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Names(""), (std::vector<std::string>{"Target.txt"}));
    EXPECT_FALSE(Qub::File::ReplaceExactly(P("NEW3"), P("Target.txt")));
}

TEST_F(FileTest, OpenUniqueWritesANewFileThroughTheDescriptorThatMadeIt) {
    Qub::File first, second;
    ASSERT_TRUE(first.OpenUnique(root_, ".t-"));
    ASSERT_TRUE(second.OpenUnique(root_, ".t-"));
    const std::string path = first.OpenedPath();
    EXPECT_NE(path, second.OpenedPath());
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(root_));
    // rfind limited to position 0 is a "starts with" test: it gives 0 only when the name begins
    // with the prefix.
    EXPECT_EQ(fs::path(path).filename().string().rfind(".t-", 0), 0u);
    ASSERT_EQ(first.Write("bytes", 5), 5u);
    first.Close();
    EXPECT_EQ(Read(path), "bytes");
    Qub::File missing;
    EXPECT_FALSE(missing.OpenUnique(P("missing"), "x"));
    EXPECT_FALSE(missing.IsOpen());
}

}  // namespace
