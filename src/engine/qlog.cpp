/*
 * Formats log lines and hands them to an optional callback and an optional file. One mutex guards
 * both outputs and the table of clients; formatting happens before it is taken. The sink gets the
 * bare line, the file gets it after the client's name.
 */
#include "engine/qlog.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "engine/options.h"
#include "engine/qstring.h"

namespace Qub {

namespace {

struct LogState {
    std::mutex mutex;
    std::FILE* file = nullptr;
    std::function<void(const std::string&)> sink;
    std::map<std::string, std::unique_ptr<LogClient>> clients;
};

LogState& State() {
    static LogState* state = new LogState;  // outlives every static that logs
    return *state;
}

}  // namespace

void LogClient::OutputString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = FormatV(format, args);
    va_end(args);
    LogState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Called with the mutex held, so a sink must not log or call into Log itself: the mutex is not
    // recursive.
    if (state.sink) state.sink(line);
    if (state.file) {
        std::fprintf(state.file, "%s: %s\n", name_.c_str(), line.c_str());
        std::fflush(state.file);
    }
}

namespace Log {

void Init(const Options& options) {
    std::string path = options.Get("LogFile");
    LogState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.file) {
        std::fclose(state.file);
        state.file = nullptr;
    }
    // Appending keeps what the file already holds. If opening fails, file stays null and file
    // output is off.
    if (!path.empty() && path != "/dev/null") state.file = std::fopen(path.c_str(), "a");
}

LogClient& GetClient(const std::string& name) {
    LogState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // A new name first gets a null entry, filled below. Clients sit behind pointers, so references
    // handed out stay valid as the map grows.
    auto& client = state.clients[name];
    if (!client) client = std::make_unique<LogClient>(name);
    return *client;
}

void SetSink(std::function<void(const std::string&)> sink) {
    LogState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.sink = std::move(sink);
}

void Shutdown() {
    LogState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.file) std::fclose(state.file);
    state.file = nullptr;
}

}  // namespace Log
}  // namespace Qub
