#include "assetdb/ipc.h"

#include <atomic>
#include <bit>
#include <cstddef>

#include "base/blocking_screen.h"
#include "base/log.h"
#include "engine/canonical_path.h"
#include "engine/file.h"
#include "engine/file_path.h"
#include "engine/named_mutex.h"
#include "engine/qtime.h"
#include "engine/shared_memory.h"
#include "engine/thread.h"

// The record is read and written in place as native integers.
static_assert(std::endian::native == std::endian::little);
static_assert(offsetof(IPCSharedRecord, attachCount) == 20);
static_assert(offsetof(IPCSharedRecord, exclusive) == 24);
static_assert(offsetof(IPCSharedRecord, patcherAllowed) == 28);

namespace {

constexpr const char* kMutexNamePrefix = "09731AC6-B611-4e2a-B181-578073F64F24";
constexpr const char* kRecordNameSuffix = "-ipc2";
constexpr const char* kIndexFileName = "assets.wkx";
constexpr uint32_t kPollMs = 50;
constexpr uint8_t kUnknownAttachCount = 255;

struct IPCState {
    Qub::NamedMutex mutex;
    Qub::SharedMemory memory;
    IPCSharedRecord* record = nullptr;
    int32_t processId = kIPCNoProcess;
    std::atomic<bool> master{false};
    std::atomic<int32_t> knownCounter{-1};
};

IPCState& State() {
    static IPCState state;
    return state;
}

// Fields are read without the mutex while other processes write them under it.
template <typename T>
T Get(T& field) {
    return std::atomic_ref<T>(field).load();
}
template <typename T>
void Put(T& field, T value) {
    std::atomic_ref<T>(field).store(value);
}

class RecordLock {
public:
    RecordLock() { IPCLock(); }
    ~RecordLock() { IPCUnlock(); }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;
};

// A process counts as alive while it has the database mutex open: a process
// that died, or lives on after detaching, or whose id was taken by an
// unrelated process, does not.
bool IsAlive(int32_t processId) { return State().mutex.IsOpenIn(processId); }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The database folder of an index path, as one absolute form; "" when the
// path does not name "assets.wkx" or the folder does not exist.
std::string DatabaseFolder(const std::string& indexPath) {
    size_t nameLength = std::char_traits<char>::length(kIndexFileName);
    if (indexPath.size() < nameLength) return std::string();
    std::string name = indexPath.substr(indexPath.size() - nameLength);
    if (!Qub::String(name).EqualsIgnoreCase(kIndexFileName)) return std::string();
    std::string folder = indexPath.substr(0, indexPath.size() - nameLength);
    if (!folder.empty() && !IsSeparator(folder.back())) return std::string();
    while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
    std::string canonical = Qub::CanonicalPath(folder.empty() ? "." : folder);
    if (canonical.empty() || !Qub::File::IsFolder(canonical)) return std::string();
    return canonical;
}

// Called by the first process, which holds the mutex.
void FillNewRecord(IPCSharedRecord& record, int32_t processId) {
    Put(record.master, processId);
    Put(record.owner, kIPCNoProcess);
    Put(record.requester, kIPCNoProcess);
    Put(record.changeCounter, 0);
    Put(record.version, kIPCRecordVersion);
    Put(record.attachCount, uint8_t{1});
    Put(record.exclusive, 0);
    Put(record.patcherAllowed, uint8_t{0});
}

// Under the mutex: takes ownership when nobody owns the database and no other process waits first.
bool TakeOwnershipIfFree(IPCSharedRecord& record, int32_t self) {
    int32_t requester = Get(record.requester);
    if (Get(record.owner) != kIPCNoProcess || (requester != kIPCNoProcess && requester != self)) return false;
    Put(record.owner, self);
    Put(record.requester, kIPCNoProcess);
    return true;
}

// Under the mutex: frees the owner and requester slots of processes that are gone.
void ClearDeadSlots(IPCSharedRecord& record, int32_t self) {
    int32_t owner = Get(record.owner);
    if (owner != kIPCNoProcess && owner != self && !IsAlive(owner)) {
        LogLine("IPCIdle> clearing dead database owner (owner processID was %d)\n", owner);
        Put(record.owner, kIPCNoProcess);
    }
    int32_t requester = Get(record.requester);
    if (requester != kIPCNoProcess && requester != self && !IsAlive(requester)) {
        LogLine("IPCIdle> clearing dead database requester (requester processID was %d)\n", requester);
        Put(record.requester, kIPCNoProcess);
    }
}

void CloseHandles(IPCState& s) {
    s.record = nullptr;
    s.memory.ProcessDetach();
    s.mutex.Close();
    s.master = false;
}

// The main thread shows the blocking wait screen while it waits for
// ownership, when the screen has a display target to draw on.
class OwnershipWaitScreen {
public:
    OwnershipWaitScreen() : shown_(IsMainThread() && BlockingScreen::Instance().HasDisplayTarget()) {
        if (shown_) BlockingScreen::Instance().Show();
    }
    ~OwnershipWaitScreen() {
        if (shown_) BlockingScreen::Instance().Hide();
    }
    OwnershipWaitScreen(const OwnershipWaitScreen&) = delete;
    OwnershipWaitScreen& operator=(const OwnershipWaitScreen&) = delete;

