/*
 * Reads a batch file byte by byte into lines and cuts a line into arguments. A line passes through
 * Next, CutLineBreaks and SplitBatchLine in that order, and IsSkippedBatchLine then needs both the
 * cut line and its arguments. The only state kept between calls is in the reader.
 */
#include "cli/batch.h"

namespace {

// The line's characters: without its line feed and a carriage return before it.
size_t CharacterCount(const std::string& line) {
    size_t n = line.size();
    if (n > 0 && line[n - 1] == '\n') --n;
    if (n > 0 && line[n - 1] == '\r') --n;
    return n;
}

}  // namespace

BatchLineReader::Result BatchLineReader::Next(std::string& line) {
    line.clear();
    if (stopped_) return Result::kEnd;
    // The loop reads on while the line has at most 512 bytes, so it ends with at most 513: 511
    // characters and a two-byte line end.
    char c;
    // One byte past the limit may still be the carriage return of the line end.
    while (line.size() <= kMaxBatchLineLength + 1 && source_(&c, 1) == 1) {
        line += c;
        if (c == '\n') break;
    }
    // A blank line still holds its line feed, so empty means the source gave nothing.
    if (line.empty()) return Result::kEnd;
    if (CharacterCount(line) <= kMaxBatchLineLength) return Result::kLine;
    stopped_ = true;
    return Result::kTooLong;
}

std::string CutLineBreaks(const std::string& line) {
    for (size_t i = 1; i < line.size(); ++i)
        if (line[i] == '\r' || line[i] == '\n') return line.substr(0, i);
    return line;
}

std::vector<std::string> SplitBatchLine(const std::string& line) {
    // Blanks at both ends let the first and last arguments be found like the others.
    std::string text = (!line.empty() && line[0] == ' ') ? line + " " : " " + line + " ";
    std::vector<std::string> arguments;
    const size_t kNone = std::string::npos;
    size_t start = kNone;
    bool inQuotes = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            if (!inQuotes) {
                // Moving the start past the quote drops what stood before it: x"y z" gives "y z".
                start = i + 1;
                inQuotes = true;
            } else {
                arguments.push_back(text.substr(start, i - start));
                start = kNone;
                inQuotes = false;
            }
        } else if (c == ' ' && !inQuotes) {
            if (start == kNone) {
                start = i + 1;
            } else {
                arguments.push_back(text.substr(start, i - start));
                start = kNone;
                --i;  // the same blank opens the next argument
            }
        }
    }
    return arguments;
}

bool IsSkippedBatchLine(const std::string& line, const std::vector<std::string>& arguments) {
    if (line.find_first_not_of(" \t\r\n") == std::string::npos) return true;
    if (arguments.empty()) return false;
    const std::string& last = arguments.back();
    // An empty last argument, as from a trailing blank, does not skip the line.
    if (last.empty()) return false;
    return last[0] == '\r' || last[0] == '\n' || last[0] == ' ';
}
