/*
 * Hands out new KUIDs by counting up from a stored base and skipping those the asset index or its
 * obsoletes table already uses. Loading sets the base, the user id and whether the file may be
 * overwritten; generating first brings the base in line with the current user, then searches, then
 * saves before returning the result. The free functions at the end share one settings object and
 * take its lock around each use.
 */
#include "assetdb/kuid_generation.h"

#include <limits>
#include <mutex>

#include "assetdb/access_guard.h"
#include "assetdb/asset_index.h"
#include "assetdb/kuid_settings.h"
#include "base/log.h"
#include "config/soup_file.h"
#include "engine/file.h"
#include "engine/file_path.h"
#include "engine/rand.h"

namespace {

constexpr int32_t kFreshContentId = 1000;

const Qub::PString& BaseKuidTag() {
    static const Qub::PString tag("base-kuid");
    return tag;
}

// The KUID of the user with the content id, or the null KUID when the user
// id lies outside the KUID range.
KUID UserKuid(int32_t user, int32_t content) {
    // Negative user ids take version 127 and others 0: user -3 with content 1000 gives {-3, 1000,
    // 127}.
    const KUID kuid(user, content, user < 0 ? 127 : 0);
    return kuid.IsValid() ? kuid : KUID::Null();
}

// Under the caller's guard: an indexed asset has the KUID, or an asset obsoleted into another one does.
bool IsTaken(const KUID& kuid) {
    // A lookup that yields the KUID itself says nothing about it being obsoleted, so the index
    // decides then.
    const KUID by = gPymAssetIndex.obsoletes.Lookup(kuid);
    if (!by.IsNull() && by != kuid) return true;
    return gPymAssetIndex.FindRecord(kuid) != nullptr;
}

void Report(ResultsLog* log, const std::string& text) {
    LogLine("PymGenerateKuid> %s", text.c_str());
    if (log) log->AddText(ResultsLog::kError, PropertyRef(), text);
}

}  // namespace

// Resets all state but the current user id, which survives from an earlier load unless the file
// supplies another.
void PymKuidSettings::Load(const std::string& root) {
    path_ = Qub::Path::Join(root, "settings/kuid.txt");
    base_ = KUID::Null();
    file_.Clear();
    unusable_ = Qub::String();
    if (Qub::File::Exists(path_) != 0) return;
    SoupHandle file;
    if (!LoadSoupFile(path_, Qub::PString(), file, "txt")) {
        unusable_.Setf("The KUID settings file \"%s\" cannot be read", path_.c_str());
        return;
    }
    // Kept even without a base-kuid tag, so that Save can write the other tags back.
    file_ = file;
    if (!file.HasTag(BaseKuidTag())) return;
    const KUID kuid = file.GetKUID(BaseKuidTag(), KUID::Null());
    if (kuid.IsNull() || !kuid.IsValid()) {
        unusable_.Setf("The KUID settings file \"%s\" holds no valid base-kuid", path_.c_str());
        return;
    }
    base_ = kuid;
    if (kuid.user != -2) currentUser_ = kuid.user;
}

bool PymKuidSettings::Save(const KUID& kuid, std::string* why) {
    if (kuid.IsNull() || !unusable_.IsEmpty()) return false;
    // Base and user change before the write and stay changed if it fails; Generate undoes this
    // itself.
    base_ = kuid;
    currentUser_ = kuid.user;
    SoupHandle out;
    // Works on a copy, so that file_ still holds the earlier tags when the save fails.
    out.CopyFrom(file_);
    out.SetKUID(kuid, BaseKuidTag());
    if (!SaveSoupFile(path_, Qub::PString(), out, "txt", why)) return false;
    file_ = out;
    return true;
}

void PymKuidSettings::Synchronise() {
    if (base_.user == currentUser_) return;
    // For a user id out of range this passes the null KUID, which Save refuses, leaving the base
    // alone.
    Save(UserKuid(currentUser_, kFreshContentId));
}

int32_t PymKuidSettings::GetUserId() {
    Synchronise();
    if (base_.IsNull() || (base_.user >= -9 && base_.user <= 0)) return -1;
    return base_.user;
}

KUID PymKuidSettings::Generate(ResultsLog* log) {
    if (!unusable_.IsEmpty()) {
        Report(log, unusable_.Std() + "; it is left as it is and no KUID was generated.");
        return KUID::Null();
    }
    Synchronise();
    // Taken after Synchronise, so a rollback returns to the current user's base and not to another
    // user's.
    const KUID stored = base_;
    const int32_t storedUser = currentUser_;
    if (base_.IsNull()) {
        // Halving keeps the random start at or below 1073741823, which leaves at least half of the
        // content ids to count through.
        base_.content = Qub::Rand::NextInt(0, std::numeric_limits<int32_t>::max()) / 2;
        base_.user = -2;
    }
    for (;;) {
        // Tested before the addition below, which would overflow at the largest value.
        if (base_.content == std::numeric_limits<int32_t>::max()) {
            Report(log, std::string("No content id is left after ") + KUIDToTag(base_).c_str() + ".");
            return KUID::Null();
        }
        const int32_t user = base_.user;
        // With base {5, 1000, 0} and content 1001 taken, the first pass tries 1001 and the second
        // settles on 1002.
        base_ = UserKuid(user, base_.content + 1);
        if (base_.IsNull()) {
            Report(log, "No KUID can be given out for the user id " + std::to_string(user) + ".");
            return base_;
        }
        if (!IsTaken(base_)) break;
    }
    const KUID generated = base_;
    std::string why;
    if (Save(generated, &why)) return generated;
    // The file still holds the old base, so the next run would hand this KUID out again.
    base_ = stored;
    currentUser_ = storedUser;
    Report(log, "The KUID settings file \"" + path_ + "\" could not be written: " + why + "; no KUID was generated.");
    return KUID::Null();
}

namespace {

struct SharedKuidSettings {
    std::mutex lock;
    PymKuidSettings settings;
};

// Built on first use, which C++ makes safe across threads and independent of static initialisation
// order.
SharedKuidSettings& Shared() {
    static SharedKuidSettings shared;
    return shared;
}

}  // namespace

void PymLoadBaseKuid() {
    std::string root;
    PymGetKuidSettingsRoot(root);
    std::lock_guard<std::mutex> hold(Shared().lock);
    Shared().settings.Load(root);
}

bool PymSaveBaseKuid(const KUID& kuid) {
    std::lock_guard<std::mutex> hold(Shared().lock);
    return Shared().settings.Save(kuid);
}

// Not a pure read: when the base belongs to another user, this makes a fresh base and writes the
// settings file.
int32_t PymGetUserId() {
    std::lock_guard<std::mutex> hold(Shared().lock);
    return Shared().settings.GetUserId();
}

KUID PymGenerateKuid(ResultsLog* log) {
    PymAccessGuard guard(false, 0);
    std::lock_guard<std::mutex> hold(Shared().lock);
    // The lock spans both search and save, so two threads cannot be given the same KUID.
    return Shared().settings.Generate(log);
}
