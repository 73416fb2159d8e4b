/*
 * Checks the resource database against real files in a temporary folder that is entered as the
 * subst "restest". The fixture swaps the process-wide plug-in types for a small set of its own,
 * whose factories make Recorded resources. The tests then read from a Recorded which factory made
 * it and how often its load steps ran, and they set its result codes to make a step fail.
 */
#include "engine/resource_database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/file.h"
#include "engine/plugin.h"

namespace {

namespace fs = std::filesystem;

// A resource that records which type made it and how often it loaded.
class Recorded : public Qub::Resource {
public:
    Recorded(const Qub::PString& name, Qub::ResourceDatabase* database, const char* type)
        : Qub::Resource(name, database), type(type) {}
    // Labels the factory that made the resource. It is a bare pointer, so it must point at text
    // that outlives the resource, as the factories' literals do.
    const char* type;
    int loads = 0;
    int completions = 0;
    // What Load and LoadComplete return. Tests change these between two locks to let the same
    // resource first fail and then succeed.
    int result = Qub::kResourceOk;
    int completeResult = Qub::kResourceOk;

protected:
    int Load() override {
        ++loads;
        return result;
    }
    int LoadComplete() override {
        ++completions;
        return completeResult;
    }
};

// Each factory passes the name its type is registered under, which is what the table of expected
// types compares with.
Qub::Resource* MakeText(const Qub::PString& n, Qub::ResourceDatabase* d) { return new Recorded(n, d, "tex.txt"); }
Qub::Resource* MakeLongText(const Qub::PString& n, Qub::ResourceDatabase* d) { return new Recorded(n, d, "lm.tex.txt"); }
Qub::Resource* MakeBinary(const Qub::PString& n, Qub::ResourceDatabase* d) { return new Recorded(n, d, "tex"); }
Qub::Resource* MakeMesh(const Qub::PString& n, Qub::ResourceDatabase* d) { return new Recorded(n, d, "kestro.im"); }

class ResourceDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = (fs::temp_directory_path() / "kestro_resources_XXXXXX").string();
        // mkdtemp writes the real folder name over the X's inside folder_, so this must come
        // before folder_ is given to Subst.
        ASSERT_NE(::mkdtemp(folder_.data()), nullptr);
        Qub::File::Subst("restest", folder_, false);
        // The types are shared by the whole process, so they are copied before Clear and put back
        // in TearDown. With factories registered here before the first Get, CollectModulePlugins
        // finds a resource type and leaves the module's entry uncalled.
        saved_ = Qub::PluginSystem::Types();
        Qub::PluginSystem::Clear();
        Register("tex.txt", MakeText);
        Register("lm.tex.txt", MakeLongText);
        Register("tex", MakeBinary);
        Register("mesh.txt", nullptr);  // a type without a factory makes nothing
        Register("kestro.im", MakeMesh, "im");  // a type that serves another ending than its name
    }
    void TearDown() override {
        Qub::PluginSystem::Clear();
        for (const Qub::PluginType& t : saved_) Qub::PluginSystem::Register(t);
        Qub::File::Subst("restest", "", false);
        fs::remove_all(folder_);
    }
    static void Register(const char* name, Qub::ResourceFactory factory, const char* ending = "") {
        // All types get the same two ids, which does no harm here because FindResourceType reads
        // only the factory, the ending and the name.
        Qub::PluginType type{Qub::PluginKind::kResourceType, Qub::PString(name), Qub::UId{"1"}, Qub::UId{"2"}, factory};
        type.fileEnding = Qub::PString(ending);
        Qub::PluginSystem::Register(type);
    }
    // The content does not matter, as Recorded never reads its file. The temporary stream closes
    // at the end of its statement, so the file is on disk when Touch returns.
    void Touch(const std::string& relative) const {
        fs::create_directories((fs::path(folder_) / relative).parent_path());
        std::ofstream(fs::path(folder_) / relative) << "x";
    }

    std::string folder_;
    std::vector<Qub::PluginType> saved_;
};

