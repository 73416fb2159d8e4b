/*
 * Asks a web service for asset thumbnails and descriptions, with separate state and a separate
 * lock for each kind. A fetch passes only if no task of its kind is held, the KUID has not been
 * asked for already and enough time has passed; it then starts a download and records it. Reset
 * releases the task and forgets the KUIDs, so they can be asked for again.
 */
#include "net/asset_web_info.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/kuid_hash_map.h"
#include "engine/thread.h"
#include "net/download_manager.h"
#include "net/online_service_settings.h"

namespace {

constexpr float kMinimumSpacingSeconds = 3.0f;
constexpr char kThumbnailScript[] = "/games/gamefiles/kestro/scripts/asset_thumbnail.php";
constexpr char kDescriptionScript[] = "/games/gamefiles/kestro/scripts/asset_description.php";

// Every member under the lock: the database asks from whichever thread needs an asset.
struct ThumbnailRequests {
    Qub::CriticalSection lock;
    DownloadTask* pendingTask = nullptr;
    float lastRequestTime = 0;  // seconds of the database clock
    std::unordered_map<KUID, int32_t, KUIDHash> requested;
};

struct DescriptionRequests {
    Qub::CriticalSection lock;
    DownloadTask* pendingTask = nullptr;
    float lastRequestTime = 0;
    KUID lastKuid = KUID::Null();
    std::unordered_set<KUID, KUIDHash> requested;
};

// Never destroyed: the database may still call in during exit.
ThumbnailRequests& Thumbnails() {
    // C++ runs this initializer once even when threads race to the first call, which the lock
    // inside the object could not ensure.
    static ThumbnailRequests* requests = new ThumbnailRequests;
    return *requests;
}

DescriptionRequests& Descriptions() {
    static DescriptionRequests* requests = new DescriptionRequests;
    return *requests;
}

DownloadTask* StartRequest(DownloadManager& manager, const char* script, const KUID& kuid) {
    std::string text = "https://" + OnlineServiceHost() + script + "?SearchCriteria=" + KUIDToString(kuid);
    UrlRecord url;
    // A null result reaches the callers as a null pendingTask, which does not hold back the next
    // KUID.
    if (!ParseWholeUrl(text, url)) return nullptr;
    return manager.GetTask(url, 0, -1);
}

}  // namespace

// Forgets a held task without releasing it, so it belongs before the first fetch or after a reset.
void InitAssetThumbnailFetch() {
    ThumbnailRequests& t = Thumbnails();
    Qub::SingleLock hold(t.lock);
    t.pendingTask = nullptr;
    t.lastRequestTime = 0;
    t.requested.clear();
}

void InitAssetDescriptionFetch() {
    DescriptionRequests& d = Descriptions();
    Qub::SingleLock hold(d.lock);
    d.pendingTask = nullptr;
    d.lastRequestTime = 0;
    d.lastKuid = KUID::Null();
    d.requested.clear();
}

// False means only that the KUID has a negative user; true does not tell whether a request was
// started.
bool FetchAssetThumbnail(const KUID& kuid) {
    if (kuid.user < 0) return false;
    ThumbnailRequests& t = Thumbnails();
    Qub::SingleLock hold(t.lock);
    float clock = PymDatabaseClock();
    // The spacing must be exceeded, not just reached: after a request at 10.0, one at 13.0 is held
    // back and one at 13.5 goes out.
    if (t.pendingTask || t.requested.count(kuid) || clock <= t.lastRequestTime + kMinimumSpacingSeconds) return true;
    DownloadManager* manager = gDownloadManager;
    // Leaves before anything is recorded, so the same KUID can be tried again once a manager
    // exists.
    if (!manager) return true;
    t.pendingTask = StartRequest(*manager, kThumbnailScript, kuid);
    t.lastRequestTime = clock;
    // Recorded even if StartRequest gave null, so the KUID is not tried again until an init or
    // reset clears the set.
    t.requested[kuid] = 0;
    return true;
}

void FetchAssetDescription(const KUID& kuid) {
    if (kuid.user < 0) return;
    DescriptionRequests& d = Descriptions();
    Qub::SingleLock hold(d.lock);
    float clock = PymDatabaseClock();
    if (d.pendingTask || kuid == d.lastKuid || d.requested.count(kuid) ||
        clock <= d.lastRequestTime + kMinimumSpacingSeconds)
        return;
    DownloadManager* manager = gDownloadManager;
    if (!manager) return;
    d.lastKuid = kuid;
    d.pendingTask = StartRequest(*manager, kDescriptionScript, kuid);
    d.lastRequestTime = clock;
    d.requested.insert(kuid);
}

// Leaves lastRequestTime alone, so the spacing still holds across a reset.
void ResetAssetThumbnailFetch() {
    ThumbnailRequests& t = Thumbnails();
    Qub::SingleLock hold(t.lock);
    ReleaseDownloadTask(t.pendingTask);
    t.requested.clear();
}

void ResetAssetDescriptionFetch() {
    DescriptionRequests& d = Descriptions();
    Qub::SingleLock hold(d.lock);
    ReleaseDownloadTask(d.pendingTask);
    // Must be cleared along with the set, or the latest KUID would still be turned away.
    d.lastKuid = KUID::Null();
    d.requested.clear();
}
