// Conversion of value bytes between the chunk types (text, int, float, KUID),
// through a registry of converters; two steps through text where no single
// converter fits (int <-> float, KUID <-> numbers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/chunk.h"

class ZRCConverter {
public:
    ZRCConverter(int32_t source, int32_t target) : source_(source), target_(target) {}
    virtual ~ZRCConverter() = default;
    // The converted bytes, or null when the source does not convert.
    virtual RefMP<ZRCRawDataCore> Convert(ZRCRawDataCore* source) const = 0;
    int32_t Source() const { return source_; }
    int32_t Target() const { return target_; }

private:
    int32_t source_;
    int32_t target_;
};

// The value converted to the target type, or null. Equal types share the
// source bytes; containers and raw bytes convert only to themselves.
RefMP<ZRCRawDataCore> ZRCConvert(int32_t sourceType, ZRCRawDataCore* source, int32_t targetType);

// The numeric-text test of the text converters: an optional '-', digits with
// at most one '.', after the '.' at most one exponent "e+" or "e-"; trailing
// blanks and tabs are ignored.
bool IsDecimalNumberText(std::string_view text);

// The text form of a float that reads back as the same float wherever the
// program reads numbers: digits, '-' and '.' only, no exponent; a whole
// number within the int range has no '.'.
std::string FloatToText(float value);
// Numbers read as a C "%d" / "%f" scan reads a numeric text; a text that holds
// no number (a lone '-' or '.', blanks) gives 0. Integers beyond 32 bits keep
// their low 32 bits.
int32_t TextToInt(std::string_view text);
float TextToFloat(std::string_view text);