// Runs a table of names through Get. "a/shape.mesh" finds the file "a/shape.mesh.txt", but the
// only type with that ending has no factory; "a/folder.tex" leads to a folder, which Get skips. In
// "a/body.kestro.im.tex" the "kestro.im" stands in the middle, so only "tex" matches.
TEST_F(ResourceDatabaseTest, TheFileAndItsEndingChooseTheType) {
    Touch("a/body.tex.txt");
    Touch("a/face.lm.tex.txt");
    Touch("a/both.tex");
    Touch("a/both.tex.txt");
    Touch("a/shape.mesh.txt");
    Touch("a/body.im");
    Touch("a/body.kestro.im.tex");
    fs::create_directories(fs::path(folder_) / "a/folder.tex.txt");
    Qub::ResourceDatabase database(Qub::PString("restest"));
    struct Case {
        const char* name;
        const char* type;  // null: nothing is found
        const char* file;
    } cases[] = {
        {"a/body.tex", "tex.txt", "a/body.tex.txt"},        // the text form
        {"a/face.lm.tex", "lm.tex.txt", "a/face.lm.tex.txt"},  // the longest ending wins
        {"a/both.tex", "tex", "a/both.tex"},                // the file of the name itself first
        {"A\\BODY.TEX.TXT", "tex.txt", "A\\BODY.TEX.TXT"},  // case and separators do not matter
        {"a/shape.mesh", nullptr, nullptr},
        {"a/body.im", "kestro.im", "a/body.im"},  // the type's ending, not its name
        {"a/body.kestro.im.tex", "tex", "a/body.kestro.im.tex"},
        {"a/missing.tex", nullptr, nullptr},
        {"a/folder.tex", nullptr, nullptr},
        {"../a/body.tex", nullptr, nullptr},
        {"/a/body.tex", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Qub::Resource* r = database.Get(c.name, Qub::ResourceDatabase::kGetCreate);
        if (!c.type) {
            EXPECT_EQ(r, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_STREQ(static_cast<Recorded*>(r)->type, c.type) << c.name;
        // The path is spelled as it was asked for, with ".txt" added where the text form was
        // taken, and not as the file is spelled on disk.
        EXPECT_EQ(r->FilePath(), c.file) << c.name;
        EXPECT_EQ(r->Subst(), Qub::PString("restest"));
        r->ReleaseReference();
    }
    // Each resource found was released in its own turn of the loop, so no entry may be left in the
    // map.
    EXPECT_EQ(database.HeldCount(), 0u);
}

// Follows one resource through its references: the first Get gives 1, the second makes it 2, and
// the two releases bring it to 1 and then 0. Locks are counted apart from these.
TEST_F(ResourceDatabaseTest, AResourceIsSharedWhileHeldAndMadeAfreshAfterward) {
    Touch("body.tex.txt");
    Qub::ResourceDatabase database(Qub::PString("restest"));
    EXPECT_EQ(database.Get("body.tex", 0), nullptr);  // not held, and not asked to make it
    Qub::Resource* first = database.Get("body.tex", Qub::ResourceDatabase::kGetCreate);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Lock(), Qub::kResourceOk);
    // Found without kGetCreate, since the key ignores case and the resource is still held.
    EXPECT_EQ(database.Get("BODY.tex", 0), first);
    EXPECT_EQ(first->Lock(), Qub::kResourceOk);
    EXPECT_EQ(static_cast<Recorded*>(first)->loads, 1);  // loaded once for both locks
    EXPECT_EQ(first->LockCount(), 2);
    first->Unlock();
    first->Unlock();
    EXPECT_FALSE(first->ReleaseReference());
    EXPECT_EQ(database.HeldCount(), 1u);
    EXPECT_TRUE(first->ReleaseReference());
    EXPECT_EQ(database.HeldCount(), 0u);
    // The old entry went with the last reference, so this Get runs the factory again. The new
    // resource has no loads yet because Get never locks.
    Qub::Resource* second = database.Get("body.tex", Qub::ResourceDatabase::kGetCreate);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(static_cast<Recorded*>(second)->loads, 0);
    second->ReleaseReference();
}

// Makes LoadComplete fail once and then succeed.
TEST_F(ResourceDatabaseTest, ALockCompletesTheLoadOnce) {
    Touch("body.tex.txt");
    Qub::ResourceDatabase database(Qub::PString("restest"));
    auto* r = static_cast<Recorded*>(database.Get("body.tex", Qub::ResourceDatabase::kGetCreate));
    ASSERT_NE(r, nullptr);
    r->completeResult = Qub::kResourceFailed;
    EXPECT_EQ(r->Lock(), Qub::kResourceFailed);  // a completion that fails fails the lock
    EXPECT_FALSE(r->IsLoaded());
    r->completeResult = Qub::kResourceOk;
    EXPECT_EQ(r->Lock(), Qub::kResourceOk);
    EXPECT_EQ(r->Lock(), Qub::kResourceOk);
    // One completion from the failed lock and one from the first good lock; the third lock found
    // the resource loaded and ran neither step.
    EXPECT_EQ(r->completions, 2);
    r->Unlock();
    r->Unlock();
    r->ReleaseReference();
}

// Makes Load itself fail, which must end the lock before LoadComplete is reached and leave the
// resource ready for another try.
TEST_F(ResourceDatabaseTest, AFailedLoadTakesNoLockAndIsTriedAgain) {
    Touch("body.tex.txt");
    Qub::ResourceDatabase database(Qub::PString("restest"));
    auto* r = static_cast<Recorded*>(database.Get("body.tex", Qub::ResourceDatabase::kGetCreate));
    ASSERT_NE(r, nullptr);
    r->result = Qub::kResourceFailed;
    EXPECT_EQ(r->Lock(), Qub::kResourceFailed);
    EXPECT_EQ(r->LockCount(), 0);
    EXPECT_EQ(r->completions, 0);
    EXPECT_FALSE(r->IsLoaded());
    r->result = Qub::kResourceOk;
    EXPECT_EQ(r->Lock(), Qub::kResourceOk);
    // The failed load counts as well: one try for each of the two locks.
    EXPECT_EQ(r->loads, 2);
    r->Unlock();
    r->ReleaseReference();
}

// The inner scope destroys the database while a reference is still out. Its destructor clears the
// resource's database pointer, so the final release has to delete the resource without a database
// to go through.
TEST_F(ResourceDatabaseTest, AResourceOutlivesItsDatabase) {
    Touch("body.tex.txt");
    Qub::Resource* r;
    {
        Qub::ResourceDatabase database(Qub::PString("restest"));
        r = database.Get("body.tex", Qub::ResourceDatabase::kGetCreate);
        ASSERT_NE(r, nullptr);
    }
    EXPECT_EQ(r->Database(), nullptr);
    EXPECT_TRUE(r->ReleaseReference());
}

}  // namespace
