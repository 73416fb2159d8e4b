/*
 * Runs the validation driver on small config.txt files against definitions written for the test,
 * and compares the returned result, the container and the log lines with the expected ones.
 * ValidateAssetWithVesk fills the container, and the same container then goes to
 * FinishAssetValidation where a test covers the closing checks. The folder tests reach the driver
 * through PymValidateAssetFolder, which needs a services object registered first. In the expected
 * lines an error has type 3 and a warning type 2.
 */
#include "validation/validation_driver.h"

#include <gtest/gtest.h>

#include "validation/vesk_test_fixture.h"

namespace VeskLib {
namespace {

// One kind whose tags each provoke a known finding. A missing title gives warning 114, "count -2"
// breaks ispositive, and "pick blue" is not among the red and green of picks.txt.
const char kDefinitions[] = R"(
thing
{
  top-level 1
  subpossibilities
  {
    kind
    {
      kind "value"
      type "string"
    }
    kestro-build
    {
      kind "value"
      type "float"
    }
    title
    {
      kind "value"
      type "string"
      compulsory 1
    }
    ref
    {
      kind "value"
      type "kuidbrowser"
    }
    count
    {
      kind "value"
      type "int"
      validation
      {
        ispositive 1
      }
    }
    pick
    {
      kind "value"
      type "combobox"
      source "picks.txt"
    }
  }
}
)";

// A root that also records a note for every tag it sets up.
class NotingContainer : public Container {
public:
    bool SetupTagFromDefinition(Tag& tag, const SoupHandle& definition, const SoupHandle* configuration,
                                Container* owner) override {
        // The note goes in before the base class does its work, so the handler holds notes mixed
        // with the real findings while the outcome of the set-up stays that of the base class.
        ErrorHandler::Instance().Note(Qub::PString("note on " + std::string(tag.GetName().View())));
        return Container::SetupTagFromDefinition(tag, definition, configuration, owner);
    }
};

class DriverTest : public VeskTest {
protected:
    // The base class has already started the library, so the restart is needed for it to read the
    // two files written here.
    void SetUp() override {
        VeskTest::SetUp();
        WriteData("kind.txt", kDefinitions);
        WriteData("picks.txt", "red\ngreen\n");
        Restart();
    }
    // Writes the asset's config.txt and runs the driver on it as the database does.
    bool Validate(const std::string& config, Container& container) {
        Write("local/hash-01/a/config.txt", config);
        return ValidateAssetWithVesk(Qub::PString(), Path("local/hash-01/a/config.txt"), log_, container);
    }
    // Joins type and text, as in "2 $vesk_obsolete_water", so that one comparison covers severity,
    // wording and order.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < log_.LineCount(); ++i) {
            const ResultsLog::Line* line = log_.LineAt(i);
            out.push_back(std::to_string(line->type) + " " + line->text.Std());
        }
        return out;
    }
    ResultsLog log_;
};

TEST_F(DriverTest, BuildsNewerThanThisProgramAreRefused) {
    Container checked;
    EXPECT_TRUE(Validate("kind \"thing\"\nkestro-build 3.0\ntitle \"t\"\n", checked));
    EXPECT_TRUE(Lines().empty());
    Container newer;
    // 3.0 passes and 3.01 is the first step beyond it. The unknown tag and the missing title would
    // each add a line if the tree were checked, so the single line and the null configuration show
    // that the driver stops before loading.
    EXPECT_FALSE(Validate("kind \"thing\"\nkestro-build 3.01\nunknown 1\n", newer));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"3 $vesk_future_asset"}));
    EXPECT_TRUE(newer.GetConfiguration().IsNull());
    // A build beyond every number is newer too, and the tree checks it all the same.
    Container huge;
    // Sixty nines are far above the largest float, about 3.4e38. LoadContainer is then called
    // directly, past the driver's build test, and has to accept the same value for a tag of type
    // float.
    std::string build = "kestro-build " + std::string(60, '9') + ".5\n";
    EXPECT_FALSE(Validate("kind \"thing\"\n" + build, huge));
    EXPECT_TRUE(huge.LoadContainer(Config("kind \"thing\"\ntitle \"t\"\n" + build)));
}

TEST_F(DriverTest, ObsoleteKindsAreNamedNotChecked) {
    Container water;
    // Neither kind is in kind.txt, and the capitals show that the match ignores case. The result
    // is true because the finding is a warning.
    EXPECT_TRUE(Validate("kind \"Water\"\nkestro-build 3\n", water));
    Container skin;
    EXPECT_TRUE(Validate("kind \"TINTORY-SKIN\"\nkestro-build 3\n", skin));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"2 $vesk_obsolete_water", "2 $vesk_obsolete_tintory"}));
    EXPECT_TRUE(FinishAssetValidation(water, log_));
    EXPECT_EQ(log_.LineCount(), 2u);
}

