/*
 * Converts the raw bytes of tag values between text, int, float and KUID. The result is a new
 * block, the source itself when the types are equal, or null when there is no way across or the
 * source cannot be read. ZRCConvert looks for a converter for the exact pair and otherwise chains
 * two; each registered converter has text on one side, so a chain goes through text. Text is
 * checked by IsDecimalNumberText before TextToInt or TextToFloat reads it, since those two take
 * what they can and report no failure.
 */
#include "config/value_convert.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/kuid.h"

namespace {

RefMP<ZRCRawDataCore> TextCore(const std::string& text, bool withNul) {
    return ZRCRawDataCore::CreateCopy(text.size() + (withNul ? 1 : 0), text.c_str());
}

std::string_view SourceText(ZRCRawDataCore* source) { return source ? source->Text() : std::string_view(); }

// Copying avoids a read through a misaligned pointer: values need not start on a four-byte
// boundary.
uint32_t LoadWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

class ZRCConverter_TextInt : public ZRCConverter {
public:
    ZRCConverter_TextInt() : ZRCConverter(kZRCText, kZRCInt) {}
    RefMP<ZRCRawDataCore> Convert(ZRCRawDataCore* source) const override {
        std::string_view text = SourceText(source);
        // Refuses words and lists: the text "1,2" made from two floats stops at the comma and
        // gives null instead of 1.
        if (!IsDecimalNumberText(text)) return nullptr;
        int32_t value = TextToInt(text);
        return ZRCRawDataCore::CreateCopy(4, &value);
    }
};

class ZRCConverter_TextFloat : public ZRCConverter {
public:
    ZRCConverter_TextFloat() : ZRCConverter(kZRCText, kZRCFloat) {}
    RefMP<ZRCRawDataCore> Convert(ZRCRawDataCore* source) const override {
        std::string_view text = SourceText(source);
        if (!IsDecimalNumberText(text)) return nullptr;
        float value = TextToFloat(text);
        return ZRCRawDataCore::CreateCopy(4, &value);
    }
};

class ZRCConverter_TextKUID : public ZRCConverter {
public:
    ZRCConverter_TextKUID() : ZRCConverter(kZRCText, kZRCKUID) {}
    // Never fails: text that is no KUID gives the null KUID.
    RefMP<ZRCRawDataCore> Convert(ZRCRawDataCore* source) const override {
        PackedKUID packed = PackKUID(ParseKUID(SourceText(source), false));
        // The packed word goes first and the content second, the order in which the KUID to text
        // converter reads them.
        uint32_t words[2] = {packed.packed, packed.content};
        return ZRCRawDataCore::CreateCopy(8, words);
    }
};

class ZRCConverter_IntText : public ZRCConverter {
public:
    ZRCConverter_IntText() : ZRCConverter(kZRCInt, kZRCText) {}
    RefMP<ZRCRawDataCore> Convert(ZRCRawDataCore* source) const override {
        if (!source || source->Size() < 4) return nullptr;
        std::string text;
        char buffer[16];
        // Writes one number for each whole group of four bytes, with commas between: the ints 1
        // and 2 give "1,2". One to three bytes left at the end are ignored.
        for (uint32_t at = 0; at + 4 <= source->Size(); at += 4) {
            if (at) text.push_back(',');
            int32_t value = static_cast<int32_t>(LoadWord(source->Data() + at));
            // The longest int, -2147483648, takes 11 characters, so the 16 of the buffer suffice
            // and the error code need not be looked at.
            auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
            text.append(buffer, result.ptr);
        }
        return TextCore(text, false);
    }
};

class ZRCConverter_FloatText : public ZRCConverter {
public:
    ZRCConverter_FloatText() : ZRCConverter(kZRCFloat, kZRCText) {}
    RefMP<ZRCRawDataCore> Convert(ZRCRawDataCore* source) const override {
        if (!source || source->Size() < 4) return nullptr;
        std::string text;
        for (uint32_t at = 0; at + 4 <= source->Size(); at += 4) {
            if (at) text.push_back(',');
            float value;
            std::memcpy(&value, source->Data() + at, 4);
            text += FloatToText(value);
        }
        return TextCore(text, false);
    }
};

class ZRCConverter_KUIDText : public ZRCConverter {
public:
    ZRCConverter_KUIDText() : ZRCConverter(kZRCKUID, kZRCText) {}
    RefMP<ZRCRawDataCore> Convert(ZRCRawDataCore* source) const override {
        if (!source || source->Size() < 8) return nullptr;
        KUID kuid = UnpackKUID(LoadWord(source->Data()), LoadWord(source->Data() + 4));
        Qub::PString tag = KUIDToTag(kuid);
        // The extra byte takes the closing NUL of the tag into the block.
        return ZRCRawDataCore::CreateCopy(tag.Size() + 1, tag.c_str());
    }
};

// Registry order: the most recently constructed converter first.
const std::vector<const ZRCConverter*>& Converters() {
    static const ZRCConverter_KUIDText kuidText;
    static const ZRCConverter_FloatText floatText;
    static const ZRCConverter_IntText intText;
    static const ZRCConverter_TextKUID textKuid;
    static const ZRCConverter_TextFloat textFloat;
    static const ZRCConverter_TextInt textInt;
    // The vector keeps pointers to the statics above; they are constructed before it and so
    // destroyed after it. Order does not change a result here, as no pair of types has two
    // converters.
    static const std::vector<const ZRCConverter*> registry = {&kuidText, &floatText, &intText,
                                                              &textKuid, &textFloat, &textInt};
    return registry;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The longest prefix of text that is a decimal number: [-+]digits[.digits][(e|E)[+-]digits].
std::string_view NumberPrefix(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    // A sign or a point without digits is no number.
    if (digits == 0) return std::string_view();
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is tried with a second index, and i moves on only when a digit follows:
        // "12e+" gives "12", while "1e5x" gives "1e5".
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '-' || text[j] == '+')) ++j;
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j])) ++j;
            i = j;
        }
    }
    return text.substr(start, i - start);
}

}  // namespace

