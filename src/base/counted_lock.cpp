/*
 * The count changes only while the section is held, which keeps it exact.
 */
#include "base/counted_lock.h"

void CountedLock::Lock() {
    section_.Lock(-1);
    ++holdCount_;
}

void CountedLock::Unlock() {
    --holdCount_;
    section_.Unlock();
}