TEST_F(DriverTest, OldAssetsInAnArchiveAreSkipped) {
    // In an archive the limit is 2.9 itself: 2.89 is skipped and 2.9 checked. A configuration
    // without a build counts as old there, yet is checked outside an archive.
    struct Case {
        const char* build;  // "" for none
        bool archive;
        bool checked;
    } cases[] = {
        {"2.89", true, false}, {"2.9", true, true}, {"", true, false}, {"", false, true},
    };
    for (const Case& c : cases) {
        Data().SetArchiveFlag(c.archive);
        ResultsLog empty;
        // The log keeps its lines from one run to the next, so each case starts by emptying it.
        log_.Assign(empty);
        Container container;
        std::string build = *c.build ? std::string("kestro-build ") + c.build + "\n" : std::string();
        EXPECT_TRUE(Validate("kind \"thing\"\n" + build, container)) << c.build;
        EXPECT_EQ(container.GetConfiguration().IsValid(), c.checked) << c.build << c.archive;
        // A check reports the missing title.
        EXPECT_EQ(log_.WarningCount() > 0, c.checked) << c.build << c.archive;
    }
    Data().SetArchiveFlag(false);
}

TEST_F(DriverTest, OnlyErrorsAndWarningsReachTheLogUnchanged) {
    NotingContainer container;
    // The tag named 50% puts a percent sign into the message, which would be garbled if the
    // finished text were used as a format again. Validate returns true although an error is
    // logged; the false result comes from FinishAssetValidation.
    EXPECT_TRUE(Validate("kind \"thing\"\nkestro-build 3\n50% 1\ncount -2\n", container));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"3 " + M(107, {"50%", "thing"}), "2 " + M(114, {"title"})}));
    EXPECT_FALSE(FinishAssetValidation(container, log_));
    // After the failed count the empty title is not written, so not reported either.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"3 " + M(107, {"50%", "thing"}), "2 " + M(114, {"title"}),
                                                 "3 " + M(156, {"count"})}));
}

TEST_F(DriverTest, FindingsOfPassingFinishingChecksStayOut) {
    // The unknown reference is a warning and the emptied choice an error
    // (101) of writers that pass, so the export passes and neither shows.
    Container container;
    EXPECT_TRUE(Validate("kind \"thing\"\nkestro-build 3\ntitle \"t\"\nref <kuid:7:7>\npick blue\n", container));
    EXPECT_TRUE(FinishAssetValidation(container, log_));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"2 " + M(116, {"blue", "pick"})}));
    // The faulty flag follows: the folder validates without an error.
    ResultsLog empty;
    log_.Assign(empty);
    VeskValidationServices services;
    // The services are registered by address and live on the test's stack, so the pointer is set
    // back to null before the test ends.
    PymSetValidationServices(&services);
    Write("local/hash-01/c/config.txt", "kind \"thing\"\nkestro-build 3\ntitle \"t\"\npick blue\n");
    EXPECT_TRUE(PymValidateAssetFolder(Qub::PString(), Path("local/hash-01/c"), log_));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"2 " + M(116, {"blue", "pick"})}));
    PymSetValidationServices(nullptr);
}

TEST_F(DriverTest, TheDatabaseValidatesAFolderThroughTheServices) {
    VeskValidationServices services;
    PymSetValidationServices(&services);
    Write("local/hash-01/a/config.txt", "kind \"thing\"\nkestro-build 3\ntitle \"t\"\n");
    EXPECT_TRUE(PymValidateAssetFolder(Qub::PString(), Path("local/hash-01/a"), log_));
    Write("local/hash-01/a/config.txt", "kind \"thing\"\nkestro-build 3\ntitle \"t\"\nbad 1\n");
    EXPECT_FALSE(PymValidateAssetFolder(Qub::PString(), Path("local/hash-01/a"), log_));
    // Both runs share one log, so this single line also proves that the passing run wrote nothing.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"3 " + M(107, {"bad", "thing"})}));
    // Through the subst, with the binary form preferred.
    Write("local/hash-01/b/config.txt", "kind \"thing\"\nkestro-build 3\nworse 1\n");
    EXPECT_FALSE(PymValidateAssetFolder(Qub::PString("local"), "hash-01/b", log_));
    // The data manager has to hold the resolved folder, not the subst name and relative path it
    // was called with.
    EXPECT_EQ(Data().GetAssetFolder(), Path("local/hash-01/b"));
    EXPECT_FALSE(PymValidateAssetFolder(Qub::PString("local"), "hash-01/none", log_));
    PymSetValidationServices(nullptr);
}

}  // namespace
}  // namespace VeskLib
