/*
 * Looks up the user's texts by key in a configuration tree that is loaded once per process.
 * Instance loads it under a lock, GetString reads it, and the free functions below go through both
 * before filling in fields or adding a log line.
 */
#include "config/interface_text.h"

#include "base/log.h"
#include "config/soup_file.h"
#include "engine/thread.h"

namespace {

const char kCompiledFile[] = "interfacetext.chump";
const char kTextFile[] = "interfacetext.txt";
constexpr int32_t kMaxReports = 10;

}  // namespace

InterfaceTextDB& InterfaceTextDB::Instance() {
    static InterfaceTextDB database;
    static Qub::CriticalSection guard;
    static std::atomic<bool> loaded{false};
    // The acquire pairs with the release store below, so a thread that sees true also sees the
    // loaded tree. The second test, under the lock, keeps a thread that waited from loading again.
    if (!loaded.load(std::memory_order_acquire)) {
        Qub::SingleLock hold(guard);
        if (!loaded.load(std::memory_order_relaxed)) {
            database.Load("data");
            loaded.store(true, std::memory_order_release);
        }
    }
    return database;
}

void InterfaceTextDB::Load(const Qub::PString& subst) {
    root_.Clear();
    if (LoadSoupFile(kCompiledFile, subst, root_)) return;
    LogLine("InterfaceTextDB> failed to load compiled interfacetext file");
    if (LoadSoupFile(kTextFile, subst, root_)) return;
    // Drops whatever the failed attempts may have left in the tree.
    root_.Clear();
    LogLine("InterfaceTextDB> Unable to read interface file '%s'", kCompiledFile);
}

Qub::PString InterfaceTextDB::GetString(const Qub::PString& key, bool report) {
    if (key.IsEmpty()) return key;
    Qub::PString text = root_.GetString(key);
    if (!text.IsEmpty() || !report) return text;
    // The plain load keeps the counter from growing once the limit is reached; fetch_add then
    // settles which ten misses are logged when threads race.
    if (reports_.load(std::memory_order_relaxed) < kMaxReports && reports_.fetch_add(1) < kMaxReports)
        LogLine("InterfaceTextDB::GetString> Tag '%s' not found in '%s'", key.c_str(), kCompiledFile);
    return key;
}

Qub::PString GetInterfaceText(const Qub::PString& key) { return InterfaceTextDB::Instance().GetString(key, true); }

std::string FormatInterfaceText(const Qub::PString& key, std::initializer_list<TextArg> args) {
    // The temporary text lives until the call returns, so its view stays valid.
    return FormatMessageText(GetInterfaceText(key).View(), args);
}

void AddInterfaceMessage(ResultsLog& log, int32_t type, const PropertyRef& asset, const Qub::PString& key,
                         std::initializer_list<TextArg> args) {
    log.AddText(type, asset, FormatInterfaceText(key, args));
}
