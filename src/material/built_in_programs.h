// The built-in GPU program texts of the bump materials (the files in data/,
// compiled in): one vertex program text with six programs and six texture
// combiner texts, each under the name the plug-ins register it by.
#pragma once

#include <cstddef>

#include "engine/pstring.h"

struct BuiltInProgramText {
    const char* name;
    const char* text;
};

// Every built-in text, ordered by name.
const BuiltInProgramText* BuiltInProgramTexts(size_t& count);
// The text registered under name, or null.
const char* FindBuiltInProgramText(const Qub::PString& name);
