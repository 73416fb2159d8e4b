// The program's one case-insensitive comparison of names and extensions:
// ASCII letters match without regard to case, all control characters match
// one another, every other byte must be equal.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Bytes 0x00-0x1F fold to 0xFF, A-Z and a-z to 1-26, every other byte to itself.
extern const std::array<uint8_t, 256> CaseFoldTable;

// True when both texts have the same length and fold alike byte by byte.
bool StrEqualIgnoreCase(std::string_view a, std::string_view b);
// As above; a null text equals only another null text.
bool StrEqualIgnoreCase(const char* a, const char* b);