RefMP<ZRCRawDataCore> ZRCConvert(int32_t sourceType, ZRCRawDataCore* source, int32_t targetType) {
    // Shares the source without checking or copying it, even when it is null.
    if (sourceType == targetType) return RefMP<ZRCRawDataCore>(source);
    if (sourceType == kZRCNull) return nullptr;
    const std::vector<const ZRCConverter*>& registry = Converters();
    for (const ZRCConverter* c : registry)
        if (c->Source() == sourceType && c->Target() == targetType) return c->Convert(source);
    for (const ZRCConverter* a : registry) {
        if (a->Source() != sourceType) continue;
        for (const ZRCConverter* b : registry) {
            if (b->Source() != a->Target() || b->Target() != targetType) continue;
            // A float to int goes 2.5, "2.5", 2. If the first step fails the second still runs, on
            // a null source: the number converters then give null, but the one to KUID gives the
            // null KUID.
            RefMP<ZRCRawDataCore> step = a->Convert(source);
            return b->Convert(step.Get());
        }
    }
    return nullptr;
}

// Accepts an optional '-', digits and at most one '.', with blanks allowed after the number. A
// leading '+', empty text and a lone '-' are refused. "1.5e+3" passes; "1e5" and "1.5e+" do not.
bool IsDecimalNumberText(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    if (i == text.size()) return false;
    size_t end = text.size();
    while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    bool point = false;
    bool exponent = false;
    for (; i < end; ++i) {
        char c = text[i];
        if (IsDigit(c)) continue;
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        // "e" needs a '.' before it, a sign after it and one more character.
        if (c == 'e' && point && !exponent && i + 2 < end && (text[i + 1] == '+' || text[i + 1] == '-')) {
            exponent = true;
            // Steps over the sign, which the checks above would refuse; the loop then moves on to
            // the character after it.
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

std::string FloatToText(float value) {
    if (std::isnan(value)) return "nan";
    // 2^128 rounds to infinity when read back as a float.
    if (std::isinf(value)) return value < 0 ? "-340282366920938463463374607431768211456.0"
                                            : "340282366920938463463374607431768211456.0";
    // Fixed notation can be long for tiny values: the smallest float has 45 decimals, 47
    // characters with the "0.". With the sign and more significant digits it still fits in 64.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // A whole number without '.' reads back as an int: keep it a float where an int cannot hold it.
    if (text.find('.') == std::string::npos && (value > 2147483647.0f || value < -2147483648.0f)) text += ".0";
    return text;
}

// Reads blanks, a sign and digits, and stops at the first other character, so "2.5" gives 2 and
// text without digits gives 0.
int32_t TextToInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Unsigned arithmetic wraps where int would overflow with undefined behaviour. It also lets
    // "-2147483648" through: the digits reach 2147483648, which int cannot hold, and negating them
    // gives the right bits.
    uint32_t value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

float TextToFloat(std::string_view text) {
    std::string_view number = NumberPrefix(text);
    if (number.empty()) return 0.0f;
    // from_chars rounds as strtof does, without a copy; it takes no '+' and
    // leaves a value out of range to strtof, which gives infinity or zero.
    std::string_view digits = number[0] == '+' ? number.substr(1) : number;
    float value;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The value is taken only if the whole number was used and no error came back; on an
    // out-of-range error from_chars leaves the variable unset.
    if (error == std::errc() && end == digits.data() + digits.size()) return value;
    // strtof needs a closing NUL, which a view does not promise, hence the copy. The text
    // FloatToText writes for infinity comes this way and is infinity again.
    return std::strtof(std::string(number).c_str(), nullptr);
}
