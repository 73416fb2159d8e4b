/*
 * Converts code page 1252 text to UTF-8 one byte at a time: bytes below 0x80 are copied, 0x80 to
 * 0x9F go through the table, and the rest are their own code points.
 */
#include "engine/codepage.h"

#include <cstdint>

namespace Qub {

namespace {

// Code points of the bytes 0x80 to 0x9F; 0xA0 to 0xFF equal their code points.
const uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Handles codes up to 0xFFFF, which covers the 16-bit table. For example, 0xE9 becomes C3 A9 and
// 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace

bool HasHighBytes(std::string_view text) {
    // Where char is signed, bytes from 0x80 up are negative, so the comparison needs the cast.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

std::string AnsiToUtf8(std::string_view text) {
    std::string out;
    // Only a first estimate: a byte can grow to three, and the string then reallocates.
    out.reserve(text.size() + text.size() / 2);
    for (char c : text) {
        uint8_t byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else if (byte < 0xA0) {
            AppendUtf8(out, kHighControls[byte - 0x80]);
        } else {
            AppendUtf8(out, byte);
        }
    }
    return out;
}

}  // namespace Qub
