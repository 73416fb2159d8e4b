// PymFetchery: the client of the online download service. It polls every
// 500 ms on a thread of its own, and keeps a small state that travels in the
// asset index file: the token of the last asset list the service reported,
// the time of the last update search, and the asset-list URLs still to fetch.
// Without a download manager it polls nothing.
#pragma once

#include <cstdint>
#include <string>

#include "engine/dynamic_array.h"
#include "engine/pstring.h"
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
    // One polling step: collects a finished search or asset list and starts
    // what is due, under a write guard of the asset database taken without
    // waiting (a busy database skips the step).
    static void Idle();
    // Starts an update search unless the last one is less than six hours old.
    static void BeginAssetUpdateSearch();
    // Takes the token and the new asset-list URLs of a search reply.
    static void ParseSearchResults(const std::string& path, const Qub::PString& subst);

    static const Qub::String& LastReceivedFile();
    static uint64_t LastSearchTime();
    static const UrlQueue& QueuedUrls();
    static bool IsThreadRunning();
    static bool IsSearchPending();
    static bool IsSearching();
    static bool IsDownloadingList();
    static float RetryTime();
};

// Reads a gzip-compressed asset list and applies it to the asset index;
// false when the file cannot be read whole (nothing is applied then).
bool LoadFetcheryAssetList(const std::string& path);
// Applies an asset list, one asset a line: "KUID class-code number name".
// Every listed asset is marked as offered by the service; unknown ones are
// added. Always true.
bool ParseFetcheryAssetList(TStream& stream);
