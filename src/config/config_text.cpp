#include "config/config_text.h"

#include <algorithm>
#include <vector>

#include "config/value_convert.h"
#include "engine/codepage.h"
#include "engine/qstring.h"

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kValueColumn = 40;
constexpr size_t kMaxNameRead = 511;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != Lower(prefix[i])) return false;
    return true;
}

size_t CountOf(std::string_view text, std::string_view mark) {
    size_t count = 0;
    for (size_t at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at + mark.size())) ++count;
    return count;
}

// A text value that is a KUID tag: it begins with one, holds no second KUID
// mark, and nothing but blanks follows the tag's closing '>' (so a text that
// merely begins with a KUID stays text and keeps its words).
bool IsKUIDText(std::string_view text) {
    if (text.empty()) return false;
    if (!StartsWithIgnoreCase(text, "<kuid:") && !StartsWithIgnoreCase(text, "<kuid2:") &&
        !StartsWithIgnoreCase(text, "<NULL>"))
        return false;
    if (CountOf(text, "<kuid:") + CountOf(text, "<kuid2:") >= 2) return false;
    size_t close = text.find('>');
    if (close == std::string_view::npos) return true;
    return std::all_of(text.begin() + close + 1, text.end(), IsBlank);
}

class TextWriter {
public:
    explicit TextWriter(ByteSink& sink) : out_(sink) {}

    bool Run(const SoupHandle& soup, std::string* error) {
        if (soup.IsNull()) return true;
        out_.Write(kByteOrderMark, 3);
        out_.Write("\r\n", 2);
        bool ok = WriteChildren(soup.GetChunk().Get(), 0);
        if (!out_.Flush() && ok) {
            ok = false;
            error_ = "the file could not be written";
        }
        if (!ok && error) *error = error_;
        return ok;
    }

private:
    void Put(std::string_view text) { out_.Write(text.data(), text.size()); }
    void Indent(int depth) { Put(std::string(2 * static_cast<size_t>(depth), ' ')); }

    bool WriteChildren(ZRCChunk* chunk, int depth) {
        if (depth > kMaxSoupDepth) {
            error_ = Qub::Format("the tree nests deeper than %d levels", kMaxSoupDepth);
            return false;
        }
        uint32_t count = chunk->GetChildCount();
        for (uint32_t i = 0; i < count; ++i) {
            Qub::PString name;
            ZRCChunk::Ref child = chunk->GetChildAt(i, &name);
            bool container = child->GetType() == kZRCContainer;
            if (container && i > 0) {
                Indent(depth);
                Put("\r\n");
            }
            Indent(depth);
            std::string shown = NormaliseTagName(name.View());
            Put(shown);
            if (container) {
                Put("\r\n");
                Indent(depth);
                Put("{\r\n");
                if (!WriteChildren(child.Get(), depth + 1)) return false;
                Indent(depth);
                Put("}");
            } else {
                size_t used = 2 * static_cast<size_t>(depth) + shown.size();
                Put(std::string(used + 1 < kValueColumn ? kValueColumn - used : 1, ' '));
                WriteValue(child.Get());
            }
            Put("\r\n");
        }
        return true;
    }

    void WriteValue(ZRCChunk* chunk) {
        int32_t type = chunk->GetType();
        RefMP<ZRCRawDataCore> text = ZRCConvert(type, ZRCRawDataCore::FromChunk(chunk).Get(), kZRCText);
        std::string value(text ? text->Text() : std::string_view());
        if (value.empty()) return;
        bool quote = type != kZRCFloat && type != kZRCInt && type != kZRCKUID;
        for (char& c : value) {
            if (c == '"') c = '\'';
            if (IsBlank(c) || IsLineEnd(c)) quote = true;
        }
        if (quote) Put("\"");
        Put(value);
        if (quote) Put("\"");
    }

    BufferedSink out_;
    std::string error_;
};

enum class ValueClass { kNone, kContainer, kInt, kFloat, kList, kText };

class TextParser {
public:
    TextParser(std::string_view text, bool utf8) : text_(text), utf8_(utf8) {}

    bool ParseLevel(SoupHandle& soup, int depth) {
        for (;;) {
            Qub::PString name = ReadTagName();
            if (name.IsEmpty()) return true;
            switch (Classify()) {
                case ValueClass::kNone:
                    soup.SetNull(name);
                    break;
                case ValueClass::kContainer: {
                    if (depth + 1 > kMaxSoupDepth) {
                        error_ = Qub::Format("containers nest deeper than %d levels", kMaxSoupDepth);
                        return false;
                    }
                    SoupHandle child;
                    if (!ParseLevel(child, depth + 1)) return false;
                    soup.SetContainer(name, child);
                    size_t before = at_;
                    SkipSpace();
                    if (Peek() == '}')
                        ++at_;
                    else
                        at_ = before;
                    break;
                }
                case ValueClass::kInt:
                    soup.SetInt(name, TextToInt(ReadValue()));
                    break;
                case ValueClass::kFloat:
                    soup.SetFloat(name, TextToFloat(ReadValue()));
                    break;
                case ValueClass::kList:
                    soup.SetFloatArray(name, ReadNumberList());
                    break;
                case ValueClass::kText:
                    StoreText(soup, name, ReadValue());
                    break;
            }
        }
    }

    const std::string& Error() const { return error_; }

private:
    bool AtEnd() const { return at_ >= text_.size(); }
    // The next character, or NUL at the end.
    char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
    void SkipBlanks() {
        while (!AtEnd() && IsBlank(text_[at_])) ++at_;
    }
    void SkipSpace() {
        while (!AtEnd() && (IsBlank(text_[at_]) || IsLineEnd(text_[at_]))) ++at_;
    }

