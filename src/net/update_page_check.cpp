/*
 * Builds the https address of the page from the configured service host, has the shared download
 * manager fetch it without keeping it, and polls the task until it is done, reporting at most
 * once.
 */
#include "net/update_page_check.h"

#include <string>

#include "engine/qtime.h"
#include "net/download_manager.h"
#include "net/online_service_settings.h"

namespace {

constexpr char kUpdatePagePath[] = "/games/gamefiles/kestro/update.htm";
constexpr uint32_t kPollMs = 100;

}  // namespace

void CheckUpdatePage(const std::function<void(float progress)>& setProgress) {
    DownloadManager* manager = gDownloadManager;
    if (!manager) return;
    std::string text = "https://" + OnlineServiceHost() + kUpdatePagePath;
    UrlRecord url;
    if (!ParseWholeUrl(text, url)) return;
    DownloadTask* task = manager->GetTask(url, DownloadTask::kDoNotKeep, -1);
    if (!task) return;
    while (!task->IsDone()) Qub::Time::Delay(kPollMs);
    // The outcome is read while the task is still held; after ReleaseTask the pointer is not used
    // again.
    bool fetched = task->GetState() != DownloadTask::kFailed && !task->IsCancelled();
    manager->ReleaseTask(task);
    if (fetched) setProgress(1.0f);
}
