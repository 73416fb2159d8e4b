#include "net/download_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/file.h"

namespace {

namespace fs = std::filesystem;

class DownloadManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("kestro_dm_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string WriteFile(const std::string& name, const std::string& bytes) {
        std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static UrlRecord Url(const char* text) {
        UrlRecord url;
        EXPECT_TRUE(ParseUrl(text, url));
        return url;
    }

    fs::path folder_;
};

TEST_F(DownloadManagerTest, ReleaseTaskDropsOneUser) {
    DownloadManager manager;
    DownloadTask task(Url("http://h/a"));
    EXPECT_EQ(task.Users(), 1);
    manager.ReleaseTask(&task);
    EXPECT_EQ(task.Users(), 0);
    manager.ReleaseTask(&task);  // never below none
    EXPECT_EQ(task.Users(), 0);
}

TEST_F(DownloadManagerTest, ReleaseWithoutManagerForgetsTheTask) {
    DownloadTask task(Url("http://h/a"));
    DownloadTask* handle = &task;
    ASSERT_EQ(gDownloadManager, nullptr);
    ReleaseDownloadTask(handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(task.Users(), 1);

    DownloadManager manager;
    gDownloadManager = &manager;
    handle = &task;
    ReleaseDownloadTask(handle);
    gDownloadManager = nullptr;
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(task.Users(), 0);
}

TEST_F(DownloadManagerTest, CacheEntries) {
    DownloadCache cache(folder_.string());
    std::string page = WriteFile("d1.htm", "12345");
    cache.Store(Url("FTP://U:secret@Host/Page"), page, true);
    cache.Store(Url("ftp://u@host/list.gz"), WriteFile("d2.gz", "123"), true);
    cache.Store(Url("http://host/page.htm"), page, true);
    cache.Store(Url("http://host/partial"), (folder_ / "d3").string(), false);
    EXPECT_EQ(cache.Count(), 4u);

    // The key drops the password and folds the case of the whole text.
    EXPECT_EQ(DownloadCache::Key(Url("FTP://U:secret@Host/Page")), "ftp://u@host/page");
    const DownloadCache::Entry* ftpPage = cache.Find(Url("ftp://u@host/page"));
    ASSERT_NE(ftpPage, nullptr);
    EXPECT_EQ(ftpPage->fileName, "d1.htm");
    EXPECT_EQ(ftpPage->state, DownloadCache::kCompleteText);
    EXPECT_EQ(ftpPage->fileSize, 5);
    EXPECT_GT(ftpPage->dateDownloaded, 1600000000u);
    EXPECT_EQ(cache.Find(Url("ftp://u@host/list.gz"))->state, DownloadCache::kComplete);
    EXPECT_EQ(cache.Find(Url("http://host/page.htm"))->state, DownloadCache::kComplete);
    const DownloadCache::Entry* partial = cache.Find(Url("http://host/partial"));
    EXPECT_EQ(partial->state, DownloadCache::kIncomplete);
    EXPECT_EQ(partial->fileSize, 0);

    // Storing a URL again keeps one entry.
    cache.Store(Url("http://HOST/partial"), (folder_ / "d3").string(), true);
    EXPECT_EQ(cache.Count(), 4u);
    EXPECT_EQ(cache.Find(Url("http://host/partial"))->state, DownloadCache::kComplete);
}

TEST_F(DownloadManagerTest, PurgeDeletesEveryCachedFileAndNothingElse) {
    fs::create_directories(folder_ / "cache");
    DownloadManager manager((folder_ / "cache").string());
    std::string a = (folder_ / "cache" / "a.jpg").string(), b = (folder_ / "cache" / "b.txt").string();
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    std::string outside = WriteFile("keep.txt", "keep");
    {
        Qub::SingleLock hold(manager.Lock());
        manager.Cache().Store(Url("http://h/a.jpg"), a, true);
        manager.Cache().Store(Url("http://h/b.txt"), b, false);
        // A local path with a folder part is kept by its name alone.
        manager.Cache().Store(Url("http://h/keep"), "../keep.txt", true);
    }
    manager.PurgeCache();
    EXPECT_EQ(manager.Cache().Count(), 0u);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(fs::exists(outside));
}

}  // namespace
