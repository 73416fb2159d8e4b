/*
 * Checks which specifications the registry finds, loads, deletes or keeps, using test types that
 * count loads, activations and destructions. Each registry is a local object that becomes the
 * process's registry while it lives, so its scope decides when the remaining objects are deleted
 * and when look-ups through the services find nothing.
 */
#include "assetdb/fennick_spec_registry.h"

#include <gtest/gtest.h>

namespace {

// Counts its calls; its validity is what the test says.
class CountingSpec : public FennickSpec {
public:
    // The counter is held by reference because it is read after the object is gone.
    CountingSpec(const KUID& kuid, bool valid, int& deleted) : FennickSpec(kuid), valid_(valid), deleted_(deleted) {}
    ~CountingSpec() override { ++deleted_; }
    void Load() override {
        ++loads;
        FennickSpec::Load();
    }
    bool IsValid() override { return valid_; }
    void Activate() override { ++activations; }
    int loads = 0;
    int activations = 0;

private:
    bool valid_;
    int& deleted_;
};

class NamedFactory : public FNSpecFactory {
public:
    explicit NamedFactory(int& deleted) : FNSpecFactory(Qub::PString("f")), deleted_(deleted) {}
    ~NamedFactory() override { ++deleted_; }
    FennickSpec* Create(const KUID&) override { return nullptr; }

private:
    int& deleted_;
};

TEST(FennickSpecRegistryTest, ReservedKuidsAreNeverLookedUp) {
    // Declared before the registry, so that it still exists when the registry's destructor deletes
    // the specifications that count into it.
    int deleted = 0;
    FennickSpecRegistry registry;
    registry.Register(new CountingSpec(KUID(), true, deleted));
    registry.Register(new CountingSpec(KUID(-1, -2, 127), true, deleted));
    EXPECT_EQ(registry.Find(KUID()), nullptr);
    EXPECT_EQ(registry.Find(KUID(-1, -2, 127)), nullptr);
    EXPECT_EQ(registry.Find(KUID(1, 2, 0)), nullptr);
    registry.Discard(KUID(1, 2, 0));
    // Both reserved KUIDs are registered and owned although Find refuses them; discarding an
    // unknown KUID changed nothing.
    EXPECT_EQ(registry.RegisteredCount(), 2u);
}

TEST(FennickSpecRegistryTest, DiscardDeletesOnlyUsableSpecifications) {
    int deleted = 0;
    {
        FennickSpecRegistry registry;
        EXPECT_EQ(FennickSpecRegistry::Instance(), &registry);
        auto* usable = new CountingSpec(KUID(1, 1, 0), true, deleted);
        auto* invalid = new CountingSpec(KUID(1, 2, 0), false, deleted);
        auto* marked = new CountingSpec(KUID(1, 3, 0), true, deleted);
        // IsValid would return true for this one; the mark alone has to make it unusable.
        marked->SetFlags(FennickSpec::kMarkedUnusable);
        for (FennickSpec* spec : {static_cast<FennickSpec*>(usable), static_cast<FennickSpec*>(invalid),
                                  static_cast<FennickSpec*>(marked)})
            registry.Register(spec);
        registry.Discard(KUID(1, 1, 0));
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(registry.Find(KUID(1, 1, 0)), nullptr);
        // An unusable one is loaded once, never activated, and leaves the map for the unusable list.
        registry.Discard(KUID(1, 3, 0));
        EXPECT_EQ(marked->loads, 1);
        EXPECT_EQ(marked->activations, 0);
        EXPECT_EQ(registry.Find(KUID(1, 3, 0)), nullptr);
        registry.Discard(KUID(1, 2, 0));
        EXPECT_EQ(invalid->loads, 1);
        EXPECT_EQ(registry.UnusableCount(), 2u);
        EXPECT_EQ(registry.RegisteredCount(), 0u);
        // Still only the usable one: discarding moved the other two to the unusable list without
        // deleting them.
        EXPECT_EQ(deleted, 1);
        // At the end of the scope the two unusable specifications and this factory raise the count
        // from 1 to 4.
        registry.RegisterFactory(new NamedFactory(deleted));
    }
    // The registry's end deletes what is left, factories included.
    EXPECT_EQ(deleted, 4);
    EXPECT_EQ(FennickSpecRegistry::Instance(), nullptr);
}

TEST(FennickSpecRegistryTest, TheDatabaseAsksThroughTheServices) {
    FennickSpecServices services;
    KUID kuid(2, 3, 0);
    // No registry exists yet, so the services must answer with a null handle.
    EXPECT_TRUE(services.FindConfig(kuid).IsNull());
    int deleted = 0;
    FennickSpecRegistry registry;
    auto* spec = new CountingSpec(kuid, true, deleted);
    SoupHandle config;
    config.SetString("kind", "scenery");
    spec->SetConfig(config);
    registry.Register(spec);
    EXPECT_EQ(services.FindConfig(kuid).GetString("kind"), Qub::PString("scenery"));
    // This specification was never loaded; Delete removes it all the same.
    services.Delete(kuid);
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(services.FindConfig(kuid).IsNull());
    // Nothing has the KUID any more, so this must simply return.
    services.Discard(kuid);
}

}  // namespace
