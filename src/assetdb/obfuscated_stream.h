// A stream over another stream that scrambles the bytes passing through it
// (mode 1) or passes them unchanged (mode 0); the index file's body goes
// through one. Positions are those of the inner stream, so a byte scrambles
// the same way whatever the sizes of the reads and writes that carry it.
#pragma once

#include <cstdint>
#include <vector>

#include "base/stream.h"

class TStreamObfuscated : public TStream {
public:
    enum Mode : int { kModePlain = 0, kModeScrambled = 1 };

    TStreamObfuscated();
    ~TStreamObfuscated() override;

    // Detaches first; a null inner stream leaves it detached. In mode 1 a
    // writer draws a seed and writes it to the inner stream as a plain u32,
    // a reader reads it from there. The position starts at the inner
    // stream's position after that. Modes other than 0 and 1 pass nothing.
    void Attach(bool writing, TStream* inner, int mode);
    // As Attach for writing in mode 1, with the seed given (reproducible files).
    void AttachWithSeed(TStream* inner, uint32_t seed);
    // Hands pending bytes to the inner stream and lets it go.
    void Detach();
    uint32_t Seed() const { return seed_; }

    bool IsOpen() const override { return inner_ && inner_->IsOpen(); }

protected:
    void ClearRaw() override;
    int64_t TellRaw() const override { return static_cast<int64_t>(position_); }
    size_t WriteRaw(const void* data, size_t n) override;
    size_t ReadRaw(void* destination, size_t n) override;
    bool SeekRaw(int64_t offset, SeekFrom from) override;
    bool IsEOFRaw() override { return !inner_ || inner_->IsEOF(); }
    bool FlushRaw() override { return !inner_ || inner_->Flush(); }
    int64_t SizeRaw() override { return inner_ ? inner_->Size() : 0; }

private:
    void Begin(bool writing, TStream* inner, int mode);

    TStream* inner_ = nullptr;
    int mode_ = kModePlain;
    bool writing_ = false;
    uint32_t seed_ = 0;
    uint64_t position_ = 0;  // the inner stream's position of the next byte to pass
    std::vector<unsigned char> scratch_;
};
