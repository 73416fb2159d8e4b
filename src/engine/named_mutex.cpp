/*
 * Joins two locks into one: threadLock_ keeps out other threads using this handle, and the user
 * byte keeps out other handles. depth_ counts the holds, so the byte is taken at the first and
 * freed at the last.
 */
#include "engine/named_mutex.h"

namespace Qub {

bool NamedMutex::Create(const std::string& name, bool initialOwner, bool* existedBefore) {
    Close();
    return object_.Open("mutex", name, 0, existedBefore, [&](bool existed) {
        // Runs while Open still holds the guard byte, so no other opener gets in before the lock
        // is taken.
        if (initialOwner && !existed) Lock();
    });
}

bool NamedMutex::Close() {
    if (!object_.IsOpen()) return false;
    // A thread that closes the mutex while holding it gives up every hold.
    threadLock_.lock();
    int held = depth_;
    if (held > 0) object_.UnlockUserByte();
    depth_ = 0;
    for (int i = 0; i < held; ++i) threadLock_.unlock();
    threadLock_.unlock();
    object_.Close();
    return true;
}

void NamedMutex::Lock() {
    threadLock_.lock();
    if (depth_++ == 0) object_.LockUserByte(true);
}

void NamedMutex::Unlock() {
    // depth_ is guarded by threadLock_, so the count and the byte are settled before that lock is
    // let go.
    if (--depth_ == 0) object_.UnlockUserByte();
    threadLock_.unlock();
}

}  // namespace Qub
