/*
 * Joins recipients by paired nodes and passes messages along them. Connect gives each side its own
 * node in a doubly linked list, and SendToLinks walks that list and calls Receive on the far ends.
 * When a recipient is destroyed, DropLinks frees its nodes, clears the matching node at each far
 * end still there and sends it "pipe-closed" with the link's value.
 */
#include "base/message_channel.h"

namespace {
// The message names are made at start so that every sender shares them.
const Qub::PString kListUpdated("list-updated");
const Qub::PString kPipeClosed("pipe-closed");
}  // namespace

const Qub::PString& NuMessageRecipient::ListUpdated() { return kListUpdated; }
const Qub::PString& NuMessageRecipient::PipeClosed() { return kPipeClosed; }

NuMessageRecipient::~NuMessageRecipient() { DropLinks(); }

int NuMessageRecipient::Receive(NuMessageData& message) {
    // GetHandler must not return this object, or the default Receive would call itself without
    // end.
    NuMessageRecipient* handler = GetHandler();
    return handler ? handler->Receive(message) : 1;
}

void NuMessageRecipient::Connect(NuMessageRecipient& a, NuMessageRecipient& b, void* value) {
    auto* ab = new NuMessageLink;
    ab->self = &a;
    ab->other = &b;
    ab->value = value;
    a.Append(ab);
    auto* ba = new NuMessageLink;
    ba->self = &b;
    ba->other = &a;
    ba->value = value;
    b.Append(ba);
}

void NuMessageRecipient::Append(NuMessageLink* link) {
    link->owner = this;
    link->prev = last_;
    link->next = nullptr;
    if (last_)
        last_->next = link;
    else
        first_ = link;
    last_ = link;
    ++linkCount_;
}

void NuMessageRecipient::Unlink(NuMessageLink* link) {
    if (link->prev)
        link->prev->next = link->next;
    else
        first_ = link->next;
    if (link->next)
        link->next->prev = link->prev;
    else
        last_ = link->prev;
    link->prev = link->next = nullptr;
    link->owner = nullptr;
    --linkCount_;
}

void NuMessageRecipient::SendToLinks(NuMessageData& message) {
    for (NuMessageLink* link = first_; link;) {
        NuMessageLink* next = link->next;
        if (link->other) link->other->Receive(message);
        link = next;
    }
}

void NuMessageRecipient::DropLinks() {
    // Starts from first_ again each time, since the far end's Receive may change this list.
    while (first_) {
        NuMessageLink* link = first_;
        NuMessageRecipient* other = link->other;
        void* value = link->value;
        link->other = nullptr;
        Unlink(link);
        delete link;
        if (other) {
            // The far end's node pointing back here is now dangling: drop it too.
            for (NuMessageLink* back = other->first_; back; back = back->next) {
                if (back->other == this) {
                    // The far node stays in its list with no far end: SendToLinks passes over it,
                    // and its owner's DropLinks frees it without a message.
                    back->other = nullptr;
                    break;
                }
            }
            NuMessageData closed(kPipeClosed, value);
            other->Receive(closed);
        }
    }
}
