#include "assetdb/index_scramble.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The worked example of docs/formats.md: it pins the stored form.
TEST(IndexScramble, WorkedExample) {
    std::vector<unsigned char> body = {0x01, 0, 0, 0, 0x0A, 0, 0, 0, 0x05, 0, 0, 0};
    ScrambleIndexBytes(0x12345678, 16, body.data(), body.size());
    const std::vector<unsigned char> stored = {0x7A, 0xB5, 0x00, 0x41, 0x06, 0x4E,
                                               0x4F, 0x63, 0xEC, 0xF3, 0x45, 0xCF};
    EXPECT_EQ(body, stored);
}

TEST(IndexScramble, SplitCallsGiveTheSameBytes) {
    std::vector<unsigned char> whole(100), split(100);
    for (size_t i = 0; i < whole.size(); ++i) whole[i] = split[i] = static_cast<unsigned char>(i * 7);
    ScrambleIndexBytes(99, 13, whole.data(), whole.size());
    size_t done = 0;
    for (size_t step : {1u, 3u, 8u, 17u, 71u}) {
        ScrambleIndexBytes(99, 13 + done, split.data() + done, step);
        done += step;
    }
    EXPECT_EQ(whole, split);
}

// Long runs take the wide path where the processor has one; byte by byte,
// every byte takes the narrow one. Both give the same bytes, at any offset,
// into another buffer or in place.
TEST(IndexScramble, LongRunsMatchByteByByte) {
    std::vector<unsigned char> plain(4099);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 13 + 5);
    for (uint64_t position : {16u, 21u, 64u, 100003u}) {
        std::vector<unsigned char> one = plain, copied(plain.size()), bytes = plain;
        ScrambleIndexBytes(0xCAFEF00D, position, one.data(), one.size());
        ScrambleIndexBytes(0xCAFEF00D, position, plain.data(), copied.data(), plain.size());
        for (size_t i = 0; i < bytes.size(); ++i) ScrambleIndexBytes(0xCAFEF00D, position + i, &bytes[i], 1);
        EXPECT_EQ(one, bytes) << position;
        EXPECT_EQ(copied, bytes) << position;
    }
}

TEST(IndexScramble, TwiceRestoresAndSeedAndOffsetMatter) {
    std::vector<unsigned char> plain(64, 0x20);
    std::vector<unsigned char> a = plain, b = plain, c = plain;
    ScrambleIndexBytes(1, 16, a.data(), a.size());
    ScrambleIndexBytes(2, 16, b.data(), b.size());
    ScrambleIndexBytes(1, 24, c.data(), c.size());
    EXPECT_NE(a, plain);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    // Equal plain bytes at different offsets scramble differently.
    EXPECT_NE(std::vector<unsigned char>(a.begin(), a.begin() + 8), std::vector<unsigned char>(a.begin() + 8, a.begin() + 16));
    ScrambleIndexBytes(1, 16, a.data(), a.size());
    EXPECT_EQ(a, plain);
}

}  // namespace
