/*
 * Puts a scrambling layer between a caller and an inner stream, with position_ as the one piece of
 * state that every transfer relies on. Raw reads and writes give that offset to ScrambleIndexBytes
 * and then advance it by the count the inner stream really moved, so a short transfer keeps both
 * in step. Attach or AttachWithSeed comes first; without an inner stream, raw transfers move
 * nothing. Seeking and clearing take the offset afresh from the inner stream.
 */
#include "assetdb/obfuscated_stream.h"

#include "assetdb/index_scramble.h"
#include "engine/rand.h"

namespace {

// Reads and writes reach the inner stream, and the scrambling, in large pieces.
constexpr uint32_t kBlockSize = 64 * 1024;

uint32_t DrawSeed() {
    // NextInt draws 31 bits at most; two draws give all 32.
    return static_cast<uint32_t>(Qub::Rand::NextInt(0, 0xFFFF)) << 16 |
           static_cast<uint32_t>(Qub::Rand::NextInt(0, 0xFFFF));
}

}  // namespace

TStreamObfuscated::TStreamObfuscated() { UseBuffer(kBlockSize); }

// Detaching has to happen here, because once the base destructor runs, virtual calls no longer
// reach this class's WriteRaw.
TStreamObfuscated::~TStreamObfuscated() { Detach(); }

void TStreamObfuscated::Detach() {
    // Pending bytes go out while inner_, mode_ and seed_ are still set: WriteRaw needs all three,
    // and returns 0 once inner_ is null.
    FlushWrites();
    DropReadAhead();
    inner_ = nullptr;
    mode_ = kModePlain;
    writing_ = false;
    seed_ = 0;
    position_ = 0;
}

void TStreamObfuscated::Begin(bool writing, TStream* inner, int mode) {
    inner_ = inner;
    writing_ = writing;
    mode_ = mode;
    ClearError();
}

void TStreamObfuscated::Attach(bool writing, TStream* inner, int mode) {
    Detach();
    if (!inner) return;
    Begin(writing, inner, mode);
    if (mode == kModeScrambled) {
        if (writing) {
            seed_ = DrawSeed();
            inner_->WriteUInt32(seed_);
        } else if (!inner_->ReadUInt32(seed_)) {
            SetError(kErrorIO);
        }
    }
    // Taken after the seed has passed, so attaching at offset 4 in mode 1 gives a first position
    // of 8.
    position_ = static_cast<uint64_t>(inner_->Tell());
}

void TStreamObfuscated::AttachWithSeed(TStream* inner, uint32_t seed) {
    Detach();
    if (!inner) return;
    Begin(true, inner, kModeScrambled);
    seed_ = seed;
    inner_->WriteUInt32(seed_);
    position_ = static_cast<uint64_t>(inner_->Tell());
}

void TStreamObfuscated::ClearRaw() {
    if (!inner_) return;
    inner_->Clear();
    position_ = static_cast<uint64_t>(inner_->Tell());
}

size_t TStreamObfuscated::WriteRaw(const void* data, size_t n) {
    if (!inner_) return 0;
    if (!writing_) {
        SetError(kErrorWrapper);
        return 0;
    }
    size_t written = 0;
    if (mode_ == kModePlain) {
        written = inner_->Write(data, n);
    } else if (mode_ == kModeScrambled) {
        // The caller's data is const, so the scrambled copy is built in scratch_.
        scratch_.resize(n);
        ScrambleIndexBytes(seed_, position_, static_cast<const unsigned char*>(data), scratch_.data(), n);
        inner_->DropReadAhead();
        written = inner_->Write(scratch_.data(), n);
    }
    position_ += written;
    return written;
}

size_t TStreamObfuscated::ReadRaw(void* destination, size_t n) {
    if (!inner_) return 0;
    if (writing_) {
        SetError(kErrorWrapper);
        return 0;
    }
    size_t got = 0;
    if (mode_ == kModePlain) {
        got = inner_->Read(destination, n);
    } else if (mode_ == kModeScrambled) {
        got = inner_->Read(destination, n);
        // Works in place on the bytes received only; the same call that scrambled them restores
        // them, given the same seed and position.
        ScrambleIndexBytes(seed_, position_, static_cast<unsigned char*>(destination), got);
    }
    position_ += got;
    return got;
}

bool TStreamObfuscated::SeekRaw(int64_t offset, SeekFrom from) {
    if (!inner_ || (mode_ != kModePlain && mode_ != kModeScrambled)) return false;
    const bool moved = inner_->Seek(from, offset);
    // Asked for even when the seek fails, so position_ matches wherever the inner stream now
    // stands.
    position_ = static_cast<uint64_t>(inner_->Tell());
    return moved;
}
