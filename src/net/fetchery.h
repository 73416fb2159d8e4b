// PymFetchery: the client of the online download service. It polls every
// 500 ms on a thread of its own, and keeps a small state that travels in the
// asset index file: the token of the last asset list the service reported,
// the time of the last update search, and the asset-list URLs still to fetch.
// Without a download manager it polls nothing.
#pragma once

#include <cstdint>

#include "engine/dynamic_array.h"
#include "engine/qstring.h"
#include "net/url_record.h"

class TStream;

class PymFetchery {
public:
    using UrlQueue = Qub::DynamicArray<UrlRecord, 13>;

    // The state section of the asset index file at the stream's position.
    // Read replaces the state; false, with the queue empty and the rest
    // unchanged, for an unknown version or a section the stream cannot hold.
    static bool Read(TStream& stream);
    static void Write(TStream& stream);

    // Program start: the polling thread starts when auto-update is on.
    static void Initialise();
    // Starts the polling thread unless it runs.
    static void StartThread();
    // Ends the polling thread and waits for it.
    static void StopThread();
    // Ends the thread, releases the pending downloads, empties the queue.
    static void Stop();
    // Stop, then forget the listing state and restart when auto-update is on.
    static void Reset();
    // Asks for an update search at the next poll; true when one runs already.
    static bool RequestSearch();
    // One polling step.
    static void Idle();

    static const Qub::String& LastReceivedFile();
    static uint64_t LastSearchTime();
    static const UrlQueue& QueuedUrls();
    static bool IsThreadRunning();
    static bool IsSearchPending();
};
