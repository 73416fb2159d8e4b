#include "assetdb/record_text.h"

#include <cctype>
#include <cstring>

PymRecordText::PymRecordText(PymRecordText&& other) noexcept {
    if (other.owned_)
        Take(other);
    else
        Own(other.View());
}

PymRecordText& PymRecordText::operator=(const PymRecordText& other) {
    if (this != &other) *this = other.View();
    return *this;
}

PymRecordText& PymRecordText::operator=(PymRecordText&& other) noexcept {
    if (this == &other) return *this;
    if (!other.owned_) return *this = other.View();
    Release();
    Take(other);
    return *this;
}

PymRecordText& PymRecordText::operator=(std::string_view text) {
    // The text may lie in this one's own bytes.
    PymRecordText copy(text);
    Release();
    Take(copy);
    return *this;
}

void PymRecordText::Take(PymRecordText& other) noexcept {
    data_ = other.data_;
    size_ = other.size_;
    owned_ = other.owned_;
    other.data_ = "";
    other.size_ = 0;
    other.owned_ = false;
}

bool PymRecordText::EqualsIgnoreCase(std::string_view text) const {
    if (text.size() != size_) return false;
    for (size_t i = 0; i < size_; ++i)
        if (std::tolower(static_cast<unsigned char>(data_[i])) != std::tolower(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

void PymRecordText::Own(std::string_view text) {
    if (text.empty()) return;
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    data_ = copy;
    size_ = text.size();
    owned_ = true;
}

void PymRecordText::Release() {
    if (owned_) delete[] data_;
    data_ = "";
    size_ = 0;
    owned_ = false;
}

// --- PymRecordTextBlock ---

void PymRecordTextBlock::End(PymRecordText& field, size_t begin) {
    const size_t nul = bytes_.find('\0', begin);
    if (nul != std::string::npos) bytes_.resize(nul);
    fields_[count_++] = {&field, begin, bytes_.size() - begin};
    bytes_.push_back('\0');
}

void PymRecordTextBlock::Add(PymRecordText& field, std::string_view text) {
    fields_[count_++] = {&field, bytes_.size(), text.size()};
    bytes_.append(text);
    bytes_.push_back('\0');
}

std::string_view PymRecordTextBlock::Gathered(const PymRecordText& field) const {
    for (size_t i = count_; i-- > 0;)
        if (fields_[i].field == &field) return std::string_view(bytes_).substr(fields_[i].offset, fields_[i].size);
    return {};
}

std::unique_ptr<char[]> PymRecordTextBlock::Finish() {
    std::unique_ptr<char[]> block;
    if (bytes_.size() > count_) {
        block.reset(new char[bytes_.size()]);
        std::memcpy(block.get(), bytes_.data(), bytes_.size());
    }
    for (size_t i = 0; i < count_; ++i) {
        const Field& f = fields_[i];
        if (f.size == 0)
            f.field->Borrow("", 0);
        else
            f.field->Borrow(block.get() + f.offset, f.size);
    }
    bytes_.clear();
    count_ = 0;
    return block;
}
