/*
 * Scans the table for the first text of the given name; null when none matches.
 */
#include "material/built_in_programs.h"

const char* FindBuiltInProgramText(const Qub::PString& name) {
    size_t count = 0;
    const BuiltInProgramText* texts = BuiltInProgramTexts(count);
    for (size_t i = 0; i < count; ++i)
        if (name.View() == texts[i].name) return texts[i].text;
    return nullptr;
}
