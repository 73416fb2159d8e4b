#include "net/asset_web_info.h"

#include <unordered_map>
#include <unordered_set>

#include "base/kuid_hash_map.h"
#include "base/kuid.h"
#include "engine/thread.h"
#include "net/download_manager.h"

namespace {

struct ThumbnailRequests {
    DownloadTask* pendingTask = nullptr;
    float lastRequestTime = 0;  // seconds of the database clock
    Qub::CriticalSection lock;  // guards requested
    std::unordered_map<KUID, int32_t, KUIDHash> requested;
};

struct DescriptionRequests {
    DownloadTask* pendingTask = nullptr;
    float lastRequestTime = 0;
    KUID lastKuid = KUID::Null();
    std::unordered_set<KUID, KUIDHash> requested;
};

ThumbnailRequests& Thumbnails() {
    static ThumbnailRequests* requests = new ThumbnailRequests;
    return *requests;
}

DescriptionRequests& Descriptions() {
    static DescriptionRequests* requests = new DescriptionRequests;
    return *requests;
}

}  // namespace

void ResetAssetThumbnailFetch() {
    ThumbnailRequests& t = Thumbnails();
    ReleaseDownloadTask(t.pendingTask);
    Qub::SingleLock hold(t.lock);
    t.requested.clear();
}

void ResetAssetDescriptionFetch() {
    DescriptionRequests& d = Descriptions();
    ReleaseDownloadTask(d.pendingTask);
    d.lastKuid = KUID::Null();
    d.requested.clear();
}
