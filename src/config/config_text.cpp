#include "config/config_text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "config/tag_tree.h"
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

// The characters that end a name, and those that end an unquoted value.
struct StopTable {
    bool stops[256] = {};
    constexpr explicit StopTable(std::string_view characters) {
        for (char c : characters) stops[static_cast<unsigned char>(c)] = true;
    }
    bool operator[](char c) const { return stops[static_cast<unsigned char>(c)]; }
};
constexpr StopTable kNameEnd(" \t\r\n}");
constexpr StopTable kValueEnd("\r\n}");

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

// Bytes that outlive the reading of a value: names and values that are not
// found as they stand in the text. Blocks never move, so views into them stay
// valid until Reset.
class TextArena {
public:
    std::string_view Copy(std::string_view text) {
        if (text.empty()) return std::string_view();
        if (block_ == blocks_.size() || kBlock - used_ < text.size()) {
            if (block_ < blocks_.size()) ++block_;
            if (block_ == blocks_.size() || text.size() > kBlock) {
                blocks_.emplace(blocks_.begin() + static_cast<std::ptrdiff_t>(block_),
                                new char[std::max(kBlock, text.size())]);
            }
            used_ = 0;
        }
        char* at = blocks_[block_].get() + used_;
        std::memcpy(at, text.data(), text.size());
        used_ = text.size() > kBlock ? kBlock : used_ + text.size();
        return std::string_view(at, text.size());
    }
    // Every view handed out so far becomes invalid; the blocks are kept.
    void Reset() {
        block_ = 0;
        used_ = 0;
    }

private:
    static constexpr size_t kBlock = 65536;
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t block_ = 0;
    size_t used_ = 0;
};

// A tag read from the text whose setter has not run yet.
struct PendingTag {
    enum Kind : uint8_t { kNull, kContainer, kInt, kFloat, kFloats, kKUID, kText };
    WobContainerTag* target;
    Kind kind;
    int32_t number;          // kInt
    float real;              // kFloat
    uint32_t first, count;   // kFloats: floats [first, first + count)
    KUID kuid;               // kKUID
    std::string_view text;   // kText
    ZRCChunk::Ref child;     // kContainer
};

// Tags are read into a batch and stored when the batch is full: the names of
// a batch are interned at once, which overlaps the cache misses that
// interning them one by one would cost in the string table, and each setter's
// look-up among its container's children is fetched ahead. Setters run in
// the order of the text, a container's after its own tags'.
class TextParser {
public:
    TextParser(std::string_view text, bool utf8) : text_(text), utf8_(utf8) {}

    bool Parse(SoupHandle& soup) {
        ZRCChunk::Ref root = CreateMemoryChunk(kZRCContainer, nullptr);
        root_ = static_cast<WobContainerTag*>(root.Get());
        if (!ScanLevel(root_, 0)) return false;
        Flush();
        // The setters make a null handle a container, except that of an empty
        // number list, which only removes.
        if (rootTouched_) soup = SoupHandle::FromChunk(root.Get());
        return true;
    }

    const std::string& Error() const { return error_; }

private:
    static constexpr size_t kBatch = 128;

    // Reads the tags of one container up to its end.
    bool ScanLevel(WobContainerTag* container, int depth) {
        for (;;) {
            std::string_view name = ReadTagName();
            if (name.empty()) return true;
            PendingTag tag{};
            tag.target = container;
            switch (Classify()) {
                case ValueClass::kNone:
                    tag.kind = PendingTag::kNull;
                    break;
                case ValueClass::kContainer: {
                    if (depth + 1 > kMaxSoupDepth) {
                        error_ = Qub::Format("containers nest deeper than %d levels", kMaxSoupDepth);
                        return false;
                    }
                    tag.kind = PendingTag::kContainer;
                    tag.child = CreateMemoryChunk(kZRCContainer, nullptr);
                    if (!ScanLevel(static_cast<WobContainerTag*>(tag.child.Get()), depth + 1)) return false;
                    size_t before = at_;
                    SkipSpace();
                    if (Peek() == '}')
                        ++at_;
                    else
                        at_ = before;
                    break;
                }
                case ValueClass::kInt:
                    tag.kind = PendingTag::kInt;
                    tag.number = TextToInt(ReadValue());
                    break;
                case ValueClass::kFloat:
                    tag.kind = PendingTag::kFloat;
                    tag.real = TextToFloat(ReadValue());
                    break;
                case ValueClass::kList:
                    tag.kind = PendingTag::kFloats;
                    ReadNumberList(tag);
                    break;
                case ValueClass::kText:
                    ScanText(tag, ReadValue());
                    break;
            }
            Add(name, std::move(tag));
        }
    }

