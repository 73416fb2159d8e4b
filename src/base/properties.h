// Named values that turn themselves into text. A results-log line names its
// asset with a KestroPropertyAssetID held through a counted PropertyRef.
#pragma once

#include "base/kuid.h"
#include "engine/pstring.h"
#include "engine/qstring.h"
#include "engine/reference_count.h"

class IdentifiableType {
public:
    virtual ~IdentifiableType() = default;
};

class KestroProperty : public IdentifiableType {
public:
    explicit KestroProperty(Qub::PString name) : name_(std::move(name)) {}
    virtual KestroProperty* AddReference() = 0;
    // True when the object was deleted.
    virtual bool ReleaseReference() { return false; }
    virtual bool SetFromText(const char* text);
    virtual void ToText(Qub::String& out) const;
    const Qub::PString& Name() const { return name_; }

private:
    Qub::PString name_;
};

class KestroPropertyRefCounted : public KestroProperty {
public:
    using KestroProperty::KestroProperty;
};

class KestroPropertyAssetID : public KestroPropertyRefCounted, public Qub::ReferenceCount {
public:
    // Starts with one reference, which the creator owns.
    KestroPropertyAssetID(Qub::PString name, int32_t user, int32_t content, int32_t version)
        : KestroPropertyRefCounted(std::move(name)), kuid_(user, content, version) {}
    KestroPropertyAssetID(Qub::PString name, const KUID& kuid) : KestroPropertyRefCounted(std::move(name)), kuid_(kuid) {}

    KestroProperty* AddReference() override {
        Qub::ReferenceCount::AddReference();
        return this;
    }
    bool ReleaseReference() override { return Qub::ReferenceCount::ReleaseReference(); }
    // Lenient KUID parse.
    bool SetFromText(const char* text) override;
    // The tag form, "<NULL>" for the null KUID.
    void ToText(Qub::String& out) const override;
    const KUID& Kuid() const { return kuid_; }

private:
    KUID kuid_;
};

// A counted reference to a property, or empty.
class PropertyRef {
public:
    PropertyRef() = default;
    explicit PropertyRef(KestroProperty* property) : p_(property ? property->AddReference() : nullptr) {}
    PropertyRef(const PropertyRef& o) : p_(o.p_ ? o.p_->AddReference() : nullptr) {}
    PropertyRef(PropertyRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    PropertyRef& operator=(const PropertyRef& o) {
        if (this != &o) {
            KestroProperty* old = p_;
            p_ = o.p_ ? o.p_->AddReference() : nullptr;
            if (old) old->ReleaseReference();
        }
        return *this;
    }
    PropertyRef& operator=(PropertyRef&& o) noexcept {
        if (this != &o) {
            if (p_) p_->ReleaseReference();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    ~PropertyRef() { InitNull(); }

    // Takes over the caller's reference without adding one.
    void Attach(KestroProperty* property) {
        InitNull();
        p_ = property;
    }
    void InitNull() {
        if (p_) p_->ReleaseReference();
        p_ = nullptr;
    }
    bool IsNull() const { return p_ == nullptr; }
    KestroProperty* Get() const { return p_; }
    // The property's text, or empty for a null reference.
    void ToText(Qub::String& out) const;

private:
    KestroProperty* p_ = nullptr;
};

// A fresh "AssetID" property of the KUID, for a results-log line.
PropertyRef MakeAssetProperty(const KUID& kuid, const char* name = "AssetID");