    void WaitAWhile() {
        if (shown_) BlockingScreen::Instance().Update();
        Qub::Time::Delay(kPollMs);
        IPCIdle();
    }

private:
    bool shown_;
};

}  // namespace

std::string IPCMutexName(const std::string& databaseFolder) {
    std::string name = Qub::Path::Join(kMutexNamePrefix, databaseFolder);
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

std::string IPCRecordName(const std::string& databaseFolder) {
    return Qub::Path::Join(IPCMutexName(databaseFolder), kRecordNameSuffix);
}

bool IPCAttach(const std::string& indexPath, bool patcher) {
    IPCState& s = State();
    if (s.record) return true;
    std::string folder = DatabaseFolder(indexPath);
    if (folder.empty()) return false;

    s.processId = Qub::Thread::GetProcessId();
    s.knownCounter = -1;
    bool mutexExisted = false;
    if (!s.mutex.Create(IPCMutexName(folder), true, &mutexExisted)) return false;
    // The first process holds the mutex from its creation on; the others take
    // it, so that they read the record only once it has been filled.
    if (mutexExisted) s.mutex.Lock();
    bool recordExisted = false;
    bool attached = s.memory.ProcessAttach(IPCRecordName(folder), sizeof(IPCSharedRecord), &recordExisted);
    if (attached) {
        IPCSharedRecord& record = *static_cast<IPCSharedRecord*>(s.memory.Data());
        if (!mutexExisted || !recordExisted) {
            FillNewRecord(record, s.processId);
            s.master = true;
        } else if (Get(record.exclusive) == 0 || (patcher && Get(record.patcherAllowed) != 0)) {
            uint8_t count = Get(record.attachCount);
            if (Get(record.version) == 0)
                Put(record.attachCount, kUnknownAttachCount);
            else if (count < kUnknownAttachCount)
                Put(record.attachCount, static_cast<uint8_t>(count + 1));
        } else {
            attached = false;
        }
        if (attached) s.record = &record;
    }
    s.mutex.Unlock();
    if (!attached) CloseHandles(s);
    return attached;
}

bool IPCDetach() {
    IPCState& s = State();
    if (!s.record) return false;
    IPCSharedRecord& record = *s.record;
    {
        RecordLock lock;
        if (Get(record.owner) == s.processId) Put(record.owner, kIPCNoProcess);
        // A requester that leaves would otherwise hold the slot until it dies.
        if (Get(record.requester) == s.processId) Put(record.requester, kIPCNoProcess);
        if (s.master) {
            if (Get(record.master) == s.processId) Put(record.master, kIPCNoProcess);
            uint8_t count = Get(record.attachCount);
            if (Get(record.version) != 0 && count > 0) Put(record.attachCount, static_cast<uint8_t>(count - 1));
        }
    }
    s.record = nullptr;
    s.memory.ProcessDetach();
    s.master = false;
    return s.mutex.Close();
}

bool IPCIsAttached() { return State().record != nullptr; }

bool IPCTryOwnDatabase(bool registerAsRequester) {
    IPCState& s = State();
    if (!s.record) return false;
    IPCSharedRecord& record = *s.record;
    if (Get(record.owner) == s.processId) return true;
    RecordLock lock;
    // A caller that may not wait is not refused for ever behind a process that is gone.
    ClearDeadSlots(record, s.processId);
    if (TakeOwnershipIfFree(record, s.processId)) return true;
    if (registerAsRequester && Get(record.requester) == kIPCNoProcess) Put(record.requester, s.processId);
    return false;
}

void IPCOwnDatabase() {
    IPCState& s = State();
    if (!s.record) return;
    IPCSharedRecord& record = *s.record;
    const int32_t self = s.processId;
    if (Get(record.owner) == self) return;
    {
        RecordLock lock;
        if (TakeOwnershipIfFree(record, self)) return;
        if (Get(record.requester) == kIPCNoProcess) Put(record.requester, self);
    }
    OwnershipWaitScreen screen;
    for (;;) {
        // Wait for the requester slot.
        while (Get(record.requester) != self) {
            if (Get(record.requester) == kIPCNoProcess) {
                RecordLock lock;
                if (Get(record.requester) == kIPCNoProcess) Put(record.requester, self);
            } else {
                screen.WaitAWhile();
            }
        }
        // Wait for the owner slot, as long as this process keeps the requester slot.
        while (Get(record.owner) != self && Get(record.requester) == self) {
            if (Get(record.owner) == kIPCNoProcess) {
                RecordLock lock;
                TakeOwnershipIfFree(record, self);
            } else {
                screen.WaitAWhile();
            }
        }
        if (Get(record.owner) == self) return;
        // Another process took the requester slot: start again.
        RecordLock lock;
        if (TakeOwnershipIfFree(record, self)) return;
        if (Get(record.requester) == kIPCNoProcess) Put(record.requester, self);
    }
}

void IPCReleaseDatabase() {
    IPCState& s = State();
    if (!s.record || Get(s.record->owner) != s.processId) return;
    RecordLock lock;
    if (Get(s.record->owner) == s.processId) Put(s.record->owner, kIPCNoProcess);
}

bool IPCIsOwner() {
    IPCState& s = State();
    return s.record && Get(s.record->owner) == s.processId;
}

bool IPCHandOverDue() {
    IPCState& s = State();
    if (!IPCIsOwner()) return false;
    int32_t requester = Get(s.record->requester);
    return requester != kIPCNoProcess && requester != s.processId;
}

int32_t IPCKnownCounter() { return State().knownCounter; }

void IPCSyncCounter() {
    IPCState& s = State();
    if (s.record) s.knownCounter = Get(s.record->changeCounter);
}

bool IPCCounterMoved() {
    IPCState& s = State();
    return s.record && s.knownCounter != Get(s.record->changeCounter);
}

void IPCRaiseCounter() {
    IPCState& s = State();
    if (!s.record) return;
    s.knownCounter = std::atomic_ref<int32_t>(s.record->changeCounter).fetch_add(1) + 1;
}

void IPCIdle() {
    IPCState& s = State();
    if (!s.record) return;
    IPCSharedRecord& record = *s.record;
    const int32_t self = s.processId;
    if (!s.master) {
        int32_t master = Get(record.master);
        if (master == kIPCNoProcess || !IsAlive(master)) IPCTakeMaster();
    }
    // Every waiting process clears slots of the dead, not the master alone:
    // a live master that does not wait for the database would clear nothing.
    int32_t owner = Get(record.owner);
    int32_t requester = Get(record.requester);
    if ((owner != kIPCNoProcess && owner != self && !IsAlive(owner)) ||
        (requester != kIPCNoProcess && requester != self && !IsAlive(requester))) {
        RecordLock lock;
        ClearDeadSlots(record, self);
    }
    if (Get(record.owner) == self && Get(record.requester) == self) {
        RecordLock lock;
        if (Get(record.owner) == self && Get(record.requester) == self) Put(record.requester, kIPCNoProcess);
    }
}

void IPCTakeMaster() {
    IPCState& s = State();
    if (!s.record) return;
    RecordLock lock;
    int32_t master = Get(s.record->master);
    if (master == kIPCNoProcess || master == s.processId || !IsAlive(master)) {
        Put(s.record->master, s.processId);
        s.master = true;
    }
}

bool IPCIsMaster() { return State().master; }

void IPCLock() {
    IPCState& s = State();
    if (s.record) s.mutex.Lock();
}

void IPCUnlock() {
    IPCState& s = State();
    if (s.record) s.mutex.Unlock();
}

bool IPCReadRecord(IPCSharedRecord* out) {
    IPCState& s = State();
    if (!s.record || !out) return false;
    IPCSharedRecord& r = *s.record;
    *out = IPCSharedRecord{};
    out->master = Get(r.master);
    out->owner = Get(r.owner);
    out->requester = Get(r.requester);
    out->changeCounter = Get(r.changeCounter);
    out->version = Get(r.version);
    out->attachCount = Get(r.attachCount);
    out->exclusive = Get(r.exclusive);
    out->patcherAllowed = Get(r.patcherAllowed);
    return true;
}