    // The batch is stored as soon as it is full, before the next tag's name
    // and value are copied into the arena that storing resets.
    void Add(std::string_view name, PendingTag&& tag) {
        texts_[count_] = name;
        batch_[count_++] = std::move(tag);
        if (count_ == kBatch) Flush();
    }

    void Flush() {
        Qub::PString::InternMany(texts_, count_, names_);
        SoupHandle handle;
        WobContainerTag* current = nullptr;
        for (size_t i = 0; i < count_; ++i) {
            // In this loop rather than in a helper: a call whose only effect
            // is a prefetch is dropped by the compiler.
            constexpr size_t kAhead = 8;
            if (i + kAhead < count_) __builtin_prefetch(batch_[i + kAhead].target->ChildNameSlot(names_[i + kAhead]));
            PendingTag& tag = batch_[i];
            if (tag.target != current) {
                current = tag.target;
                handle = SoupHandle::FromChunk(current);
            }
            Store(handle, names_[i], tag);
            tag.child = nullptr;
        }
        Qub::PString::ReleaseMany(names_, count_);
        count_ = 0;
        arena_.Reset();
        floats_.clear();
    }

    void Store(SoupHandle& soup, const Qub::PString& name, const PendingTag& tag) {
        if (tag.target == root_ && (tag.kind != PendingTag::kFloats || tag.count > 0)) rootTouched_ = true;
        switch (tag.kind) {
            case PendingTag::kNull:
                soup.SetNull(name);
                break;
            case PendingTag::kContainer: {
                SoupHandle child = SoupHandle::FromChunk(tag.child.Get());
                soup.SetContainer(name, child);
                break;
            }
            case PendingTag::kInt:
                soup.SetInt(name, tag.number);
                break;
            case PendingTag::kFloat:
                soup.SetFloat(name, tag.real);
                break;
            case PendingTag::kFloats:
                soup.SetFloatArray(name, std::span<const float>(floats_.data() + tag.first, tag.count));
                break;
            case PendingTag::kKUID:
                soup.SetKUID(tag.kuid, name);
                break;
            case PendingTag::kText:
                soup.SetString(name, tag.text);
                break;
        }
    }

    bool AtEnd() const { return at_ >= text_.size(); }
    // The next character, or NUL at the end.
    char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
    void SkipBlanks() {
        // Values start in column 40, so runs of blanks are long: eight at a time.
        while (at_ + 8 <= text_.size()) {
            uint64_t word;
            std::memcpy(&word, text_.data() + at_, 8);
            if (word != 0x2020202020202020ull) break;
            at_ += 8;
        }
        while (!AtEnd() && IsBlank(text_[at_])) ++at_;
    }
    void SkipSpace() {
        while (!AtEnd() && (IsBlank(text_[at_]) || IsLineEnd(text_[at_]))) ++at_;
    }

    // Lower-cased; a view of the text itself when it holds no capital.
    std::string_view ReadTagName() {
        SkipSpace();
        const size_t start = at_;
        bool capital = false;
        while (!AtEnd() && !kNameEnd[text_[at_]]) {
            capital = capital || static_cast<unsigned char>(text_[at_] - 'A') < 26;
            ++at_;
        }
        std::string_view name = text_.substr(start, std::min(at_ - start, kMaxNameRead));
        if (!capital) return name;
        scratch_.assign(name);
        for (char& c : scratch_) c = Lower(c);
        return arena_.Copy(scratch_);
    }

