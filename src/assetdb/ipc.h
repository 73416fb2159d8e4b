// Sharing the asset database with the other processes of one installation.
// A named mutex guards a small shared record that names the owner of the
// database (the one process that may use the index), the one process waiting
// to own it next, and a change counter that a process raises each time it has
// written the index file. Processes of one installation always meet on one
// record; processes of two installations never do.
#pragma once

#include <cstdint>
#include <string>

// The shared record: 32 bytes, little-endian, all processes of one installation map the same one.
struct IPCSharedRecord {
    int32_t master;         // process id of the master process, or -1
    int32_t owner;          // process id of the process that owns the database, or -1
    int32_t requester;      // process id of the one process waiting to become owner, or -1
    int32_t changeCounter;  // raised by one by each process that has written the index file
    int32_t version;        // kIPCRecordVersion
    uint8_t attachCount;    // processes that attached; 255 when version is 0
    uint8_t padding1[3];
    int32_t exclusive;       // when not 0, only a patcher may attach, and only while patcherAllowed is not 0
    uint8_t patcherAllowed;
    uint8_t padding2[3];
};
static_assert(sizeof(IPCSharedRecord) == 32);

constexpr int32_t kIPCNoProcess = -1;
constexpr int32_t kIPCRecordVersion = 2;

// The name texts of the mutex and of the record for a database folder (the
// folder of the index file, as an absolute path without trailing separator).
std::string IPCMutexName(const std::string& databaseFolder);
std::string IPCRecordName(const std::string& databaseFolder);

// Attaches this process to the record of the database whose index file is
// indexPath (named "assets.wkx", in an existing folder). True at once when
// already attached. False for another path, a missing folder, a mutex or
// record that cannot be opened, or an exclusive record that refuses the
// attach (a patcher may attach while the record allows patchers).
bool IPCAttach(const std::string& indexPath, bool patcher);
// Gives up ownership and the requester slot, leaves the record and closes
// the mutex; false when not attached.
bool IPCDetach();
bool IPCIsAttached();

// Becomes owner when that is possible without waiting; otherwise, when
// asked, registers as the requester if that slot is free.
bool IPCTryOwnDatabase(bool registerAsRequester);
// Becomes owner, waiting as long as needed (polling every 50 ms). Nothing
// when not attached.
void IPCOwnDatabase();
// Sets the owner to none when this process is the owner.
void IPCReleaseDatabase();
// The record exists and this process owns the database.
bool IPCIsOwner();
// This process is the owner and another process waits to become owner.
bool IPCHandOverDue();

// The change counter as this process last took it: -1 after attaching, so
// that the first guard finds the counter moved.
int32_t IPCKnownCounter();
// Takes the shared change counter as the known counter.
void IPCSyncCounter();
// The shared change counter differs from the known one (false when not attached).
bool IPCCounterMoved();
// Raises the shared change counter by one after this process wrote the index
// file, and takes the new value as the known counter.
void IPCRaiseCounter();

// The periodic clean-up of a waiting process: takes the master role when the
// master is gone, and clears the owner and requester slots of processes that
// are gone, so that no waiter stays stuck behind them.
void IPCIdle();
// Under the mutex: becomes master when there is none or the master is gone.
void IPCTakeMaster();
bool IPCIsMaster();

// Waits for and releases the mutex (for read-modify-writes of the record);
// nothing when not attached.
void IPCLock();
void IPCUnlock();

// A copy of the shared record; false when not attached.
bool IPCReadRecord(IPCSharedRecord* out);
