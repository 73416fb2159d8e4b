/*
 * Gives properties their text forms: the base class refuses text and yields an empty string, while
 * the asset property converts through its KUID.
 */
#include "base/properties.h"

bool KestroProperty::SetFromText(const char*) { return false; }

void KestroProperty::ToText(Qub::String& out) const { out = Qub::String(); }

bool KestroPropertyAssetID::SetFromText(const char* text) {
    kuid_ = ParseKUID(text, false);
    return true;
}

void KestroPropertyAssetID::ToText(Qub::String& out) const { out = Qub::String(KUIDToTag(kuid_).c_str()); }

void PropertyRef::ToText(Qub::String& out) const {
    if (p_)
        p_->ToText(out);
    else
        out = Qub::String();
}

PropertyRef MakeAssetProperty(const KUID& kuid, const char* name) {
    PropertyRef ref;
    // The new property already has one reference, so Attach takes it over; the PropertyRef
    // constructor would add a second that nobody releases.
    ref.Attach(new KestroPropertyAssetID(Qub::PString(name), kuid));
    return ref;
}
