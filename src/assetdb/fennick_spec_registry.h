// The content-specification registry: a process-wide cache of loaded content
// specifications, one per asset KUID, and the factories that make them. The
// database creates it when it opens and deletes it when it closes. Nothing in
// this program adds a specification, so every look-up finds none; the rules
// below hold for any host that fills it.
#pragma once

#include <cstdint>
#include <vector>

#include "assetdb/content_spec_services.h"
#include "base/kuid.h"
#include "base/kuid_hash_map.h"
#include "base/properties.h"
#include "config/soup.h"
#include "engine/pstring.h"

class KestroResourceDatabase;

class FennickSpec : public IdentifiableType {
public:
    enum Flags : uint8_t {
        kMarkedUnusable = 0x01,
        kUsable = 0x02,  // the result of the last validity test
    };

    explicit FennickSpec(const KUID& kuid) : kuid_(kuid) {}
    // Takes the specification out of the registry's lists and map.
    ~FennickSpec() override;

    // The base marks the load done; the base's validity test passes and its activation does nothing.
    virtual void Load() { loadDone_ = true; }
    virtual bool IsValid() { return true; }
    virtual void Activate() {}

    const KUID& Kuid() const { return kuid_; }
    uint8_t GetFlags() const { return flags_; }
    void SetFlags(uint8_t flags) { flags_ = flags; }
    bool IsLoaded() const { return loaded_; }
    bool IsLoadDone() const { return loadDone_; }
    // A new reference to the specification's configuration tree.
    SoupHandle GetConfig() const { return config_; }
    void SetConfig(const SoupHandle& config) { config_ = config; }
    // The resource database of the specification's location; released with it.
    void SetDatabase(KestroResourceDatabase* database) { database_ = database; }

private:
    friend class FennickSpecRegistry;

    KUID kuid_;
    uint8_t flags_ = 0;
    KestroResourceDatabase* database_ = nullptr;
    SoupHandle config_;
    bool loaded_ = false;
    bool loadDone_ = false;
};

template <>
struct KuidOf<FennickSpec> {
    static const KUID& Get(const FennickSpec& spec) { return spec.Kuid(); }
};

// A maker of specifications; its destructor takes it out of the registry.
class FNSpecFactory {
public:
    explicit FNSpecFactory(Qub::PString name) : name_(std::move(name)) {}
    virtual ~FNSpecFactory();
    virtual FennickSpec* Create(const KUID& kuid) = 0;
    const Qub::PString& Name() const { return name_; }

private:
    Qub::PString name_;
};

class FennickSpecRegistry {
public:
    static constexpr uint32_t kBuckets = 4093;

    // Becomes the process's registry.
    FennickSpecRegistry();
    // Deletes every specification and factory, then stops being the process's registry.
    ~FennickSpecRegistry();
    FennickSpecRegistry(const FennickSpecRegistry&) = delete;
    FennickSpecRegistry& operator=(const FennickSpecRegistry&) = delete;

    // The process's registry, or null.
    static FennickSpecRegistry* Instance();

    // Takes ownership of a host's specification or factory.
    void Register(FennickSpec* spec);
    void RegisterFactory(FNSpecFactory* factory);

    // Null for the null KUID and for (-1, -2, 127), else the exact KUID's specification.
    FennickSpec* Find(const KUID& kuid) const;
    // Loads the KUID's specification when it is not loaded yet, then deletes
    // it when it is usable; an unusable one stays.
    void Discard(const KUID& kuid);

    size_t RegisteredCount() const { return registered_.size(); }
    size_t UnusableCount() const { return unusable_.size(); }

private:
    friend class FennickSpec;
    friend class FNSpecFactory;

    // The first use: load, test, activate, or move to the unusable list.
    void LoadOnFirstUse(FennickSpec& spec);
    void Forget(FennickSpec* spec);
    void Clear();

    std::vector<FennickSpec*> registered_;
    std::vector<FennickSpec*> unusable_;
    std::vector<FNSpecFactory*> factories_;
    KuidHashMap<FennickSpec> map_{kBuckets};
};

// The database's questions about specifications, answered by the process's
// registry (none while there is no registry).
class FennickSpecServices : public PymContentSpecServices {
public:
    SoupHandle FindConfig(const KUID& kuid) override;
    void Delete(const KUID& kuid) override;
    void Discard(const KUID& kuid) override;
};
