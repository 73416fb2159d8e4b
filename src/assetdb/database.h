// Opening and closing the asset database, and its reload thread, which keeps
// the index in step with the other processes of the installation. Between
// PymInitialise and PymShutdown the first guarded access loads the index.
#pragma once

#include <cstdint>
#include <string>

#include "assetdb/access_guard.h"

struct PymDatabaseOptions {
    PymDatabaseOptions() = default;

    std::string rootFolder;  // the installation root
    PymChangeCallback changeCallback = nullptr;
    // When the index file cannot be read: recover it from its copies, or
    // rebuild it from the asset folders. When 0 the index stays empty.
    uint8_t allowRebuild = 1;
    // Read by the client of the online download service.
    uint8_t downloadServiceEnabled = 1;
};

// Attaches to the installation's shared record, opens the database and starts
// the reload thread, which makes the first load. Nothing when already open;
// when the attach fails the database stays closed and every guard fails.
void PymInitialise(const PymDatabaseOptions& options);
// Stops the database threads, writes the index when it changed, stops the
// download-service client, empties the index and detaches. 0 when the
// database was not open, else the result of the detach.
int PymShutdown();
// The first steps of PymShutdown: stops the database threads and writes the
// index when it changed (a failure waits in PymReportIndexWriteFailure).
void PymFlushDatabase();
// The options given to PymInitialise (the defaults while closed).
const PymDatabaseOptions& PymGetDatabaseOptions();

// Starts a reload thread when the database is open and none is running.
void PymStartReloadThread();
// Waits for the database threads to end, running queued jobs the calling
// thread may run meanwhile, so that a thread waiting for this one cannot
// block it.
void PymStopDatabaseThreads();
// One pass under a write guard, which reloads the index when another process
// wrote the index file.
void PymReloadThreadMain();
