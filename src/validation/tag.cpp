/*
 * Binds the rules that a tag's definition names, runs them, and turns value texts into numbers.
 * Binding fills two parallel vectors, one with rules and one with their parameters, and running
 * walks both by the same index, so a tag has to be bound before its rules can judge it. The two
 * number parsers share one splitter and differ only in the conversion they hand it.
 */
#include "validation/tag.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "validation/data_manager.h"
#include "validation/error_handler.h"
#include "validation/tag_rules.h"

namespace VeskLib {

namespace {

// Neighbouring separators are not merged: "1, 2" gives 1, 0, 2, because the blank after the comma
// ends an empty piece.
template <typename Number, typename Convert>
std::vector<Number> SplitNumbers(std::string_view text, Convert convert) {
    std::vector<Number> out;
    std::string piece;
    for (char c : text) {
        if (c == ' ' || c == ',') {
            out.push_back(static_cast<Number>(convert(piece.c_str())));
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    out.push_back(static_cast<Number>(convert(piece.c_str())));
    return out;
}

}  // namespace

Tag::~Tag() {
    // A tag can outlive these singletons, so each is used only while it exists.
    if (ErrorHandler::Exists()) ErrorHandler::Instance().RemoveTagMessage(this);
    if (DataManager::Exists()) DataManager::Instance().ForgetTag(this);
}

// A name missing from the table is skipped without a message, and a second call would append the
// rules again.
void Tag::BindTagRules(const SoupHandle& definition) {
    SoupHandle validation = definition.GetContainer("validation");
    if (validation.IsNull()) return;
    const std::vector<TagRuleEntry>& table = TagRuleTable();
    uint32_t count = validation.GetTagCount();
    for (uint32_t i = 0; i < count; ++i) {
        Qub::PString name = validation.GetTagName(i);
        for (const TagRuleEntry& entry : table) {
            if (entry.name != name) continue;
            rules_.push_back(entry.rule);
            ruleParameters_.push_back(validation.GetContainerAt(i));
        }
    }
}

bool RunTagRules(Tag& tag) {
    bool passed = true;
    for (size_t i = 0; i < tag.rules_.size(); ++i)
        if (!tag.rules_[i](tag, tag.ruleParameters_[i])) passed = false;
    return passed;
}

std::vector<float> ParseFloatList(std::string_view text) {
    return SplitNumbers<float>(text, [](const char* piece) { return std::atof(piece); });
}

std::vector<int32_t> ParseIntList(std::string_view text) {
    // As atoi, with a number beyond the int range kept at its end.
    return SplitNumbers<int32_t>(text, [](const char* piece) {
        long long value = std::strtoll(piece, nullptr, 10);
        return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value;
    });
}

}  // namespace VeskLib
