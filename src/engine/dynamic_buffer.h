// A growable block of bytes with a read/write position, the device under
// memory streams. Writing past the data extends it (a gap reads as zeros);
// reading stops at the end of the data. Growth is geometric, so filling a
// buffer of any size costs linear time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Qub {

class DynamicBuffer {
public:
    // size: bytes reserved at once; step: the smallest growth.
    explicit DynamicBuffer(size_t size = 0, size_t step = 512);

    // Copies n bytes in at the position and moves past them; gives n.
    size_t Write(const void* data, size_t n);
    // Copies up to n bytes out from the position and moves past them; gives the count.
    size_t Read(void* destination, size_t n);

    // Any position; one past the data is allowed and reads nothing.
    void SetPosition(size_t position) { position_ = position; }
    size_t Position() const { return position_; }

    size_t Length() const { return data_.size(); }
    // Cuts or zero-extends the data; the position is left where it is.
    void SetLength(size_t length) { data_.resize(length); }
    // No data, position 0; the memory is kept for reuse.
    void Clear() {
        data_.clear();
        position_ = 0;
    }

    const uint8_t* Data() const { return data_.data(); }
    uint8_t* Data() { return data_.data(); }
    std::string_view View() const { return std::string_view(reinterpret_cast<const char*>(data_.data()), data_.size()); }

private:
    void Reserve(size_t needed);

    std::vector<uint8_t> data_;
    size_t position_ = 0;
    size_t step_;
};

}  // namespace Qub
