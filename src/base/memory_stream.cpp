/*
 * Turns an offset from the start, the current position or the end into an absolute position; with
 * length 10, -3 from the end gives 7.
 */
#include "base/memory_stream.h"

bool TBuffer::SeekRaw(int64_t offset, SeekFrom from) {
    int64_t base = 0;
    if (from == SeekFrom::kCurrent) base = static_cast<int64_t>(buffer_.Position());
    if (from == SeekFrom::kEnd) base = static_cast<int64_t>(buffer_.Length());
    int64_t target = base + offset;
    if (target < 0) return false;
    buffer_.SetPosition(static_cast<size_t>(target));
    return true;
}
