/*
 * Without a separator, find_first_of yields npos and substr takes the whole list.
 */
#include "base/string_helpers.h"

void AppendFirstListItem(std::string_view list, Qub::String& out) {
    if (list.empty() || list[0] == ';' || list[0] == '|') return;
    size_t end = list.find_first_of(";|");
    if (!out.IsEmpty()) out.Add(';');
    out.Add(list.substr(0, end));
}
