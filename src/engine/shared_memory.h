// Memory that the processes of one user on this machine share under a name
// text. It lives while any process has it attached; memory left behind by
// processes that all ended is found unused by the next one and zeroed.
#pragma once

#include <cstddef>
#include <string>

#include "engine/named_object.h"

namespace Qub {

class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory() { ProcessDetach(); }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Maps size bytes of the memory of that name, zeroed when no other process
    // had it attached (existedBefore then false). False on failure.
    bool ProcessAttach(const std::string& name, size_t size, bool* existedBefore = nullptr);
    // Unmaps; the memory is freed when this was its last attachment.
    void ProcessDetach();
    // The mapped bytes, or null when not attached.
    void* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    NamedObject object_;
    void* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace Qub
