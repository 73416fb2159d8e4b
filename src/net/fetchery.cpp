#include "net/fetchery.h"

#include <atomic>
#include <memory>

#include "assetdb/section_reader.h"
#include "base/log.h"
#include "base/stream.h"
#include "engine/qtime.h"
#include "engine/thread.h"
#include "net/download_manager.h"

namespace {

constexpr int kPollIntervalMs = 500;
constexpr uint32_t kStateVersion = 1;
// The client polls from program start, and again after a reset.
constexpr bool kAutoUpdate = true;

struct FetcheryState {
    // Kept in the asset index file; guarded by the database's access guard.
    Qub::String lastReceivedFile{"0"};
    uint64_t lastSearchTime = 0;
    PymFetchery::UrlQueue urlQueue;

    DownloadTask* searchTask = nullptr;
    DownloadTask* listTask = nullptr;
    bool searchPending = false;
    float retryTime = 0;  // seconds of the database clock; nothing new starts before it

    // Serialises starting and stopping the polling thread; the thread never takes it.
    Qub::CriticalSection lock;
    std::unique_ptr<Qub::Thread> thread;
    std::atomic<bool> running{false};
    Qub::WEvent wake{false};  // cuts the poll interval short when stopping
};

// Never destroyed: the polling thread may still run while the process exits.
FetcheryState& State() {
    static FetcheryState* state = new FetcheryState;
    return *state;
}

void FetcheryThreadLoop() {
    FetcheryState& state = State();
    while (state.running.load()) {
        PymFetchery::Idle();
        state.wake.Wait(kPollIntervalMs);
    }
}

}  // namespace

bool PymFetchery::Read(TStream& stream) {
    FetcheryState& state = State();
    state.urlQueue.Clear();
    uint32_t version = 0;
    stream.ReadUInt32(version);
    if (version != kStateVersion) {
        LogLine("PymFetchery::Read> unknown file format version %d", static_cast<int>(version));
        return false;
    }
    SectionReader in(stream);
    Qub::String lastReceivedFile;
    uint64_t lastSearchTime = 0;
    uint32_t count = 0;
    // Every URL entry takes at least its 4-byte length.
    if (!in.String(lastReceivedFile) || !in.U64(lastSearchTime) || !in.U32(count) || count > in.Left() / 4) {
        LogLine("PymFetchery::Read> damaged download-service state");
        return false;
    }
    if (lastSearchTime > Qub::Time::TimeStamp()) {
        LogLine("PymFetchery::Read> future-dated timestamp, resetting");
        lastSearchTime = 0;
    }
    UrlQueue queue;
    for (uint32_t i = 0; i < count; ++i) {
        Qub::PString text;
        if (!in.String(text)) {
            LogLine("PymFetchery::Read> damaged download-service state");
            return false;
        }
        // A URL without a host could never be fetched, and would hold up
        // every list queued after it.
        UrlRecord url;
        if (!ParseUrl(text.View(), url) || !url.host[0]) {
            LogLine("PymFetchery::Read> url %u is unusable, dropped", i);
            continue;
        }
        queue.PushBack(url);
        LogLine("PymFetchery::Read> queued url: %s", UrlToLogString(url).c_str());
    }
    state.lastReceivedFile = std::move(lastReceivedFile);
    state.lastSearchTime = lastSearchTime;
    state.urlQueue = std::move(queue);
    return true;
}

void PymFetchery::Write(TStream& stream) {
    const FetcheryState& state = State();
    stream.WriteUInt32(kStateVersion);
    stream.WriteString(state.lastReceivedFile);
    stream.WriteUInt64(state.lastSearchTime);
    stream.WriteUInt32(static_cast<uint32_t>(state.urlQueue.Count()));
    for (const UrlRecord& url : state.urlQueue) stream.WritePString(UrlToString(url));
}

void PymFetchery::Initialise() {
    if (kAutoUpdate) StartThread();
}

void PymFetchery::StartThread() {
    FetcheryState& state = State();
    Qub::SingleLock hold(state.lock);
    state.running.store(true);
    if (state.thread && state.thread->IsRunning()) return;
    state.thread.reset();
    state.wake.Reset();
    state.thread = std::make_unique<Qub::Thread>(FetcheryThreadLoop);
}

void PymFetchery::StopThread() {
    FetcheryState& state = State();
    Qub::SingleLock hold(state.lock);
    state.running.store(false);
    state.wake.Set();
    state.thread.reset();  // joins
}

void PymFetchery::Stop() {
    StopThread();
    FetcheryState& state = State();
    ReleaseDownloadTask(state.searchTask);
    ReleaseDownloadTask(state.listTask);
    state.urlQueue.Clear();
}

void PymFetchery::Reset() {
    Stop();
    FetcheryState& state = State();
    state.lastReceivedFile = "0";
    state.retryTime = 0;
    state.lastSearchTime = 0;
    state.searchPending = false;
    if (kAutoUpdate) StartThread();
}

bool PymFetchery::RequestSearch() {
    FetcheryState& state = State();
    if (state.searchTask) return true;
    state.searchPending = true;
    state.retryTime = 0;
    return false;
}

void PymFetchery::Idle() {
    // Every step of a poll (update search, asset-list downloads) goes through
    // the download manager; this program creates none.
    if (!gDownloadManager) return;
}

const Qub::String& PymFetchery::LastReceivedFile() { return State().lastReceivedFile; }
uint64_t PymFetchery::LastSearchTime() { return State().lastSearchTime; }
const PymFetchery::UrlQueue& PymFetchery::QueuedUrls() { return State().urlQueue; }
bool PymFetchery::IsSearchPending() { return State().searchPending; }

bool PymFetchery::IsThreadRunning() {
    FetcheryState& state = State();
    Qub::SingleLock hold(state.lock);
    return state.thread && state.thread->IsRunning();
}
