#include "net/asset_web_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/download_manager.h"
#include "net/net_test_support.h"
#include "net/online_service_settings.h"

namespace {

// A manager whose downloads go to a host where nothing listens: requests
// are made and fail at once, which is all these clients look at.
class WebInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        Qub::Socket::Handle listener = Qub::Socket::Listen(Qub::Socket::Loopback(), 0, 1);
        SetOnlineServiceHost("127.0.0.1:" + std::to_string(Qub::Socket::LocalPort(listener)));
        Qub::Socket::Close(listener);
        manager_ = std::make_unique<DownloadManager>(folder_.Path());
        gDownloadManager = manager_.get();
        InitAssetThumbnailFetch();
        InitAssetDescriptionFetch();
        PymSetDatabaseClock(100);
    }
    void TearDown() override {
        ResetAssetThumbnailFetch();
        ResetAssetDescriptionFetch();
        gDownloadManager = nullptr;
        manager_.reset();
        PymSetDatabaseClock(0);
        SetOnlineServiceHost("services.kestro.example");
    }
    size_t Tasks() { return manager_->ActiveTaskCount(); }

    nettest::TempFolder folder_;
    std::unique_ptr<DownloadManager> manager_;
};

// Tasks are counted while none is retired: each request made one.
TEST_F(WebInfoTest, ThumbnailsOneAtATimeAndNeverTwice) {
    EXPECT_FALSE(FetchAssetThumbnail(KUID(-5, 1, 0)));
    EXPECT_EQ(Tasks(), 0u);
    EXPECT_TRUE(FetchAssetThumbnail(KUID(5, 1, 0)));
    EXPECT_EQ(Tasks(), 1u);
    // Another asset while the first is pending: true, nothing started.
    PymSetDatabaseClock(200);
    EXPECT_TRUE(FetchAssetThumbnail(KUID(5, 2, 0)));
    EXPECT_EQ(Tasks(), 1u);

    ResetAssetThumbnailFetch();
    // Within 3 seconds of the last request: true, and asked later.
    PymSetDatabaseClock(103);
    EXPECT_TRUE(FetchAssetThumbnail(KUID(5, 2, 0)));
    EXPECT_EQ(Tasks(), 1u);
    PymSetDatabaseClock(103.5f);
    EXPECT_TRUE(FetchAssetThumbnail(KUID(5, 2, 0)));
    EXPECT_EQ(Tasks(), 2u);
}

TEST_F(WebInfoTest, DescriptionsOneAtATime) {
    FetchAssetDescription(KUID(-7, 1, 0));
    EXPECT_EQ(Tasks(), 0u);
    FetchAssetDescription(KUID(7, 1, 0));
    EXPECT_EQ(Tasks(), 1u);
    PymSetDatabaseClock(110);
    FetchAssetDescription(KUID(7, 2, 0));  // the first is pending
    EXPECT_EQ(Tasks(), 1u);
    ResetAssetDescriptionFetch();
    FetchAssetDescription(KUID(7, 2, 0));
    EXPECT_EQ(Tasks(), 2u);
}

TEST_F(WebInfoTest, NothingIsAskedWithoutAManager) {
    gDownloadManager = nullptr;
    EXPECT_TRUE(FetchAssetThumbnail(KUID(5, 1, 0)));
    FetchAssetDescription(KUID(5, 1, 0));
    gDownloadManager = manager_.get();
    EXPECT_EQ(Tasks(), 0u);
    // Nothing was recorded as asked either.
    EXPECT_TRUE(FetchAssetThumbnail(KUID(5, 1, 0)));
    EXPECT_EQ(Tasks(), 1u);
}

}  // namespace
