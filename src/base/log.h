// Diagnostic log lines, the log-and-throw for impossible states, the
// program's exception, and process-wide values shared by the subsystems.
#pragma once

#include <cstdint>

#include "engine/exception.h"
#include "engine/pstring.h"
#include "engine/qstring.h"

class KestroEx : public Qub::Exception {
public:
    using Qub::Exception::Exception;
    const char* Kind() const override { return "Kestro Error"; }
};

// Writes one line to the engine's log ("Function> text"); "%" in the
// formatted text is not interpreted again.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the line, then throws a KestroEx that carries the caller's source
// file and line. Use through LogFatal.
[[noreturn]] void LogFatalAt(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
#define LogFatal(...) LogFatalAt(__FILE__, __LINE__, __VA_ARGS__)

// Stores the application name and records the calling thread as the main thread.
void SetApplicationName(const Qub::String& name);
const Qub::String& GetApplicationName();
void SetMainThread();
int32_t GetMainThreadId();
bool IsMainThread();

constexpr int32_t kProgramBuildNumber = 38599;
// The latest product build seen, 38599 until an index file says more.
int32_t GetLatestBuildNumber();
void SetLatestBuildNumber(int32_t build);
// Keeps the larger of the stored value and build, in one step under the
// settings lock; gives the value kept.
int32_t RaiseLatestBuildNumber(int32_t build);

extern const Qub::PString kEmptyPString;
extern const Qub::String kEmptyString;
