// The text fields of an asset record. A record read from the index file
// keeps all its texts in one block of its own (one allocation per record
// instead of one per field, and one free); a text set later is a copy of its
// own. Texts are NUL-terminated; every copy out of a record is a copy of the
// bytes, since the block lives only as long as its record.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "engine/qstring.h"

class PymRecordText {
public:
    PymRecordText() = default;
    explicit PymRecordText(std::string_view text) { Own(text); }
    PymRecordText(const PymRecordText& other) { Own(other.View()); }
    PymRecordText(PymRecordText&& other) noexcept;
    ~PymRecordText() { Release(); }

    PymRecordText& operator=(const PymRecordText& other);
    PymRecordText& operator=(PymRecordText&& other) noexcept;
    PymRecordText& operator=(std::string_view text);
    PymRecordText& operator=(const char* text) { return *this = std::string_view(text ? text : ""); }
    PymRecordText& operator=(const std::string& text) { return *this = std::string_view(text); }
    PymRecordText& operator=(const Qub::String& text) { return *this = text.View(); }

    const char* c_str() const { return data_; }
    size_t Length() const { return size_; }
    bool IsEmpty() const { return size_ == 0; }
    std::string_view View() const { return {data_, size_}; }
    operator std::string_view() const { return View(); }  // NOLINT: reads like the string it replaces
    // Copies of the text; const, so that nobody edits a copy believing it the field.
    const std::string Std() const { return std::string(View()); }
    const Qub::String Str() const { return Qub::String(View()); }
    // ASCII letters compared without regard to case, as Qub::String does.
    bool EqualsIgnoreCase(std::string_view text) const;

    friend bool operator==(const PymRecordText& a, const PymRecordText& b) { return a.View() == b.View(); }
    friend bool operator==(const PymRecordText& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(const PymRecordText& a, const char* b) { return a.View() == std::string_view(b ? b : ""); }
    friend bool operator==(const PymRecordText& a, const std::string& b) { return a.View() == b; }
    friend bool operator==(const PymRecordText& a, const Qub::String& b) { return a.View() == b.View(); }

private:
    friend class PymRecordTextBlock;

    void Own(std::string_view text);
    // Points at bytes that outlive the text (its record's block).
    void Borrow(const char* data, size_t size) {
        Release();
        data_ = data;
        size_ = size;
    }
    void Release();
    // Takes other's bytes, leaving it empty; this one holds none of its own.
    void Take(PymRecordText& other) noexcept;

    const char* data_ = "";
    size_t size_ = 0;
    bool owned_ = false;
};

// Gathers the texts of one record and hands them over in one block: each
// text is added with the field it is for, then Finish points the fields at
// the block, which the record keeps.
class PymRecordTextBlock {
public:
    // At most this many fields per block.
    static constexpr size_t kMaxFields = 16;

    // The bytes of the texts gathered so far; Begin and End bracket one text
    // appended to it directly.
    std::string& Bytes() { return bytes_; }
    size_t Begin() const { return bytes_.size(); }
    // The text of field runs from begin to the end of the bytes, or to its first NUL.
    void End(PymRecordText& field, size_t begin);
    // The whole text, NULs and all.
    void Add(PymRecordText& field, std::string_view text);
    // The text gathered for field so far (empty when none was).
    std::string_view Gathered(const PymRecordText& field) const;

    // Points every field at its text in a new block, returned for the record
    // to keep; empties this for the next record.
    std::unique_ptr<char[]> Finish();

private:
    struct Field {
        PymRecordText* field;
        size_t offset;
        size_t size;
    };
    std::string bytes_;
    Field fields_[kMaxFields];
    size_t count_ = 0;
};
