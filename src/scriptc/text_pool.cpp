/*
 * Copies text into arena frames or, when Alloc returns null, into a separately owned block.
 */
#include "scriptc/text_pool.h"

#include <cstring>

namespace GSCompiler {

const char* TextPool::Copy(std::string_view text) {
    // The extra byte holds the terminator, so empty text still needs one byte.
    char* copy = static_cast<char*>(frames_.Alloc(text.size() + 1, 1));
    if (!copy) {
        large_.push_back(std::make_unique<char[]>(text.size() + 1));
        copy = large_.back().get();
    }
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

void TextPool::Reset(uint32_t frameSize) {
    frames_.Init(frameSize);
    large_.clear();
}

}  // namespace GSCompiler
