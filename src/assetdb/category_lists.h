// Text lists of category codes, region codes, eras, types and keywords.
// A list is items separated by ';' and ends at its first '|'; items compare
// byte for byte as whole items. A list pattern is alternatives separated by
// '|', each a sequence of items; an item "-X" asks for a list without X.
#pragma once

#include <string>
#include <string_view>

// True when the data list holds the item (the item runs to its first ';' or
// '|'). An item "-X" is true when the list does not hold X; an empty item is
// never held.
bool PymListHasItem(std::string_view dataList, std::string_view item);

// True when one alternative of the pattern has every one of its items held
// by the data list. An empty pattern matches every list, and so does an empty
// alternative closed by '|' ("|XYZ"); the empty text after a final '|' is not
// an alternative ("XYZ|" matches what "XYZ" matches).
bool PymCategoryListMatches(std::string_view pattern, std::string_view dataList);

// Lower-cased words of the text joined by ';': blanks, tabs, line breaks,
// quotes, ',', '(', ')' and '|' separate; a separator after a word adds one
// ';', so "(Steam, Engine)" gives "steam;engine;".
std::string PymSplitWords(std::string_view text);
// The same into out, which is emptied first.
void PymSplitWords(std::string_view text, std::string& out);

// The characters up to the first ';' or '|'.
std::string_view PymFirstListItem(std::string_view text);

// The base list followed by each item of the extra list that the result does
// not hold yet, in order. Items are whole texts here: "-X" is the item "-X".
std::string PymMergeLists(std::string_view base, std::string_view extra);

// The base list followed by "#item" for each item of the extra list whose
// tagged form the result does not hold yet (how custom categories enter).
std::string PymMergeTaggedItems(std::string_view base, std::string_view extra);

// Appends to out each item of the data list that the other list does not hold.
void PymAddMissingItems(std::string_view data, std::string& out, std::string_view other);

// Appends an item with a ';' separator when out is not empty; an empty item
// is never appended.
void PymAppendListItem(std::string& out, std::string_view item);
