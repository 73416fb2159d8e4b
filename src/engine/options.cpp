/*
 * Splits option text at white space into name/value pairs and searches them in order, so the first
 * of two entries with the same name wins.
 */
#include "engine/options.h"

#include <sstream>
#include <strings.h>

namespace Qub {

void Options::Parse(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        size_t start = word.find_first_not_of('-');
        if (start == std::string::npos) continue;
        word = word.substr(start);
        // Only the first equals sign splits: --LogFile=a=b gives the name LogFile and the value
        // a=b.
        size_t eq = word.find('=');
        if (eq == std::string::npos)
            entries_.emplace_back(word, std::string());
        else
            entries_.emplace_back(word.substr(0, eq), word.substr(eq + 1));
    }
}

void Options::Init(const std::string& application, const std::string& extra) {
    application_ = application;
    Parse(extra);
}

bool Options::Has(const std::string& name) const {
    for (const auto& [key, value] : entries_)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return true;
    return false;
}

// A name given without a value returns the empty string, not the fallback.
std::string Options::Get(const std::string& name, const std::string& fallback) const {
    for (const auto& [key, value] : entries_)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return fallback;
}

}  // namespace Qub
