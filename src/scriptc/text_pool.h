// TextPool: zero-terminated copies of texts that live until the pool is
// reset. Small texts come from a frame arena; a text longer than a frame
// gets a block of its own, so any length can be kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/frame_memory.h"

namespace GSCompiler {

class TextPool {
public:
    explicit TextPool(uint32_t frameSize = Utils::FrameMemory::kDefaultFrameSize) : frames_(frameSize) {}
    TextPool(const TextPool&) = delete;
    TextPool& operator=(const TextPool&) = delete;

    // A copy of text with a terminating zero; never null.
    const char* Copy(std::string_view text);
    // Frees every copy and prepares frames of frameSize bytes.
    void Reset(uint32_t frameSize);

private:
    Utils::FrameMemory frames_;
    std::vector<std::unique_ptr<char[]>> large_;
};

}  // namespace GSCompiler
