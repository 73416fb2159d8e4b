/*
 * Checks how long a shared asset property lives and which text each kind of reference gives.
 * TracedAssetID sets a flag when it is destroyed, so the lifetime test can watch the holds of the
 * creator and the ResultsLog go one by one.
 */
#include "base/properties.h"

#include <gtest/gtest.h>

#include "base/results_log.h"

namespace {

// An asset property that reports its own deletion.
class TracedAssetID : public KestroPropertyAssetID {
public:
    TracedAssetID(const KUID& kuid, bool* deleted) : KestroPropertyAssetID("AssetID", kuid), deleted_(deleted) {}
    ~TracedAssetID() override { *deleted_ = true; }

private:
    bool* deleted_;
};

TEST(PropertiesTest, SharedAssetLivesUntilTheLastHolderGoes) {
    bool deleted = false;
    PropertyRef creator;
    creator.Attach(new TracedAssetID(KUID(5, 10, 0), &deleted));
    {
        ResultsLog log;
        log.PushAsset(creator);
        log.AddMessage(3, creator, "one");
        log.AddMessage(3, PropertyRef(), "two");
        // From here on only the log's holds keep the asset alive.
        creator.InitNull();
        EXPECT_FALSE(deleted);
        // The pushed hold goes, but message "one" still refers to the asset until log leaves
        // scope.
        log.PopAsset();
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);
}

TEST(PropertiesTest, TextForms) {
    struct Case {
        PropertyRef ref;
        const char* text;
    };
    const Case cases[] = {
        {PropertyRef(), ""},
        {MakeAssetProperty(KUID::Null()), "<NULL>"},
        {MakeAssetProperty(KUID(5, 10, 0)), "<kuid:5:10>"},
        {MakeAssetProperty(KUID(5, 10, 3)), "<kuid2:5:10:3>"},
    };
    for (const Case& c : cases) {
        // Old text shows that ToText replaces the string, even for an empty reference.
        Qub::String text("old");
        c.ref.ToText(text);
        EXPECT_EQ(text.Std(), c.text);
    }
    PropertyRef asset = MakeAssetProperty(KUID(1, 2, 0));
    EXPECT_EQ(asset.Get()->Name(), Qub::PString("AssetID"));
    EXPECT_TRUE(asset.Get()->SetFromText("5:10"));
    Qub::String text;
    asset.ToText(text);
    EXPECT_EQ(text.Std(), "<kuid:5:10>");
}

}  // namespace
