// The per-command results log: ordered lines with a type, a text and the
// asset they concern; printed when the command ends.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/counted_lock.h"
#include "base/message_channel.h"
#include "base/properties.h"
#include "engine/dynamic_array.h"
#include "engine/qstring.h"

class ResultsLog : public NuMessageRecipient {
public:
    enum Type : int32_t { kInfo = 1, kWarning = 2, kError = 3, kSuccess = 4 };

    struct Line {
        int32_t type;
        Qub::String text;
        PropertyRef asset;  // empty when the line names no asset
    };

    ResultsLog() = default;
    ~ResultsLog() override;

    // Appends a line whose text is the program's own format filled with the
    // arguments. Texts from outside go in as arguments of "%s", never as the format.
    void AddMessage(int32_t type, const PropertyRef& asset, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void AddMessageV(int32_t type, const PropertyRef& asset, const char* format, va_list args);
    // Appends a finished text unchanged.
    void AddText(int32_t type, const PropertyRef& asset, std::string_view text);

    void PushAsset(const PropertyRef& asset);
    void PopAsset();
    // Replaces this log's lines and counts with copies of the other's.
    void Assign(ResultsLog& other);

    int32_t WarningCount() const { return warnings_; }
    int32_t ErrorCount() const { return errors_; }
    int32_t SuccessCount() const { return successes_; }
    bool IsPrinted() const { return printed_; }

    // Runs f(line) for every line in order under the log's lock, then marks the log printed.
    template <typename F>
    void ForEachLineMarkPrinted(F f) {
        CountedLockGuard hold(lock_);
        printed_ = true;
        for (const Line& line : lines_) f(line);
    }
    size_t LineCount() const { return lines_.Count(); }
    const Line* LineAt(size_t index) const { return lines_.At(index); }

private:
    void Append(int32_t type, const PropertyRef& asset, Qub::String text);

    mutable CountedLock lock_;
    Qub::DynamicArray<Line, 13> lines_;
    int32_t warnings_ = 0;
    int32_t errors_ = 0;
    int32_t successes_ = 0;
    bool printed_ = true;
    std::vector<PropertyRef> assetStack_;
};
