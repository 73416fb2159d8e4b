/*
 * Collects the messages of a check in one ordered list and turns away repeats. The public report
 * calls pass through Report, which tests for a repeat, echoes the text when verbose, and hands the
 * record to Append. Append also updates the counts and per-owner positions that make later tests
 * and removals quick. Those indexes must change together with the list, so Append, Forget and
 * ClearMessages are where records come and go. Instance is fatal until CreateInstance has run.
 */
#include "validation/error_handler.h"

#include <functional>
#include <memory>

#include "base/log.h"
#include "engine/process.h"
#include "validation/data_manager.h"
#include "validation/messages.h"

namespace VeskLib {

namespace {

std::unique_ptr<ErrorHandler> gErrorHandler;

int PrefixEntry(int32_t severity) {
    switch (severity) {
        case MessageRecord::kError: return kMsgErrorPrefix;
        case MessageRecord::kWarning: return kMsgWarningPrefix;
        default: return kMsgNotePrefix;
    }
}

}  // namespace

// Mixes the two pointers unevenly, so that owner and text are not interchangeable. A collision
// costs only time, since OwnedText's equality decides.
size_t ErrorHandler::OwnedTextHash::operator()(const OwnedText& k) const noexcept {
    size_t a = std::hash<const void*>()(k.owner);
    size_t b = std::hash<const void*>()(k.text);
    return a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
}

bool ErrorHandler::CreateInstance() {
    // A second call replaces the handler, and the former one's records are freed with it.
    gErrorHandler.reset(new ErrorHandler());
    return true;
}

void ErrorHandler::DestroyInstance() { gErrorHandler.reset(); }

ErrorHandler& ErrorHandler::Instance() {
    if (!gErrorHandler) LogFatal("ErrorHandler::Instance> error handler not created");
    return *gErrorHandler;
}

bool ErrorHandler::Exists() { return gErrorHandler != nullptr; }

ErrorHandler::~ErrorHandler() = default;

void ErrorHandler::ClearMessages() {
    messages_.clear();
    textCounts_.clear();
    containerTexts_.clear();
    tagTexts_.clear();
    containerRecords_.clear();
    tagRecords_.clear();
}

// Texts are compared by node pointer, which relies on equal texts sharing one node. A null
// container or tag makes the report a plain one, with the stricter test: after TagError("x", t),
// Error("x") is refused, while TagError("x", t) after Error("x") is recorded.
bool ErrorHandler::Report(const Qub::PString& text, int32_t severity, Container* container, Tag* tag) {
    const void* key = text.NodePointer();
    if (container) {
        if (containerTexts_.count({container, key})) return false;
    } else if (tag) {
        if (tagTexts_.count({tag, key})) return false;
    } else if (textCounts_.count(key)) {
        return false;
    }

    if (verbose_) {
        std::string echo;
        // Messages can arrive while there is no DataManager; they are then echoed without a
        // prefix.
        if (DataManager::Exists()) echo = DataManager::Instance().MessageText(PrefixEntry(severity)).View();
        echo.append(text.View());
        echo.push_back('\n');
        Qub::Process::WriteStdout(echo);
    }

    Append(MessageRecord{container, tag, text, severity});
    return true;
}

void ErrorHandler::Append(const MessageRecord& message) {
    // A std::list iterator stays valid while other records come and go, which lets the owner
    // indexes store it.
    MessageList::iterator record = messages_.insert(messages_.end(), message);
    const void* key = message.text.NodePointer();
    ++textCounts_[key];
    if (message.container) {
        ++containerTexts_[{message.container, key}];
        containerRecords_[message.container].push_back(record);
    } else if (message.tag) {
        ++tagTexts_[{message.tag, key}];
        tagRecords_[message.tag].push_back(record);
    }
}

bool ErrorHandler::ContainerError(const Qub::PString& text, Container* container) {
    return Report(text, MessageRecord::kError, container, nullptr);
}
bool ErrorHandler::TagError(const Qub::PString& text, Tag* tag) {
    return Report(text, MessageRecord::kError, nullptr, tag);
}
bool ErrorHandler::Error(const Qub::PString& text) { return Report(text, MessageRecord::kError, nullptr, nullptr); }
bool ErrorHandler::ContainerWarning(const Qub::PString& text, Container* container) {
    return Report(text, MessageRecord::kWarning, container, nullptr);
}
bool ErrorHandler::TagWarning(const Qub::PString& text, Tag* tag) {
    return Report(text, MessageRecord::kWarning, nullptr, tag);
}
bool ErrorHandler::Warning(const Qub::PString& text) {
    return Report(text, MessageRecord::kWarning, nullptr, nullptr);
}
bool ErrorHandler::ContainerNote(const Qub::PString& text, Container* container) {
    return Report(text, MessageRecord::kNote, container, nullptr);
}
bool ErrorHandler::TagNote(const Qub::PString& text, Tag* tag) {
    return Report(text, MessageRecord::kNote, nullptr, tag);
}
bool ErrorHandler::Note(const Qub::PString& text) { return Report(text, MessageRecord::kNote, nullptr, nullptr); }

bool ErrorHandler::Trace(const Qub::PString&, const void*) { return true; }
bool ErrorHandler::TraceDefinition(const Qub::PString&, const void*) { return true; }

bool ErrorHandler::IsNewText(const Qub::PString& text) const { return textCounts_.count(text.NodePointer()) == 0; }

const ErrorHandler::MessageList& ErrorHandler::AssignMessages(const MessageList& list) {
    if (&list == &messages_) return messages_;
    // Appending skips the repeat test, so a text that is twice in the list gets a count of 2 and
    // is free to be reported again only after both records are removed.
    MessageList copy = list;
    ClearMessages();
    for (const MessageRecord& record : copy) Append(record);
    return messages_;
}

void ErrorHandler::SetVerbose(bool verbose) { verbose_ = verbose; }

// The caller must already have taken the record's position out of the owner index, or that index
// would keep a dead iterator.
void ErrorHandler::Forget(MessageList::iterator record) {
    const void* key = record->text.NodePointer();
    auto drop = [](auto& counts, const auto& k) {
        auto it = counts.find(k);
        // A count that reaches 0 must be erased, because the repeat tests ask whether the key
        // exists and not how high its count is.
        if (it != counts.end() && --it->second == 0) counts.erase(it);
    };
    drop(textCounts_, key);
    if (record->container) drop(containerTexts_, OwnedText{record->container, key});
    if (record->tag) drop(tagTexts_, OwnedText{record->tag, key});
    messages_.erase(record);
}

void ErrorHandler::RemoveFirstOf(std::unordered_map<Owner, Positions>& byOwner, Owner owner) {
    auto it = byOwner.find(owner);
    if (it == byOwner.end()) return;
    // front() needs no test: an owner's list is erased as soon as it is empty, so one that is
    // found has at least one record.
    MessageList::iterator record = it->second.front();
    it->second.pop_front();
    if (it->second.empty()) byOwner.erase(it);
    Forget(record);
}

// Later records of the tag stay, so a tag with three needs three calls. A null tag removes
// nothing, since ownerless records are not indexed.
void ErrorHandler::RemoveTagMessage(const Tag* tag) { RemoveFirstOf(tagRecords_, tag); }

void ErrorHandler::RemoveContainerMessage(const Container* container) { RemoveFirstOf(containerRecords_, container); }

const ErrorHandler::MessageList& ErrorHandler::GetMessages() const { return messages_; }

}  // namespace VeskLib
