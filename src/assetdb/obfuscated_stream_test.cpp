/*
 * Drives the stream over a memory-backed TBuffer, checking the stored bytes as well as what a
 * reader gets back. A writer is detached before memory is inspected, since that hands over its
 * pending bytes; a reader is attached only after the buffer is rewound, so that it meets the seed
 * first. A fixed seed is used where exact bytes are compared, and drawn seeds elsewhere.
 */
#include "assetdb/obfuscated_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "assetdb/index_scramble.h"
#include "base/memory_stream.h"

namespace {

std::string Bytes(const Qub::DynamicBuffer& b) { return std::string(b.View()); }

TEST(TStreamObfuscated, ScrambledBytesSitAtTheirFileOffsets) {
    Qub::DynamicBuffer memory;
    TBuffer file(memory);
    file.WriteUInt32(0xAABBCCDD);  // a header in the clear
    TStreamObfuscated body;
    body.AttachWithSeed(&file, 0x12345678);
    // Four header bytes plus the four-byte seed.
    EXPECT_EQ(body.Tell(), 8);
    const std::string text = "sixteen bytes...and some more";
    // Pieces of 5 and 24 bytes must store the same result as the single 29-byte scramble from
    // position 8 computed below.
    body.Write(text.data(), 5);
    body.Write(text.data() + 5, text.size() - 5);
    body.Detach();

    std::string stored = Bytes(memory);
    ASSERT_EQ(stored.size(), 8 + text.size());
    EXPECT_EQ(stored.substr(0, 4), std::string("\xDD\xCC\xBB\xAA", 4));
    // The seed itself is stored unscrambled, low byte first, because a reader needs it before it
    // can restore anything.
    EXPECT_EQ(stored.substr(4, 4), std::string("\x78\x56\x34\x12", 4));
    std::string expected = text;
    ScrambleIndexBytes(0x12345678, 8, reinterpret_cast<unsigned char*>(expected.data()), expected.size());
    EXPECT_EQ(stored.substr(8), expected);
}

TEST(TStreamObfuscated, PatchAfterSeekBackAndReadInOtherPieces) {
    Qub::DynamicBuffer memory;
    TBuffer file(memory);
    TStreamObfuscated writer;
    writer.Attach(true, &file, TStreamObfuscated::kModeScrambled);
    std::string payload(10000, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(i * 31);
    const int64_t at = writer.WriteSizePlaceholder();
    writer.Write(payload.data(), payload.size());
    // The length is written over its placeholder at offset 4, so it must be scrambled for that
    // offset and not for the end of the payload; the write of 77 then has to land after the
    // payload again.
    writer.PatchInt32(at, 10000);
    writer.WriteUInt32(77);
    EXPECT_EQ(writer.Error(), 0);
    writer.Detach();
    // Seed, length, payload and tail: 4 + 4 + 10000 + 4 = 10012 bytes, so patching added none.
    ASSERT_EQ(memory.Length(), 4 + 4 + payload.size() + 4);

    file.Seek(SeekFrom::kStart, 0);
    TStreamObfuscated reader;
    reader.Attach(false, &file, TStreamObfuscated::kModeScrambled);
    uint32_t length = 0, tail = 0;
    ASSERT_TRUE(reader.ReadUInt32(length));
    EXPECT_EQ(length, 10000u);
    std::string back(payload.size(), '\0');
    size_t done = 0;
    // The steps add up to 10000 and match none of the writer's pieces.
    for (size_t step : {1u, 7u, 4090u, 5000u, 902u}) {
        ASSERT_EQ(reader.Read(back.data() + done, step), step);
        done += step;
    }
    EXPECT_EQ(back, payload);
    ASSERT_TRUE(reader.ReadUInt32(tail));
    EXPECT_EQ(tail, 77u);
    EXPECT_TRUE(reader.IsEOF());
}

TEST(TStreamObfuscated, PlainModePassesBytesAndDirectionIsEnforced) {
    Qub::DynamicBuffer memory;
    TBuffer file(memory);
    TStreamObfuscated writer;
    writer.Attach(true, &file, TStreamObfuscated::kModePlain);
    writer.Write("abc", 3);
    uint8_t byte = 0;
    // ReadRaw refuses a stream attached for writing, and the bytes already written must still
    // arrive on Detach.
    EXPECT_FALSE(writer.ReadUInt8(byte));
    EXPECT_EQ(writer.Error(), TStream::kErrorWrapper);
    writer.Detach();
    EXPECT_EQ(Bytes(memory), "abc");

    file.Seek(SeekFrom::kStart, 0);
    TStreamObfuscated reader;
    reader.Attach(false, &file, TStreamObfuscated::kModePlain);
    reader.Write("x", 1);
    EXPECT_EQ(reader.Error(), TStream::kErrorWrapper);
    EXPECT_EQ(Bytes(memory), "abc");
}

TEST(TStreamObfuscated, SeedsDifferBetweenWrites) {
    Qub::DynamicBuffer a, b;
    TBuffer fa(a), fb(b);
    TStreamObfuscated wa, wb;
    wa.Attach(true, &fa, TStreamObfuscated::kModeScrambled);
    wb.Attach(true, &fb, TStreamObfuscated::kModeScrambled);
    // Attach alone draws the seed, so no payload is needed.
    EXPECT_NE(wa.Seed(), wb.Seed());
}

}  // namespace
