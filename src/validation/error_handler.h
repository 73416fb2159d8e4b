// The validation library's report sink: the errors, warnings and notes of the
// current check, in the order they arrive, each attached to the container or
// tag it concerns or to nothing. Exact repeats are dropped. One handler per
// process, created first at start-up and destroyed last at shut-down.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>

#include "engine/pstring.h"

namespace VeskLib {

class Container;
class Tag;

struct MessageRecord {
    enum Severity : int32_t { kNote = 0, kWarning = 2, kError = 3 };

    Container* container = nullptr;  // compared by identity only, never followed
    Tag* tag = nullptr;
    Qub::PString text;  // without the severity prefix
    int32_t severity = kNote;
};

class ErrorHandler {
public:
    using MessageList = std::list<MessageRecord>;

    // Creates the handler (verbose off, no messages); true.
    static bool CreateInstance();
    // Frees the handler and its records; nothing when there is none.
    static void DestroyInstance();
    // The handler; a broken invariant (fatal) when none was created.
    static ErrorHandler& Instance();
    static bool Exists();

    virtual ~ErrorHandler();
    virtual void ClearMessages();

    // Each records the text with its severity and owner and returns true, or
    // returns false and records nothing when it repeats an earlier record:
    // the same owner and text for the owned forms, the same text (any
    // owner) for the plain ones. Severity plays no part in the test.
    virtual bool ContainerError(const Qub::PString& text, Container* container);
    virtual bool TagError(const Qub::PString& text, Tag* tag);
    virtual bool Error(const Qub::PString& text);
    virtual bool ContainerWarning(const Qub::PString& text, Container* container);
    virtual bool TagWarning(const Qub::PString& text, Tag* tag);
    virtual bool Warning(const Qub::PString& text);
    virtual bool ContainerNote(const Qub::PString& text, Container* container);
    virtual bool TagNote(const Qub::PString& text, Tag* tag);
    virtual bool Note(const Qub::PString& text);
    // Progress texts of the checked tree; they go nowhere.
    virtual bool Trace(const Qub::PString& text, const void* owner);
    virtual bool TraceDefinition(const Qub::PString& text, const void* owner);

    // True when no record holds the text.
    virtual bool IsNewText(const Qub::PString& text) const;
    // The handler's records become a copy of the list, in its order (nothing
    // happens for the handler's own list); later repeat tests and removals
    // see them as if reported. No repeat test runs on the copy itself.
    virtual const MessageList& AssignMessages(const MessageList& list);
    // With the flag set every recorded message is echoed to standard output
    // behind its severity prefix (string-table entries 125, 126, 127).
    virtual void SetVerbose(bool verbose);
    // Removes the first record of the tag (or container), if any.
    virtual void RemoveTagMessage(const Tag* tag);
    virtual void RemoveContainerMessage(const Container* container);
    // The records in the order they were made.
    virtual const MessageList& GetMessages() const;

private:
    ErrorHandler() = default;

    using Owner = const void*;
    struct OwnedText {
        Owner owner;
        const void* text;
        bool operator==(const OwnedText& o) const { return owner == o.owner && text == o.text; }
    };
    struct OwnedTextHash {
        size_t operator()(const OwnedText& k) const noexcept;
    };
    // Where the records of one owner lie, first first.
    using Positions = std::list<MessageList::iterator>;

    bool Report(const Qub::PString& text, int32_t severity, Container* container, Tag* tag);
    void Append(const MessageRecord& record);
    void Forget(MessageList::iterator record);
    void RemoveFirstOf(std::unordered_map<Owner, Positions>& byOwner, Owner owner);

    bool verbose_ = false;
    MessageList messages_;
    // Counts that make every repeat test and removal independent of the
    // number of records: per text, per (container, text), per (tag, text),
    // and each owner's records in order.
    std::unordered_map<const void*, int32_t> textCounts_;
    std::unordered_map<OwnedText, int32_t, OwnedTextHash> containerTexts_;
    std::unordered_map<OwnedText, int32_t, OwnedTextHash> tagTexts_;
    std::unordered_map<Owner, Positions> containerRecords_;
    std::unordered_map<Owner, Positions> tagRecords_;
};

}  // namespace VeskLib
