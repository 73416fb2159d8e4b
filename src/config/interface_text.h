// The interface text: the user's texts for the "$" message keys, read from
// "interfacetext.chump" (or its text form "interfacetext.txt") in the subst
// "data". A key the file does not have stands for itself.
//
// It belongs with the base services, but it is a configuration tree, so it
// lives here above the tag-tree code.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "base/properties.h"
#include "base/results_log.h"
#include "config/message_format.h"
#include "config/soup.h"
#include "engine/pstring.h"

class InterfaceTextDB {
public:
    InterfaceTextDB() = default;
    virtual ~InterfaceTextDB() = default;
    InterfaceTextDB(const InterfaceTextDB&) = delete;
    InterfaceTextDB& operator=(const InterfaceTextDB&) = delete;

    // The process-wide database, loaded from the subst "data" on first use
    // by whichever thread comes first.
    static InterfaceTextDB& Instance();

    // Reads the compiled file from the subst, else its text form; with
    // neither the database stays empty. Log lines tell what failed.
    void Load(const Qub::PString& subst);
    // The text of a key. An empty key comes back unchanged; a missing key
    // (or one with an empty text) gives the key itself when report is set,
    // with a log line for the first ten misses, else the empty string.
    Qub::PString GetString(const Qub::PString& key, bool report);

private:
    SoupHandle root_;
    std::atomic<int32_t> reports_{0};
};

// The text of a key from the process-wide database, the key itself when missing.
// It is a text from a file: never hand it to printf as a format; fill its
// fields with FormatInterfaceText.
Qub::PString GetInterfaceText(const Qub::PString& key);

// The text of a key with its fields filled from args only.
std::string FormatInterfaceText(const Qub::PString& key, std::initializer_list<TextArg> args);

// Adds a results-log line with the text of key, its fields filled from args.
void AddInterfaceMessage(ResultsLog& log, int32_t type, const PropertyRef& asset, const Qub::PString& key,
                         std::initializer_list<TextArg> args = {});
