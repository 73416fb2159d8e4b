/*
 * Turns a results log into console text, one line per entry with a mark for its type, the asset
 * and the message, then a line of totals. The text is collected first and written in one go; an
 * error without asset text reads "- <NULL> : Missing CDP filepath."
 */
#include "cli/print_log.h"

#include <string>
#include <string_view>

#include "engine/process.h"

namespace {
const char* Prefix(int32_t type) {
    switch (type) {
        case ResultsLog::kInfo: return "; ";
        case ResultsLog::kWarning: return "! ";
        case ResultsLog::kError: return "- ";
        case ResultsLog::kSuccess: return "+ ";
        default: return "";
    }
}
}  // namespace

void PrintResultsLog(ResultsLog& log) {
    std::string out;
    int errors = 0;
    int warnings = 0;
    log.ForEachLineMarkPrinted([&](const ResultsLog::Line& line) {
        // The asset's own text: a KUID that is not a valid one still names
        // the asset the line is about.
        Qub::String assetText;
        line.asset.ToText(assetText);
        out += Prefix(line.type);
        out += assetText.IsEmpty() ? std::string_view("<NULL>") : assetText.View();
        out += " : ";
        out += line.text.Std();
        out += '\n';
        if (line.type == ResultsLog::kWarning) ++warnings;
        if (line.type == ResultsLog::kError) ++errors;
    });
    // The closing line begins with OK whatever the counts are: one error and no warnings give "OK
    // (1 Errors, 0 Warnings)".
    out += "OK (" + std::to_string(errors) + " Errors, " + std::to_string(warnings) + " Warnings)\n";
    Qub::Process::WriteStdout(out);
    Qub::Process::FlushConsole();
}
