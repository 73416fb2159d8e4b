// The engine's settings block: an ordered list of key = value texts, keys
// compared without regard to ASCII case, and its line-based text form.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Qub {

class ConfigData {
public:
    using Entry = std::pair<std::string, std::string>;

    // Appends an entry; an earlier entry of the same key stays.
    void Add(std::string key, std::string value);
    bool Has(std::string_view key) const;
    // The value of the last entry with that key, or fallback.
    std::string Get(std::string_view key, const std::string& fallback = std::string()) const;
    const std::vector<Entry>& Entries() const { return entries_; }

    // Reads lines of "key = value" (blanks around both trimmed); empty lines
    // and lines whose first non-blank character is ';' are skipped; CR LF and
    // LF both end a line. False, with "line <n>: <reason>" in error, for a
    // line without "=", an empty key or a NUL byte; entries read before stay.
    bool Parse(std::string_view text, std::string& error);

private:
    std::vector<Entry> entries_;
};

}  // namespace Qub
