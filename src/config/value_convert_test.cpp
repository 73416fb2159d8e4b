/*
 * Checks the conversion of value bytes between int, float, text, KUID and raw through ZRCConvert,
 * and the number readers and FloatToText beneath it. Small helpers wrap plain values as raw data
 * and read results back, so a test states its input and expected output in ordinary types. Fixed
 * tables cover the edge cases; seeded random loops then sweep floats in both directions, from
 * float to text and back, and from text against strtof. The tests share no state and can run in
 * any order.
 */
#include "config/value_convert.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/kuid.h"

namespace {

RefMP<ZRCRawDataCore> Bytes(const void* data, size_t size) { return ZRCRawDataCore::CreateCopy(size, data); }
// The size counts the terminating NUL, so text inputs reach the converters with it: "3.75" is
// passed as five bytes.
RefMP<ZRCRawDataCore> Text(const std::string& text) { return ZRCRawDataCore::CreateCopy(text.size() + 1, text.c_str()); }

std::string AsText(const RefMP<ZRCRawDataCore>& raw) {
    return raw ? std::string(reinterpret_cast<const char*>(raw->Data()), raw->Size()) : std::string("<none>");
}

// raw must not be null and must hold at least four bytes. The copy avoids reading an int through a
// pointer that may not be aligned for it.
int32_t AsInt(const RefMP<ZRCRawDataCore>& raw) {
    int32_t v = 0;
    std::memcpy(&v, raw->Data(), 4);
    return v;
}

float AsFloat(const RefMP<ZRCRawDataCore>& raw) {
    float v = 0;
    std::memcpy(&v, raw->Data(), 4);
    return v;
}

TEST(ValueConvertTest, IntsJoinAsTextWithoutNulAndDoNotReadBack) {
    int32_t values[] = {1, 2, 3};
    // The temporary from Bytes lives until the end of the full expression, so the raw pointer from
    // Get() stays valid throughout the call.
    RefMP<ZRCRawDataCore> text = ZRCConvert(kZRCInt, Bytes(values, sizeof values).Get(), kZRCText);
    EXPECT_EQ(AsText(text), "1,2,3");
    // The commas make the joined text fail the numeric test, so even the first number is not read
    // back.
    EXPECT_FALSE(ZRCConvert(kZRCText, text.Get(), kZRCInt));
}

TEST(ValueConvertTest, NumbersConvertThroughText) {
    float half = 0.5f;
    // Goes through text: 0.5 is written as "0.5", and an integer scan of that stops at the '.',
    // giving 0.
    RefMP<ZRCRawDataCore> asInt = ZRCConvert(kZRCFloat, Bytes(&half, 4).Get(), kZRCInt);
    ASSERT_TRUE(asInt);
    EXPECT_EQ(AsInt(asInt), 0);

    int32_t seven = 7;
    RefMP<ZRCRawDataCore> asFloat = ZRCConvert(kZRCInt, Bytes(&seven, 4).Get(), kZRCFloat);
    ASSERT_TRUE(asFloat);
    EXPECT_EQ(AsFloat(asFloat), 7.0f);

    EXPECT_EQ(AsInt(ZRCConvert(kZRCText, Text("3.75").Get(), kZRCInt)), 3);
    // The integer scan ends at the '.', so the exponent plays no part and the result is 1, while
    // the float scan of the same text takes it and gives 1500.
    EXPECT_EQ(AsInt(ZRCConvert(kZRCText, Text("1.5e+3").Get(), kZRCInt)), 1);
    EXPECT_EQ(AsFloat(ZRCConvert(kZRCText, Text("1.5e+3").Get(), kZRCFloat)), 1500.0f);
}

TEST(ValueConvertTest, KUIDsConvertToTheirTagAndBack) {
    PackedKUID packed = PackKUID(KUID(123, 456, 0));
    // The eight bytes of a KUID value are the packed word first, then the content word; the way
    // back below reads them in the same order.
    uint32_t words[2] = {packed.packed, packed.content};
    RefMP<ZRCRawDataCore> text = ZRCConvert(kZRCKUID, Bytes(words, 8).Get(), kZRCText);
    // Unlike joined ints, the tag ends in a NUL. A third number of 0 is left out and gives the
    // "kuid" form; the "kuid2" form below carries it.
    EXPECT_EQ(AsText(text), std::string("<kuid:123:456>") + '\0');

    RefMP<ZRCRawDataCore> kuid = ZRCConvert(kZRCText, Text("<kuid2:1:2:3>").Get(), kZRCKUID);
    ASSERT_TRUE(kuid);
    ASSERT_EQ(kuid->Size(), 8u);
    uint32_t back[2];
    std::memcpy(back, kuid->Data(), 8);
    EXPECT_EQ(UnpackKUID(back[0], back[1]), KUID(1, 2, 3));
}

TEST(ValueConvertTest, WhatDoesNotConvertGivesNothing) {
    EXPECT_FALSE(ZRCConvert(kZRCText, Text("abc").Get(), kZRCInt));
    EXPECT_FALSE(ZRCConvert(kZRCText, Text("abc").Get(), kZRCFloat));
    uint8_t raw[3] = {1, 2, 3};
    EXPECT_FALSE(ZRCConvert(kZRCRaw, Bytes(raw, 3).Get(), kZRCText));
    EXPECT_FALSE(ZRCConvert(kZRCRaw, Bytes(raw, 3).Get(), kZRCInt));
    EXPECT_FALSE(ZRCConvert(kZRCNull, nullptr, kZRCText));
    RefMP<ZRCRawDataCore> same = Bytes(raw, 3);
    // Equal types hand back the same object, hence the comparison of pointers and not of contents.
    EXPECT_EQ(ZRCConvert(kZRCRaw, same.Get(), kZRCRaw).Get(), same.Get());
    // A short value has no number to show.
    EXPECT_FALSE(ZRCConvert(kZRCInt, Bytes(raw, 3).Get(), kZRCText));
    EXPECT_FALSE(ZRCConvert(kZRCKUID, Bytes(raw, 3).Get(), kZRCText));
}

// The exponent counts only after a '.', so "1.5e+3" passes and "1e+5" does not. A lone "-" fails,
// yet "- " with its trailing blank passes.
TEST(ValueConvertTest, DecimalNumberTextTest) {
    struct Case {
        const char* text;
        bool numeric;
    } cases[] = {
        {"12", true},      {"-3.5", true},  {"1.5e+3", true}, {"1.5e-3", true}, {"7 ", true},
        {"- ", true},      {".", true},     {"5.", true},     {"", false},      {"-", false},
        {"1e+5", false},   {"1.5E+3", false}, {" 7", false},  {"+7", false},    {"0x10", false},
        {"1,2", false},    {"1.2.3", false}, {"1.5e3", false}, {"1.5e+", false}, {"1.5e+3e+1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsDecimalNumberText(c.text), c.numeric) << "'" << c.text << "'";
}

// Floats must come back as the same number through every reader of numbers:
// the text converters and the config.txt classifier (digits, '.', '-' only).
bool ReadsBackExactly(float value) {
    std::string text = FloatToText(value);
    if (!IsDecimalNumberText(text)) return false;
    if (text.find_first_not_of("-0123456789.") != std::string::npos) return false;
    // Text without a '.' may be taken for an int, so it must give the same number that way too.
    // 3e9 written as "3000000000" would keep its low 32 bits, -1294967296, and fail here.
    if (text.find('.') == std::string::npos) {
        int32_t asInt = TextToInt(text);
        if (static_cast<float>(asInt) != value) return false;
    }
    float back = TextToFloat(text);
    // The bits must match, except that a negative zero may come back as a positive one.
    return std::memcmp(&back, &value, 4) == 0 || (back == 0 && value == 0);
}

TEST(ValueConvertTest, FloatTextReadsBackAsTheSameNumber) {
    // Picks the limits: the largest, smallest normal and smallest denormal floats, 2^24, and both
    // ends of the int range, where 2147483520 is the last float below 2^31.
    const float values[] = {0.0f, 5.0f, -2.5f, 0.1f, 1e8f, 1e-5f, 3e9f, -3e9f, FLT_MAX, -FLT_MAX, FLT_MIN,
                            1.4e-45f, 16777216.0f, 2147483520.0f, -2147483648.0f, 123456.789f};
    for (float v : values) EXPECT_TRUE(ReadsBackExactly(v)) << v << " as " << FloatToText(v);
    EXPECT_EQ(FloatToText(5.0f), "5");
    EXPECT_EQ(FloatToText(1e8f), "100000000");
    EXPECT_EQ(FloatToText(1e-5f), "0.00001");

    // Random bit patterns reach all exponents alike, which random decimal values would not. The
    // fixed seed repeats the same patterns on each run.
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        uint32_t bits = random();
        float v;
        std::memcpy(&v, &bits, 4);
        // NaN has no number to read back, and infinity has its own test.
        if (std::isnan(v) || std::isinf(v)) continue;
        ASSERT_TRUE(ReadsBackExactly(v)) << v << " as " << FloatToText(v);
    }
}

TEST(ValueConvertTest, InfinityReadsBackAsInfinity) {
    EXPECT_EQ(TextToFloat(FloatToText(INFINITY)), INFINITY);
    EXPECT_EQ(TextToFloat(FloatToText(-INFINITY)), -INFINITY);
}

TEST(ValueConvertTest, TextWithoutNumberReadsAsZero) {
    EXPECT_EQ(TextToInt("-"), 0);
    EXPECT_EQ(TextToFloat("."), 0.0f);
    EXPECT_EQ(TextToFloat("   "), 0.0f);
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1.
    EXPECT_EQ(TextToInt("4294967297"), 1);  // low 32 bits
}

// Numbers read as the C library's strtof reads them, bit for bit, out of
// range ones (infinity, zero) and signs included.
TEST(ValueConvertTest, FloatsReadAsStrtofReadsThem) {
    // Covers rounding and broken exponents: 3.4028235e38 is still the largest float while
    // 3.4028236e38 rounds to infinity, 16777217 ties to 16777216, and "2.5e" reads as 2.5.
    std::vector<std::string> texts = {"+2.5", "-0", ".5", "5.", "1e50", "-1e50", "1e-50", "3.4028235e38",
                                      "3.4028236e38", "1.17549435e-38", "1.4e-45", "0.1", "123456789012345678901234567890",
                                      "16777217", "2.5e", "7e+", "1.5E+3x"};
    std::mt19937 rng(17);
    for (int i = 0; i < 2000; ++i) {
        std::string text = (rng() % 2 ? "-" : "") + std::to_string(rng() % 100000) + "." + std::to_string(rng());
        // About a third of the texts get an exponent of up to 44 either way, enough to pass both
        // ends of the float range.
        if (rng() % 3 == 0) text += "e" + std::string(rng() % 2 ? "-" : "+") + std::to_string(rng() % 45);
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        float expected = std::strtof(text.c_str(), nullptr);
        float read = TextToFloat(text);
        // Compares bits because == would accept 0 for "-0".
        EXPECT_EQ(std::memcmp(&expected, &read, 4), 0) << text << " " << expected << " " << read;
    }
}

}  // namespace
