// Helpers on category lists and ranges of interned strings.
#pragma once

#include <string_view>

#include "engine/pstring.h"
#include "engine/qstring.h"

// For a category list ("BD|VE;CMP": items separated by ';', alternatives by
// '|'): appends the first item up to ';', '|' or the end to out, after a ";"
// when out is not empty. Nothing when the list is empty or begins with ';' or '|'.
void AppendFirstListItem(std::string_view list, Qub::String& out);

// The first element of [first, last) that is the same interned string as
// text (identity), or last.
template <typename Iterator>
Iterator FindPString(Iterator first, Iterator last, const Qub::PString& text) {
    for (; first != last; ++first)
        if (*first == text) return first;
    return last;
}
