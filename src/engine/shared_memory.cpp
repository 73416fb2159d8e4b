/*
 * Attaches by opening a named object and mapping its data part, and undoes both steps on detach.
 */
#include "engine/shared_memory.h"

#include <sys/mman.h>

namespace Qub {

bool SharedMemory::ProcessAttach(const std::string& name, size_t size, bool* existedBefore) {
    // Drops an earlier attachment first, so a failed attach leaves the object detached.
    ProcessDetach();
    if (size == 0 || !object_.Open("memory", name, size, existedBefore)) return false;
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, object_.Descriptor(),
                        static_cast<off_t>(object_.DataOffset()));
    if (data == MAP_FAILED) {
        object_.Close();
        return false;
    }
    data_ = data;
    size_ = size;
    return true;
}

// May be called repeatedly, as data_ is cleared after unmapping.
void SharedMemory::ProcessDetach() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    object_.Close();
}

}  // namespace Qub
