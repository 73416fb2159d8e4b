/*
 * Hands out memory from a chain of equal frames by moving a used count forward. Alloc works in the
 * current frame and appends a new one when the request does not fit; FreeFrames walks the chain
 * from first_, after which Alloc returns null until Init runs again.
 */
#include "base/frame_memory.h"

#include <cstring>
#include <new>

namespace Utils {

void FrameMemory::Init(uint32_t frameSize) {
    FreeFrames();
    frameSize_ = frameSize;
    first_ = current_ = NewFrame();
}

FrameMemory::Frame* FrameMemory::NewFrame() {
    void* memory = ::operator new(sizeof(Frame) + frameSize_);
    auto* frame = static_cast<Frame*>(memory);
    frame->data = static_cast<uint8_t*>(memory) + sizeof(Frame);
    frame->used = 0;
    frame->next = nullptr;
    return frame;
}

void* FrameMemory::Alloc(size_t size, size_t alignment) {
    if (!current_) return nullptr;
    if (alignment == 0) alignment = 1;
    // Subtracting keeps a huge size from wrapping. With 2,048-byte frames, size 2,045 at alignment
    // 4 leaves 3 and just passes.
    if (size > frameSize_ || alignment - 1 > frameSize_ - size) return nullptr;
    size_t need = size + alignment - 1;
    if (need > frameSize_ - current_->used) {
        if (!current_->next) current_->next = NewFrame();
        current_ = current_->next;
    }
    uintptr_t free = reinterpret_cast<uintptr_t>(current_->data + current_->used);
    // Rounds up: 0x1005 at alignment 8 gives 0x100C, masked to 0x1008. The padding is already in
    // need.
    uintptr_t aligned = (free + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
    current_->used += need;
    total_ += need;
    ++allocations_;
    return reinterpret_cast<void*>(aligned);
}

char* FrameMemory::StrDup(const char* text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(Alloc(n, 1));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

void FrameMemory::FreeFrames() {
    while (Frame* frame = first_) {
        first_ = frame->next;
        ::operator delete(frame);
    }
    current_ = nullptr;
    total_ = 0;
    allocations_ = 0;
    frameSize_ = 0;
}

}  // namespace Utils
