/*
 * Opens and closes the asset database around one shared state: its options and the slot of a
 * reload thread. Opening attaches to the shared record, registers the callbacks and services,
 * marks the database open and then starts the thread, whose single pass takes a write guard.
 * Closing flushes first, withdraws what was registered, empties the index and joins any late
 * thread before it detaches.
 */
#include "assetdb/database.h"

#include <memory>

#include "assetdb/asset_index.h"
#include "assetdb/fennick_spec_registry.h"
#include "assetdb/ipc.h"
#include "assetdb/lifecycle.h"
#include "assetdb/online_services.h"
#include "base/file_utils.h"
#include "base/job_queue.h"
#include "base/log.h"
#include "engine/file_path.h"
#include "engine/qtime.h"

namespace {

constexpr int kThreadStopPollMs = 10;

// The content-specification registry lives while the database is open.
std::unique_ptr<FennickSpecRegistry> gSpecRegistry;
FennickSpecServices gSpecServices;

struct DatabaseState {
    Qub::CriticalSection section;  // guards the thread slot, the options and opening and closing
    PymDatabaseOptions options;
    std::unique_ptr<Qub::Thread> reloadThread;
};

DatabaseState& State() {
    static DatabaseState state;
    return state;
}

// Strips every trailing separator but keeps a lone one: "/data//" becomes "/data", while "/" stays
// "/".
std::string WithoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

// Takes the thread out of its slot and waits for it to end.
void StopThread(std::unique_ptr<Qub::Thread>& slot) {
    std::unique_ptr<Qub::Thread> thread;
    {
        // The section is held only for the move, not for the wait. When two callers stop the same
        // thread, one gets it and joins; the other finds the slot empty and returns at once.
        Qub::SingleLock hold(State().section);
        thread = std::move(slot);
    }
    if (!thread) return;
    while (thread->IsRunning()) {
        RunNextJob(0, JobQueue::Instance());
        Qub::Time::Delay(kThreadStopPollMs);
    }
    thread->Join();
}

}  // namespace

void PymInitialise(const PymDatabaseOptions& options) {
    DatabaseState& state = State();
    {
        Qub::SingleLock hold(state.section);
        if (PymIsDatabaseOpen()) return;
        const std::string root = WithoutTrailingSeparator(options.rootFolder);
        SetRootFolder(root);
        if (!IPCAttach(Qub::Path::Join(root, kIndexFileName), false)) return;
        state.options = options;
        state.options.rootFolder = root;
        PymSetGuardServices({PymReloadDatabase, PymStartReloadThread});
        PymSetChangeCallback(options.changeCallback);
        PymSetDatabaseOpen(true);
        gSpecRegistry = std::make_unique<FennickSpecRegistry>();
        PymSetContentSpecServices(&gSpecServices);
    }
    // Called after the block has released the section, because it locks the section itself.
    PymStartReloadThread();
}

int PymShutdown() {
    DatabaseState& state = State();
    if (!PymIsDatabaseOpen()) return 0;
    // Must come before the database is marked closed, since a flush of a closed database returns
    // without writing.
    PymFlushDatabase();
    PymOnline().StopFetchery();
    {
        Qub::SingleLock hold(state.section);
        // Unregistered before the registry is destroyed, so that new requests get the default
        // services.
        PymSetContentSpecServices(nullptr);
        gSpecRegistry.reset();
        PymSetDatabaseOpen(false);
        PymSetChangeCallback(nullptr);
        PymSetGuardServices({});
        gPymAssetIndex.Clear();
        gPymAssetIndex.SetLoaded(false);
        state.options = PymDatabaseOptions();
        SetRootFolder(std::string());
    }
    // A reload thread started meanwhile by another thread's guard ends at once now.
    PymStopDatabaseThreads();
    return IPCDetach() ? 1 : 0;
}

void PymFlushDatabase() {
    if (!PymIsDatabaseOpen()) return;
    PymStopDatabaseThreads();
    if (IndexChangeFlags() != 0) PymThread_WriteDatabaseLocal();
}

const PymDatabaseOptions& PymGetDatabaseOptions() { return State().options; }

void PymStartReloadThread() {
    DatabaseState& state = State();
    {
        Qub::SingleLock hold(state.section);
        // A thread that has ended still fills the slot, so only a running one prevents a new
        // start; the stop below joins and removes the finished one.
        if (!PymIsDatabaseOpen() || (state.reloadThread && state.reloadThread->IsRunning())) return;
    }
    PymStopDatabaseThreads();
    Qub::SingleLock hold(state.section);
    // The section was free during the join, so another caller may have closed the database or
    // started a thread.
    if (!PymIsDatabaseOpen() || state.reloadThread) return;
    state.reloadThread = std::make_unique<Qub::Thread>(PymReloadThreadMain);
}

void PymStopDatabaseThreads() { StopThread(State().reloadThread); }

void PymReloadThreadMain() {
    try {
        PymAccessGuard guard(true, 0);
    } catch (const KestroEx& e) {
        // The index stays as the failed pass left it; the next guard tries again.
        LogLine("PymReloadThreadMain> %s", e.what());
    }
}
