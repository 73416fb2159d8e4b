/*
 * Formats diagnostic lines and sends them through one shared log client, and keeps a few
 * process-wide values. LogLine and LogFatalAt both build the whole text first and hand it to
 * WriteLogText; the fatal form then throws. The main thread's id is atomic and the latest build
 * number sits behind gSettingsLock, while the application name has no lock, so it must not be set
 * while another thread reads it.
 */
#include "base/log.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

#include "engine/qlog.h"
#include "engine/thread.h"

const Qub::PString kEmptyPString;
const Qub::String kEmptyString;

namespace {

// Built on the first call, so it is ready even for code that runs during static initialisation.
Qub::String& ApplicationName() {
    static Qub::String name;
    return name;
}

std::atomic<int32_t> gMainThreadId{0};
std::mutex gSettingsLock;
int32_t gLatestBuild = kProgramBuildNumber;

// The one client of the program, taken once with its level set, so that
// threads that log share it without changing it.
Qub::LogClient& Client() {
    static Qub::LogClient& client = []() -> Qub::LogClient& {
        Qub::LogClient& c = Qub::Log::GetClient("Kestro");
        c.SetLevel(2);
        return c;
    }();
    return client;
}

void WriteLogText(const std::string& text) { Client().OutputString("%s", text.c_str()); }

}  // namespace

void LogLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Qub::FormatV(format, args);
    va_end(args);
    WriteLogText(text);
}

void LogFatalAt(const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Qub::FormatV(format, args);
    va_end(args);
    WriteLogText(text);
    throw KestroEx(file, line, text);
}

void SetApplicationName(const Qub::String& name) {
    ApplicationName() = name;
    SetMainThread();
}

const Qub::String& GetApplicationName() { return ApplicationName(); }

void SetMainThread() { gMainThreadId.store(Qub::Thread::GetCurrentId()); }

int32_t GetMainThreadId() { return gMainThreadId.load(); }

bool IsMainThread() { return gMainThreadId.load() == Qub::Thread::GetCurrentId(); }

int32_t GetLatestBuildNumber() {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    return gLatestBuild;
}

void SetLatestBuildNumber(int32_t build) {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    gLatestBuild = build;
}

int32_t RaiseLatestBuildNumber(int32_t build) {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    // Compared and stored under one lock, so a racing smaller value cannot replace a larger: from
    // 38599, 30000 changes nothing and 40000 is kept.
    if (build > gLatestBuild) gLatestBuild = build;
    return gLatestBuild;
}
