// Utils::FrameMemory: an arena that serves many small allocations from
// frames of a fixed size (2,048 bytes unless the owner says otherwise) with a
// pointer increment, and frees them all at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Utils {

class FrameMemory {
public:
    static constexpr uint32_t kDefaultFrameSize = 2048;

    explicit FrameMemory(uint32_t frameSize = kDefaultFrameSize) { Init(frameSize); }
    ~FrameMemory() { FreeFrames(); }
    FrameMemory(const FrameMemory&) = delete;
    FrameMemory& operator=(const FrameMemory&) = delete;

    // Frees every frame, then prepares the arena with that frame size and an empty first frame.
    void Init(uint32_t frameSize);
    // size bytes at a multiple of alignment (a power of two), or null when
    // size + alignment - 1 exceeds the frame size or the arena was freed.
    void* Alloc(size_t size, size_t alignment = 1);
    // A copy of the text and its NUL in the arena; null for a null text or
    // one that does not fit a frame.
    char* StrDup(const char* text);
    // Frees every frame; counters and frame size 0, so nothing more is handed out.
    void FreeFrames();

    uint64_t TotalBytes() const { return total_; }
    uint32_t AllocationCount() const { return allocations_; }
    uint32_t FrameSize() const { return frameSize_; }

private:
    struct Frame {
        uint8_t* data;
        size_t used;
        Frame* next;
    };
    Frame* NewFrame();

    Frame* first_ = nullptr;
    Frame* current_ = nullptr;
    uint64_t total_ = 0;
    uint32_t allocations_ = 0;
    uint32_t frameSize_ = 0;
};

}  // namespace Utils