    Qub::PString ReadTagName() {
        SkipSpace();
        std::string name;
        while (!AtEnd()) {
            char c = text_[at_];
            if (IsBlank(c) || IsLineEnd(c) || c == '}') break;
            if (name.size() < kMaxNameRead) name.push_back(Lower(c));
            ++at_;
        }
        return Qub::PString(name);
    }

    // Looks ahead at the value after a name and returns to it; only a
    // container's '{' is consumed.
    ValueClass Classify() {
        const size_t start = at_;
        SkipBlanks();
        if (AtEnd()) return Restore(start, ValueClass::kNone);
        char c = text_[at_];
        if (IsLineEnd(c)) {
            SkipSpace();
            if (Peek() == '{') {
                ++at_;
                return ValueClass::kContainer;
            }
            return Restore(start, ValueClass::kNone);
        }
        if (c == '}') return Restore(start, ValueClass::kNone);
        if (c == '"') return Restore(start, ValueClass::kText);
        if (c == '{') {
            ++at_;
            return ValueClass::kContainer;
        }
        const size_t value = at_;
        if (IsDigit(c) || c == '.' || c == '-') {
            size_t q = c == '-' ? at_ + 1 : at_;
            bool point = false;
            for (; q < text_.size() && (IsDigit(text_[q]) || text_[q] == '.'); ++q) point = point || text_[q] == '.';
            while (q < text_.size() && IsBlank(text_[q])) ++q;
            if (q == text_.size() || IsLineEnd(text_[q])) return Restore(start, point ? ValueClass::kFloat : ValueClass::kInt);
        }
        size_t q = value;
        while (q < text_.size() && (IsDigit(text_[q]) || IsBlank(text_[q]) || text_[q] == ',' || text_[q] == '-' ||
                                    text_[q] == '.'))
            ++q;
        if (q == text_.size() || IsLineEnd(text_[q])) return Restore(start, ValueClass::kList);
        return Restore(start, ValueClass::kText);
    }

    ValueClass Restore(size_t position, ValueClass result) {
        at_ = position;
        return result;
    }

    // A value up to the line end; a quoted one up to its closing quote.
    std::string ReadValue() {
        SkipBlanks();
        std::string value;
        if (Peek() == '"') {
            ++at_;
            while (!AtEnd() && text_[at_] != '"') {
                char c = text_[at_++];
                if (IsLineEnd(c)) {
                    if (!AtEnd() && IsLineEnd(text_[at_]) && text_[at_] != c) ++at_;
                    value += "\r\n";
                } else {
                    value.push_back(c);
                }
            }
            if (!AtEnd()) ++at_;
        } else {
            while (!AtEnd() && !IsLineEnd(text_[at_]) && text_[at_] != '}') {
                if (text_[at_] == '\\' && at_ + 1 < text_.size() && text_[at_ + 1] == 'n') {
                    value += "\r\n";
                    at_ += 2;
                } else {
                    value.push_back(text_[at_++]);
                }
            }
        }
        return value;
    }

    // Numbers separated by blanks, tabs and commas, however long the list.
    std::vector<float> ReadNumberList() {
        std::string value = ReadValue();
        std::vector<float> numbers;
        size_t at = 0;
        while (at < value.size()) {
            size_t end = value.find_first_of(" \t,", at);
            if (end == std::string::npos) end = value.size();
            if (end > at) numbers.push_back(TextToFloat(std::string_view(value).substr(at, end - at)));
            at = end + 1;
        }
        return numbers;
    }

    void StoreText(SoupHandle& soup, const Qub::PString& name, std::string value) {
        if (IsKUIDText(value)) {
            soup.SetKUID(ParseKUID(value.c_str(), false), name);
            return;
        }
        if (!utf8_ && Qub::HasHighBytes(value)) value = Qub::AnsiToUtf8(value);
        soup.SetString(name, value);
    }

    std::string_view text_;
    size_t at_ = 0;
    bool utf8_;
    std::string error_;
};

}  // namespace

std::string NormaliseTagName(std::string_view name) {
    if (name.empty()) return "_";
    std::string out(name.substr(0, 1024));
    for (char& c : out) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x80 || c == '}')
            c = '_';
        else
            c = Lower(c);
    }
    // A leading '{' would read as the block of the tag before it.
    if (out[0] == '{') out[0] = '_';
    return out;
}

bool WriteSoupText(const SoupHandle& soup, ByteSink& sink, std::string* error) {
    TextWriter writer(sink);
    return writer.Run(soup, error);
}

bool ParseSoupText(SoupHandle& soup, std::string_view text, bool knownUtf8, std::string* error) {
    soup.Clear();
    // A NUL ends the text like the end of the file does.
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    if (text.substr(0, 3) == kByteOrderMark) {
        knownUtf8 = true;
        text.remove_prefix(3);
    }
    TextParser parser(text, knownUtf8);
    if (parser.ParseLevel(soup, 0)) return true;
    soup.Clear();
    if (error) *error = parser.Error();
    return false;
}

bool WriteSoupText(const SoupHandle& soup, TStream& stream, std::string* error) {
    TStreamSink sink(stream);
    return WriteSoupText(soup, sink, error);
}

bool ParseSoupText(SoupHandle& soup, TStream& stream, bool knownUtf8, std::string* error) {
    soup.Clear();
    if (!stream.IsOpen()) return true;
    int64_t size = stream.Size();
    int64_t at = stream.Tell();
    std::string text(size > at ? static_cast<size_t>(size - at) : 0, '\0');
    text.resize(stream.Read(text.data(), text.size()));
    return ParseSoupText(soup, text, knownUtf8, error);
}
