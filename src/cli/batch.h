// Batch command files: one command line per line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

constexpr size_t kMaxBatchLineLength = 511;

// Reads the lines of a batch file, each with its line break, holding at
// most 511 characters of a line (a line feed, and a carriage return just
// before it, not counted). A longer line ends the reading: where the next
// line starts cannot be told without reading on without bound.
class BatchLineReader {
public:
    // Fills the buffer with up to size bytes; 0 at the end of the file. The
    // reader asks for one byte at a time, so that a line from a pipe runs
    // as soon as it has come.
    using Source = std::function<size_t(char* buffer, size_t size)>;
    enum class Result { kLine, kTooLong, kEnd };

    explicit BatchLineReader(Source source) : source_(std::move(source)) {}

    // The next line into line; kTooLong (line then holds the part read) ends
    // the reading, and every later call gives kEnd.
    Result Next(std::string& line);

private:
    Source source_;
    bool stopped_ = false;
};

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
