// A mutex that the processes of one user on this machine share under a name
// text, as the system's named mutexes: recursive for the thread that holds it,
// freed by the kernel when the holding process dies, and gone when the last
// handle closes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "engine/named_object.h"

namespace Qub {

class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex() { Close(); }
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Opens the mutex of that name, making it when no process has it open.
    // existedBefore tells whether another handle had it open. With initialOwner
    // the calling thread holds a mutex it made, taken before anyone else can
    // open it; an existing mutex is not taken. False on failure.
    bool Create(const std::string& name, bool initialOwner, bool* existedBefore);
    // True when a handle was open.
    bool Close();
    bool IsOpen() const { return object_.IsOpen(); }

    // Waits without limit. Unlock is called by the thread that holds it, once per Lock.
    void Lock();
    void Unlock();

    // True when the process of that id has this mutex open: the liveness
    // test of the processes that share it.
    bool IsOpenIn(int32_t processId) const { return object_.IsOpenIn(processId); }

private:
    NamedObject object_;
    // Excludes the other threads of this process; the lock byte excludes other processes.
    std::recursive_mutex threadLock_;
    int depth_ = 0;
};

}  // namespace Qub
