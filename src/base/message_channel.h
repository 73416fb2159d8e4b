// A small message channel: recipients joined by links send each other
// named messages. A recipient that goes away tells the far end of each of
// its links ("pipe-closed").
#pragma once

#include "engine/pstring.h"

struct NuMessageData {
    NuMessageData(Qub::PString n, void* p) : name(std::move(n)), payload(p) {}
    virtual ~NuMessageData() = default;
    Qub::PString name;
    void* payload;
};

class NuMessageRecipient;

struct NuMessageLink {
    NuMessageLink* prev = nullptr;
    NuMessageLink* next = nullptr;
    NuMessageRecipient* owner = nullptr;  // the list this node is in
    NuMessageRecipient* self = nullptr;
    NuMessageRecipient* other = nullptr;
    void* value = nullptr;
};

class NuMessageRecipient {
public:
    NuMessageRecipient() = default;
    NuMessageRecipient(const NuMessageRecipient&) = delete;
    NuMessageRecipient& operator=(const NuMessageRecipient&) = delete;
    virtual ~NuMessageRecipient();

    // The object that handles messages for this recipient; none by default.
    virtual NuMessageRecipient* GetHandler() { return nullptr; }
    // Passes the message to the handler; 1 without one.
    virtual int Receive(NuMessageData& message);

    // Joins two recipients: each gets a node naming the other. Freed by either side's destructor.
    static void Connect(NuMessageRecipient& a, NuMessageRecipient& b, void* value = nullptr);
    int LinkCount() const { return linkCount_; }

    static const Qub::PString& ListUpdated();
    static const Qub::PString& PipeClosed();

protected:
    // Sends to the far end of every link; the next link is taken before each
    // call, so a receiver may drop its own link.
    void SendToLinks(NuMessageData& message);
    // Drops every link, telling each far end "pipe-closed".
    void DropLinks();

private:
    void Append(NuMessageLink* link);
    void Unlink(NuMessageLink* link);

    NuMessageLink* first_ = nullptr;
    NuMessageLink* last_ = nullptr;
    int linkCount_ = 0;
};
