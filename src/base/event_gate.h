// A non-recursive gate: one thread takes it, any thread may release it.
// A thread that takes a gate it already holds waits for someone to release it.
#pragma once

#include <cstdint>

#include "engine/thread.h"

class EventGate {
public:
    EventGate() = default;
    EventGate(const EventGate&) = delete;
    EventGate& operator=(const EventGate&) = delete;

    // Waits without limit until the gate is taken.
    void Acquire();
    // Takes the gate only when it is free.
    bool TryAcquire();
    void Release();
    bool IsHeld() const;
    // Threads waiting in Acquire at this moment.
    int32_t WaiterCount() const;

private:
    bool TakeIfFree();

    int32_t held_ = 0;
    int32_t waiters_ = 0;
    mutable Qub::CriticalSection section_;
    Qub::WEvent event_{true, true};
};
