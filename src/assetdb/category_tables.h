// The constant tables that reduce an asset's kind, type, legacy class code
// and region names to code lists: countries and their codes, kind and type
// to categories, legacy class code to categories, categories to a keyword.
#pragma once

#include <cstdint>
#include <span>

struct PymCountryRow {
    uint32_t code;  // '  XY': 0x20 in the two high bytes, then the two letters
    const char* name;
};

struct PymKindCategoryRow {
    const char* kind;         // lower case
    const char* typePattern;  // empty for any type
    const char* categories;
};

struct PymLegacyClassRow {
    const char* kind;  // empty for any kind
    const char* classCode;
    const char* categories;
};

struct PymCategoryKeywordRow {
    const char* pattern;  // empty matches every list
    const char* keyword;
    int32_t priority;
};

// Rows in their defined order; read-only, usable from any thread.
std::span<const PymCountryRow> PymCountryTable();
std::span<const PymKindCategoryRow> PymKindCategoryTable();
std::span<const PymLegacyClassRow> PymLegacyClassCategoryTable();
std::span<const PymCategoryKeywordRow> PymCategoryKeywordTable();
