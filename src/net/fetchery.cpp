#include "net/fetchery.h"

#include <atomic>
#include <memory>
#include <unordered_set>
#include <zlib.h>

#include "assetdb/access_guard.h"
#include "assetdb/asset_index.h"
#include "assetdb/categories.h"
#include "assetdb/record_lists.h"
#include "assetdb/section_reader.h"
#include "base/kuid.h"
#include "base/log.h"
#include "base/memory_stream.h"
#include "base/stream.h"
#include "config/soup_file.h"
#include "engine/qtime.h"
#include "engine/thread.h"
#include "net/download_manager.h"
#include "net/online_service_settings.h"

namespace {

constexpr int kPollIntervalMs = 500;
constexpr uint32_t kStateVersion = 1;
// An automatic search follows the last successful one after six hours at the
// earliest, in time-stamp units (100 ns).
constexpr uint64_t kSearchInterval = 6ULL * 3600 * 10000000;
// Clock seconds before a failed search or list download is tried again.
constexpr float kRetrySeconds = 120.0f;
constexpr char kSearchPath[] = "/games/gamefiles/kestro/scripts/RecordManager/client.php";
// A token longer than this is not one the service sent.
constexpr size_t kMaxTokenLength = 255;
constexpr size_t kListBlock = 524288;
// An asset list that unpacks to more than this is refused.
constexpr size_t kMaxAssetListBytes = size_t{256} << 20;
// A long list gives the processor away for a moment every so many lines.
constexpr int kLinesPerPause = 256;
constexpr uint32_t kPauseMs = 10;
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

// Query values are sent percent-encoded, so that a token cannot add
// parameters or break the request line.
std::string EncodeQueryValue(std::string_view value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The parts UrlRecordEquals compares, scheme, user and host folded: equal
// texts for equal records.
std::string ComparisonKey(const UrlRecord& url) {
    Qub::String folded = Qub::Format("%s\n%s\n%s\n", url.scheme, url.user, url.host);
    folded.ToLower();
    return folded.Std() + Qub::Format("%s\n%d\n%s\n%s", url.password, url.port, url.path, url.query);
}

std::string NextField(std::string_view& line) {
    size_t blank = line.find(' ');
    std::string field(line.substr(0, blank));
    line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    return field;
}

uint64_t DecimalOf(const std::string& text) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// Queued entries that no download can be made from would hold up every list
// after them; they go when they come first. Called under the write guard.
void DropUnfetchableHead(PymFetchery::UrlQueue& queue) {
    while (!queue.IsEmpty() && !IsFetchableUrl(*queue.Begin())) {
        LogLine("PymFetchery::Idle> Dropped unusable asset list url '%s'.", UrlToLogString(*queue.Begin()).c_str());
        queue.Erase(queue.Begin());
        MarkIndexChanged(kIndexChangedRecords);
    }
}

void ApplyListedAsset(const KUID& kuid, const std::string& categories, uint64_t number, const std::string& name) {
    PymAccessGuard guard(true, 0);
    if (!guard.IsHeld()) return;
    if (PymAssetRecord* record = gPymAssetIndex.FindRecord(kuid)) {
        record->flagsA |= kRecordFetchery;
        if (record->installTime == 0) record->installTime = number;
        // What the list says names an asset only while it has no folder of its own.
        if (!record->IsLocal()) {
            record->categoryClass = categories;
            record->name = name;
            record->BuildSearchKeywords();
        }
        return;
    }
    auto record = std::make_unique<PymAssetRecord>();
    record->kuid = kuid;
    record->categoryClass = categories;
    record->name = name;
    record->flagsA |= kRecordFetchery;
    record->mapKuid = KUID::Null();
    record->installTime = number;
    record->BuildSearchKeywords();
    gPymAssetIndex.AppendRecord(std::move(record));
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
        // Every entry is kept as stored, also one that could never be
        // fetched: the poll drops that one when it comes first.
        UrlRecord url;
        ParseUrl(text.View(), url);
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
    DownloadManager* manager = gDownloadManager;
    if (!manager) return;
    PymAccessGuard guard(true, kPymAccessOneAttempt | kPymAccessNoRequest);
    if (!guard.IsHeld()) return;
    FetcheryState& state = State();
    float clock = PymDatabaseClock();
    std::string path;
    Qub::PString subst;

    if (state.searchTask && state.searchTask->IsDone()) {
        if (state.searchTask->GetResult(path, subst)) {
            ParseSearchResults(path, subst);
        } else {
            LogLine("PymFetchery::Idle> Asset update failed '%s'. Retrying in 2 minutes.",
                    UrlToLogString(state.searchTask->RequestedUrl()).c_str());
            state.searchPending = true;
            state.retryTime = clock + kRetrySeconds;
        }
        ReleaseDownloadTask(state.searchTask);
    } else if (!state.searchTask && state.searchPending && state.retryTime < clock) {
        BeginAssetUpdateSearch();
    }

    if (state.listTask && state.listTask->IsDone()) {
        std::string url = UrlToLogString(state.listTask->RequestedUrl()).c_str();
        if (state.listTask->GetResult(path, subst)) {
            // The list takes the database's guard line by line, so that its
            // other users get in between.
            guard.Release();
            LogLine("PymFetchery::Idle> Parsing asset list '%s'.", url.c_str());
            bool applied = LoadFetcheryAssetList(path);
            PymAccessGuard again(true, 0);
            if (applied) {
                if (!state.urlQueue.IsEmpty()) state.urlQueue.Erase(state.urlQueue.Begin());
            } else {
                // The list stays first, as after a failed download; its copy
                // is dropped, so that the retry fetches it anew.
                LogLine("PymFetchery::Idle> Unreadable asset list '%s'. Retrying in 2 minutes.", url.c_str());
                manager->DiscardResult(state.listTask);
                state.retryTime = PymDatabaseClock() + kRetrySeconds;
            }
            ReleaseDownloadTask(state.listTask);
            return;
        }
        LogLine("PymFetchery::Idle> Failed download of '%s'. Retrying in 2 minutes.", url.c_str());
        state.retryTime = clock + kRetrySeconds;
        ReleaseDownloadTask(state.listTask);
    }

    if (!state.listTask && state.retryTime < clock) DropUnfetchableHead(state.urlQueue);
    if (!state.listTask && !state.urlQueue.IsEmpty() && state.retryTime < clock) {
        UrlRecord url = *state.urlQueue.Begin();
        LogLine("PymFetchery::Idle> Downloading asset list: %s", UrlToLogString(url).c_str());
        state.listTask = manager->GetTask(url, 0, -1);
    }
}

void PymFetchery::BeginAssetUpdateSearch() {
    FetcheryState& state = State();
    state.searchPending = false;
    uint64_t now = Qub::Time::TimeStamp();
    if (state.lastSearchTime > now || now - state.lastSearchTime < kSearchInterval) {
        LogLine("PymFetchery::BeginAssetUpdateSearch> too soon for auto-update");
        return;
    }
    LogLine("PymFetchery::BeginAssetUpdateSearch> starting update");
    std::string text = "https://" + OnlineServiceHost() + kSearchPath +
                       "?LASTRECEIVEDFILE=" + EncodeQueryValue(state.lastReceivedFile.View());
    UrlRecord url;
    if (!ParseWholeUrl(text, url)) {
        LogLine("PymFetchery::BeginAssetUpdateSearch> unusable search address '%s'", text.c_str());
        return;
    }
    if (DownloadManager* manager = gDownloadManager)
        state.searchTask = manager->GetTask(url, DownloadTask::kDoNotKeep, -1);
}

void PymFetchery::ParseSearchResults(const std::string& path, const Qub::PString& subst) {
    FetcheryState& state = State();
    SoupHandle reply;
    const Qub::PString kTimestamp("timestamp");
    LoadSoupFile(path, subst, reply, "txt");
    Qub::PString token = reply.GetString(kTimestamp);
    if (!reply.HasTag(kTimestamp) || token.View().size() > kMaxTokenLength) {
        LogLine("PymFetchery::ParseSearchResults> bad data in '%s'", path.c_str());
        return;
    }
    state.lastSearchTime = Qub::Time::TimeStamp();
    state.lastReceivedFile = Qub::String(token.View());
    SoupHandle files = reply.GetContainer(Qub::PString("files"));
    uint32_t count = files.GetTagCount();
    std::unordered_set<std::string> queued;
    for (const UrlRecord& url : state.urlQueue) queued.insert(ComparisonKey(url));
    for (uint32_t i = 0; i < count; ++i) {
        UrlRecord url;
        ParseUrl(files.GetString(Qub::PString(Qub::Format("%u", i))).View(), url);
        if (queued.insert(ComparisonKey(url)).second) state.urlQueue.PushBack(url);
    }
    LogLine("PymFetchery::ParseSearchResults> %d files", static_cast<int>(count));
    MarkIndexChanged(kIndexChangedRecords);
}

bool LoadFetcheryAssetList(const std::string& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) {
        LogLine("LoadFetcheryAssetList> unable to open '%s'", path.c_str());
        return false;
    }
    Qub::DynamicBuffer buffer;
    std::unique_ptr<char[]> block(new char[kListBlock]);
    for (;;) {
        int n = gzread(file, block.get(), static_cast<unsigned>(kListBlock));
        int error = Z_OK;
        const char* message = gzerror(file, &error);
        // A damaged or cut list is not applied in part.
        if (error != Z_OK) LogLine("LoadFetcheryAssetList> %s", message);
        if (n < 0 || error != Z_OK) {
            gzclose(file);
            return false;
        }
        if (n == 0) break;
        if (buffer.Length() + static_cast<size_t>(n) > kMaxAssetListBytes) {
            LogLine("LoadFetcheryAssetList> '%s' unpacks to more than %zu bytes", path.c_str(), kMaxAssetListBytes);
            gzclose(file);
            return false;
        }
        buffer.Write(block.get(), static_cast<size_t>(n));
    }
    gzclose(file);
    buffer.SetPosition(0);
    TBuffer stream(buffer);
    return ParseFetcheryAssetList(stream);
}

bool ParseFetcheryAssetList(TStream& stream) {
    Qub::String line;
    int lines = 0;
    while (stream.ReadLine(line)) {
        if (line.IsEmpty()) continue;
        if (++lines % kLinesPerPause == 0) Qub::Time::Delay(kPauseMs);
        std::string_view rest = line.View();
        std::string kuidText = NextField(rest);
        std::string classCode = NextField(rest);
        std::string number = NextField(rest);
        KUID kuid = ParseKUID(kuidText, false);
        if (kuid == KUID::Null()) continue;
        ApplyListedAsset(kuid, std::string(PymCategoryFromLegacyClass("", classCode)), DecimalOf(number),
                         TidyAssetName(rest));
    }
    if (lines > 0) {
        PymAccessGuard guard(true, 0);
        if (guard.IsHeld()) MarkIndexChanged(kIndexChangedRecords);
    }
    return true;
}

const Qub::String& PymFetchery::LastReceivedFile() { return State().lastReceivedFile; }
uint64_t PymFetchery::LastSearchTime() { return State().lastSearchTime; }
const PymFetchery::UrlQueue& PymFetchery::QueuedUrls() { return State().urlQueue; }
bool PymFetchery::IsSearchPending() { return State().searchPending; }
bool PymFetchery::IsSearching() { return State().searchTask != nullptr; }
bool PymFetchery::IsDownloadingList() { return State().listTask != nullptr; }
float PymFetchery::RetryTime() { return State().retryTime; }

bool PymFetchery::IsThreadRunning() {
    FetcheryState& state = State();
    Qub::SingleLock hold(state.lock);
    return state.thread && state.thread->IsRunning();
}
