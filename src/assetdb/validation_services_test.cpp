/*
 * Runs the folder validation on real files in a scratch installation, with a fake check that
 * records its arguments and logs or throws on request. The fixture registers the fake once the
 * installation is up and withdraws it before the installation is torn down. The tests cover the
 * choice of file, which log entries fail a folder, a throwing check and the archive flag.
 */
#include "assetdb/validation_services.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "assetdb/test_installation.h"
#include "base/log.h"

namespace {

// Records what it was asked and adds or throws what the test says.
class FakeValidation : public PymValidationServices {
public:
    void ValidateAssetConfig(const Qub::PString& subst, const std::string& folder, const char* configFileName,
                             bool inArchive, ResultsLog& log) override {
        // Each call becomes one text of subst, folder, file and flag, such as
        // "local|hash-01/a|config.chump|-", where a final "a" means archived.
        calls.push_back(std::string(subst.View()) + "|" + folder + "|" + configFileName + "|" + (inArchive ? "a" : "-"));
        // The crash test relies on LogFatal throwing, so with fatal set the lines below add
        // nothing.
        if (fatal) LogFatal("FakeValidation> broken");
        if (error) log.AddText(ResultsLog::kError, PropertyRef(), "found");
        if (warning) log.AddText(ResultsLog::kWarning, PropertyRef(), "hm");
    }
    std::vector<std::string> calls;
    bool fatal = false;
    bool error = false;
    bool warning = false;
};

class ValidateFolderTest : public TestInstallation {
protected:
    void SetUp() override {
        TestInstallation::SetUp();
        PymSetValidationServices(&fake_);
    }
    void TearDown() override {
        // The registration is a raw pointer to a member of this fixture, so it must be gone before
        // the fixture is.
        PymSetValidationServices(nullptr);
        TestInstallation::TearDown();
    }
    FakeValidation fake_;
    ResultsLog log_;
};

TEST_F(ValidateFolderTest, TheBinaryConfigurationIsPreferredAndOnlyNewErrorsFail) {
    Write("local/hash-01/a/config.txt", "kind \"scenery\"\n");
    EXPECT_TRUE(PymValidateAssetFolder(Qub::PString(), Path("local/hash-01/a"), log_));
    // An empty file is enough: the choice goes by existence, and the fake never opens it.
    Write("local/hash-01/a/config.chump", "");
    fake_.warning = true;
    EXPECT_TRUE(PymValidateAssetFolder(Qub::PString("local"), "hash-01/a", log_));
    // The warning stays set, so this call logs both kinds and only the error can turn the result.
    fake_.error = true;
    EXPECT_FALSE(PymValidateAssetFolder(Qub::PString("local"), "hash-01/a", log_));
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"|" + Path("local/hash-01/a") + "|config.txt|-",
                                                     "local|hash-01/a|config.chump|-",
                                                     "local|hash-01/a|config.chump|-"}));
}

TEST_F(ValidateFolderTest, AFolderWithoutConfigurationIsNotChecked) {
    EXPECT_FALSE(PymValidateAssetFolder(Qub::PString("local"), "hash-01/none", log_));
    EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(ValidateFolderTest, ACheckThatThrowsBecomesOneErrorLine) {
    Write("local/hash-01/a/config.txt", "kind \"scenery\"\n");
    fake_.fatal = true;
    // The crash error is added with an empty PropertyRef, yet its line is expected to carry the
    // asset pushed here.
    log_.PushAsset(MakeAssetProperty(KUID(1, 2, 0)));
    EXPECT_FALSE(PymValidateAssetFolder(Qub::PString(), Path("local/hash-01/a"), log_));
    ASSERT_EQ(log_.LineCount(), 1u);
    EXPECT_EQ(log_.LineAt(0)->type, ResultsLog::kError);
    EXPECT_EQ(log_.LineAt(0)->text.Std(), "$pym_validating_crash");
    Qub::String asset;
    log_.LineAt(0)->asset.ToText(asset);
    EXPECT_EQ(asset.Std(), "<kuid:1:2>");
}

TEST_F(ValidateFolderTest, AnArchivedSubstIsToldToTheCheck) {
    // This file makes the subst count as archived although it holds only plain text.
    Write("local.qa", "packed");
    Write("local/hash-01/a/config.txt", "kind \"scenery\"\n");
    PymValidateAssetFolder(Qub::PString("local"), "hash-01/a", log_);
    ASSERT_EQ(fake_.calls.size(), 1u);
    EXPECT_EQ(fake_.calls[0].back(), 'a');
}

}  // namespace
