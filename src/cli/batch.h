// Batch command files: one command line per line.
#pragma once

#include <string>
#include <vector>

// Splits one batch line (line breaks already cut) into its arguments: blanks
// separate, double quotes group, text after a closing quote up to the next
// blank is dropped, an unclosed quote drops the rest, and each blank directly
// after another yields one empty argument.
std::vector<std::string> SplitBatchLine(const std::string& line);

// The line cut at its first carriage return or line feed that is not its first character.
std::string CutLineBreaks(const std::string& line);

// A line (line breaks cut) is skipped when it holds only blanks, tabs and
// line breaks, or when its last argument starts with a carriage return, a
// line feed or a blank.
bool IsSkippedBatchLine(const std::string& line, const std::vector<std::string>& arguments);

constexpr size_t kMaxBatchLineLength = 511;
