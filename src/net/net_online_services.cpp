/*
 * Passes the asset database's calls on to the network code, so that the database needs to know
 * just the PymOnlineServices interface. Registration installs the one service object first and
 * then initialises the thumbnail fetch, the description fetch and PymFetchery, in that order.
 */
#include "net/net_online_services.h"

#include "assetdb/online_services.h"
#include "net/asset_web_info.h"
#include "net/download_manager.h"
#include "net/fetchery.h"

namespace {

class NetOnlineServices : public PymOnlineServices {
public:
    bool ReadFetcheryState(TStream& stream) override { return PymFetchery::Read(stream); }
    void WriteFetcheryState(TStream& stream) override { PymFetchery::Write(stream); }
    void StopFetchery() override { PymFetchery::Stop(); }
    void StartFetcheryThread() override { PymFetchery::StartThread(); }
    void ResetFetchery() override { PymFetchery::Reset(); }
    bool RequestFetcherySearch() override { return PymFetchery::RequestSearch(); }
    // The leading :: selects the free function. Without it the name would find this member, which
    // would call itself without end.
    bool FetchAssetThumbnail(const KUID& kuid) override { return ::FetchAssetThumbnail(kuid); }
    void FetchAssetDescription(const KUID& kuid) override { ::FetchAssetDescription(kuid); }
    void ResetAssetThumbnailFetch() override { ::ResetAssetThumbnailFetch(); }
    void ResetAssetDescriptionFetch() override { ::ResetAssetDescriptionFetch(); }
    void PurgeDownloadCache() override {
        if (gDownloadManager) gDownloadManager->PurgeCache();
    }
};

}  // namespace

void PymRegisterNetServices() {
    // Never destroyed: the database may still call it during exit.
    static NetOnlineServices* services = new NetOnlineServices;
    PymSetOnlineServices(services);
    InitAssetThumbnailFetch();
    InitAssetDescriptionFetch();
    PymFetchery::Initialise();
}