    // Looks ahead at the value after a name and returns to where it begins
    // (the blanks before it skipped, as every reader of a value or a name
    // skips them); only a container's '{' is consumed.
    ValueClass Classify() {
        SkipBlanks();
        const size_t value = at_;
        if (AtEnd()) return ValueClass::kNone;
        char c = text_[at_];
        if (IsLineEnd(c)) {
            SkipSpace();
            if (Peek() == '{') {
                ++at_;
                return ValueClass::kContainer;
            }
            return Restore(value, ValueClass::kNone);
        }
        if (c == '}') return ValueClass::kNone;
        if (c == '"') return ValueClass::kText;
        if (c == '{') {
            ++at_;
            return ValueClass::kContainer;
        }
        if (IsDigit(c) || c == '.' || c == '-') {
            size_t q = c == '-' ? at_ + 1 : at_;
            bool point = false;
            for (; q < text_.size() && (IsDigit(text_[q]) || text_[q] == '.'); ++q) point = point || text_[q] == '.';
            while (q < text_.size() && IsBlank(text_[q])) ++q;
            if (q == text_.size() || IsLineEnd(text_[q])) return point ? ValueClass::kFloat : ValueClass::kInt;
        }
        size_t q = value;
        while (q < text_.size() && (IsDigit(text_[q]) || IsBlank(text_[q]) || text_[q] == ',' || text_[q] == '-' ||
                                    text_[q] == '.'))
            ++q;
        if (q == text_.size() || IsLineEnd(text_[q])) return ValueClass::kList;
        return ValueClass::kText;
    }

    ValueClass Restore(size_t position, ValueClass result) {
        at_ = position;
        return result;
    }

    // A value up to the line end; a quoted one up to its closing quote. A
    // view of the text itself when nothing in it is rewritten, else of the
    // scratch buffer until the next value is read.
    std::string_view ReadValue() {
        SkipBlanks();
        if (Peek() == '"') {
            const size_t start = ++at_;
            size_t close = text_.find('"', start);
            if (close == std::string_view::npos) close = text_.size();
            std::string_view inside = text_.substr(start, close - start);
            at_ = close < text_.size() ? close + 1 : close;
            if (!std::memchr(inside.data(), '\r', inside.size()) && !std::memchr(inside.data(), '\n', inside.size()))
                return inside;
            // Every line break inside becomes CR LF.
            scratch_.clear();
            for (size_t i = 0; i < inside.size(); ++i) {
                char c = inside[i];
                if (IsLineEnd(c)) {
                    if (i + 1 < inside.size() && IsLineEnd(inside[i + 1]) && inside[i + 1] != c) ++i;
                    scratch_ += "\r\n";
                } else {
                    scratch_.push_back(c);
                }
            }
            return scratch_;
        }
        const size_t start = at_;
        while (!AtEnd() && !kValueEnd[text_[at_]]) ++at_;
        std::string_view value = text_.substr(start, at_ - start);
        if (value.find("\\n") == std::string_view::npos) return value;
        // The two characters backslash and n stand for CR LF.
        scratch_.clear();
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
                scratch_ += "\r\n";
                ++i;
            } else {
                scratch_.push_back(value[i]);
            }
        }
        return scratch_;
    }

    // Numbers separated by blanks, tabs and commas, however long the list.
    void ReadNumberList(PendingTag& tag) {
        std::string_view value = ReadValue();
        tag.first = static_cast<uint32_t>(floats_.size());
        size_t at = 0;
        while (at < value.size()) {
            size_t end = value.find_first_of(" \t,", at);
            if (end == std::string_view::npos) end = value.size();
            if (end > at) floats_.push_back(TextToFloat(value.substr(at, end - at)));
            at = end + 1;
        }
        tag.count = static_cast<uint32_t>(floats_.size() - tag.first);
    }

    void ScanText(PendingTag& tag, std::string_view value) {
        if (IsKUIDText(value)) {
            tag.kind = PendingTag::kKUID;
            // The parser wants its text NUL-terminated; a KUID tag is short.
            char small[64];
            if (value.size() < sizeof small) {
                std::memcpy(small, value.data(), value.size());
                small[value.size()] = '\0';
                tag.kuid = ParseKUID(small, false);
            } else {
                tag.kuid = ParseKUID(value, false);
            }
            return;
        }
        tag.kind = PendingTag::kText;
        if (!utf8_ && Qub::HasHighBytes(value))
            tag.text = arena_.Copy(Qub::AnsiToUtf8(value));
        else if (value.data() == scratch_.data())
            tag.text = arena_.Copy(value);
        else
            tag.text = value;
    }

    std::string_view text_;
    size_t at_ = 0;
    bool utf8_;
    std::string error_;
    std::string scratch_;
    TextArena arena_;
    std::vector<float> floats_;
    WobContainerTag* root_ = nullptr;
    bool rootTouched_ = false;
    std::string_view texts_[kBatch];
    Qub::PString names_[kBatch];
    PendingTag batch_[kBatch];
    size_t count_ = 0;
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
    if (parser.Parse(soup)) return true;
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
