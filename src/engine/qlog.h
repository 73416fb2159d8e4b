// The engine's diagnostic log. Lines go to the file named by the option
// "-LogFile=" (none, or /dev/null, writes nowhere), or to a sink set for tests.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace Qub {

class Options;

class LogClient {
public:
    explicit LogClient(std::string name) : name_(std::move(name)) {}
    // Any thread may set the level before its line.
    void SetLevel(int level) { level_.store(level, std::memory_order_relaxed); }
    int Level() const { return level_.load(std::memory_order_relaxed); }
    void OutputString(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    std::atomic<int> level_{0};
};

namespace Log {

void Init(const Options& options);
// The process-wide client of that name, made on first use.
LogClient& GetClient(const std::string& name);
// Every line also goes to the sink while one is set (tests).
void SetSink(std::function<void(const std::string& line)> sink);
void Shutdown();

}  // namespace Log
}  // namespace Qub
