// Any bytes as a batch file, read through the line reader and split into
// arguments as the program runs them: the reader hands out every byte up to
// the first over-long line exactly once, holds no line above its limit, and
// no line yields more arguments than the argument array takes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/batch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t position = 0;
    BatchLineReader reader([&](char* buffer, size_t wanted) {
        size_t n = std::min(wanted, input.size() - position);
        input.copy(buffer, n, position);
        position += n;
        return n;
    });
    std::string read, line;
    bool tooLong = false;
    for (;;) {
        BatchLineReader::Result result = reader.Next(line);
        if (line.size() > kMaxBatchLineLength + 2) std::abort();
        read += line;
        if (result == BatchLineReader::Result::kEnd) break;
        if (result == BatchLineReader::Result::kTooLong) {
            if (read.size() <= kMaxBatchLineLength || reader.Next(line) != BatchLineReader::Result::kEnd) std::abort();
            tooLong = true;
            break;
        }
        std::string cut = CutLineBreaks(line);
        if (cut.size() > kMaxBatchLineLength) std::abort();
        std::vector<std::string> arguments = SplitBatchLine(cut);
        IsSkippedBatchLine(cut, arguments);
        // The argument array holds 512 entries, the program's path among them.
        if (arguments.size() > kMaxBatchLineLength) std::abort();
        size_t total = 0;
        for (const std::string& a : arguments) total += a.size();
        if (total > cut.size()) std::abort();
    }
    if (tooLong ? input.compare(0, read.size(), read) != 0 : read != input) std::abort();
    return 0;
}
