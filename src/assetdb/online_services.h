// What the asset database asks of the online content service, which lives in
// a higher layer (src/net). Start-up registers the network implementation;
// until then every call does nothing: the download-service section of the
// index file is neither read nor written, no download is asked for.
#pragma once

#include "base/kuid.h"

class TStream;

class PymOnlineServices {
public:
    virtual ~PymOnlineServices() = default;

    // The download-service section of the asset index file, at the stream's
    // position. Read gives false for a damaged section (the stream then
    // stands somewhere inside it).
    virtual bool ReadFetcheryState(TStream&) { return true; }
    virtual void WriteFetcheryState(TStream&) {}

    // Stops the download-service client's thread, releases its downloads and
    // empties its URL queue (shut-down, repair).
    virtual void StopFetchery() {}
    // Starts the client's polling thread unless it runs.
    virtual void StartFetcheryThread() {}
    // Stops the client, forgets its listing state and restarts it (repair).
    virtual void ResetFetchery() {}
    // Asks for an update search; true when one is running already.
    virtual bool RequestFetcherySearch() { return false; }

    // Asks the online service for an asset's thumbnail or description; true
    // when a thumbnail has been or will be asked for.
    virtual bool FetchAssetThumbnail(const KUID&) { return false; }
    virtual void FetchAssetDescription(const KUID&) {}
    // Release the pending web-info downloads and forget the assets asked for
    // (the index is being cleared).
    virtual void ResetAssetThumbnailFetch() {}
    virtual void ResetAssetDescriptionFetch() {}

    // Empties the download cache when a download manager exists (repair).
    virtual void PurgeDownloadCache() {}
};

// The registered services, or the default that does nothing.
PymOnlineServices& PymOnline();
// Registers services that outlive every later call; null restores the default.
void PymSetOnlineServices(PymOnlineServices* services);
