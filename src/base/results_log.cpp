/*
 * Collects lines under lock_. The Add calls build a finished text and hand it to Append, which
 * picks the asset, stores the line, raises the matching count, clears the printed flag and
 * notifies the links.
 */
#include "base/results_log.h"

ResultsLog::~ResultsLog() {
    assetStack_.clear();
    lines_.Clear();
    DropLinks();
}

void ResultsLog::AddMessage(int32_t type, const PropertyRef& asset, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AddMessageV(type, asset, format, args);
    va_end(args);
}

void ResultsLog::AddMessageV(int32_t type, const PropertyRef& asset, const char* format, va_list args) {
    Append(type, asset, Qub::String(Qub::FormatV(format, args)));
}

void ResultsLog::AddText(int32_t type, const PropertyRef& asset, std::string_view text) {
    Append(type, asset, Qub::String(text));
}

void ResultsLog::Append(int32_t type, const PropertyRef& asset, Qub::String text) {
    CountedLockGuard hold(lock_);
    // The line's own asset wins, then the top of the asset stack, then an empty reference.
    PropertyRef lineAsset = !asset.IsNull() ? asset : !assetStack_.empty() ? assetStack_.back() : PropertyRef();
    lines_.PushBack(Line{type, std::move(text), std::move(lineAsset)});
    if (type == kWarning) ++warnings_;
    if (type == kError) ++errors_;
    if (type == kSuccess) ++successes_;
    printed_ = false;
    // lock_ is still held while the links are told of the new line.
    NuMessageData message(ListUpdated(), this);
    SendToLinks(message);
}

void ResultsLog::PushAsset(const PropertyRef& asset) {
    CountedLockGuard hold(lock_);
    assetStack_.push_back(asset);
}

void ResultsLog::PopAsset() {
    CountedLockGuard hold(lock_);
    if (!assetStack_.empty()) assetStack_.pop_back();
}

void ResultsLog::Assign(ResultsLog& other) {
    // Returns before locking, since both guards would otherwise take the same lock.
    if (&other == this) return;
    CountedLockGuard holdThis(lock_);
    CountedLockGuard holdOther(other.lock_);
    lines_ = other.lines_;
    warnings_ = other.warnings_;
    errors_ = other.errors_;
    successes_ = other.successes_;
    printed_ = false;
}
