#include "base/event_gate.h"

bool EventGate::TakeIfFree() {
    Qub::SingleLock hold(section_);
    if (held_ != 0) return false;
    held_ = 1;
    event_.Reset();
    return true;
}

void EventGate::Acquire() {
    if (TakeIfFree()) return;
    {
        Qub::SingleLock hold(section_);
        ++waiters_;
    }
    // The event is reset under the section by the taker and set by Release, so
    // a release between the test and the wait leaves the event set.
    do {
        event_.Wait(-1);
    } while (!TakeIfFree());
    Qub::SingleLock hold(section_);
    --waiters_;
}

bool EventGate::TryAcquire() { return TakeIfFree(); }

void EventGate::Release() {
    Qub::SingleLock hold(section_);
    // A release of a free gate leaves it free; counting below zero would bar it for good.
    if (held_ > 0) --held_;
    event_.Set();
}

bool EventGate::IsHeld() const {
    Qub::SingleLock hold(section_);
    return held_ != 0;
}

int32_t EventGate::WaiterCount() const {
    Qub::SingleLock hold(section_);
    return waiters_;
}
