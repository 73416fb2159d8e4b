// Interned, reference-counted strings. Equal texts share one node of the
// process-wide cache, so equality of two PStrings is pointer identity.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Qub {

class PStringCache;

class PString {
public:
    struct Node {
        std::atomic<int32_t> refs;
        uint32_t length;
        size_t hash;
        void* arena;   // the block it shares with other nodes, or null
        char text[1];  // NUL-terminated, allocated to length + 1
    };

    PString() = default;
    PString(const char* text);  // NOLINT: implicit from C text, as the engine's
    PString(const char* text, size_t lengthCap);
    explicit PString(std::string_view text);
    explicit PString(const std::string& text) : PString(std::string_view(text)) {}
    PString(const PString& other);
    PString(PString&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    PString& operator=(const PString& other);
    PString& operator=(PString&& other) noexcept;
    ~PString();

    // printf-style formatting into a new interned string.
    static PString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Null for the empty string, as the engine's.
    const char* Text() const { return node_ ? node_->text : nullptr; }
    // Never null: "" for the empty string.
    const char* c_str() const { return node_ ? node_->text : ""; }
    std::string_view View() const { return node_ ? std::string_view(node_->text, node_->length) : std::string_view(); }
    size_t Size() const { return node_ ? node_->length : 0; }
    bool IsEmpty() const { return node_ == nullptr || node_->length == 0; }

    PString ToLower() const;
    PString ToUpper() const;
    // Position of the first occurrence of text, or -1.
    int Find(const char* text) const;
    // The C runtime's case-insensitive compare; the empty string equals only a null text.
    bool EqualsIgnoreCase(const char* text) const;
    PString operator+(const char* text) const;

    bool operator==(const PString& other) const { return node_ == other.node_; }
    bool operator!=(const PString& other) const { return node_ != other.node_; }
    const Node* NodePointer() const { return node_; }

    // Interns texts[0..count) into out[0..count) (which must be empty), much
    // faster than one at a time for many texts.
    static void InternMany(const std::string_view* texts, size_t count, PString* out);
    // Empties strings[0..count), much faster than one at a time for many.
    static void ReleaseMany(PString* strings, size_t count);

    // Number of live nodes in the cache (for tests and diagnostics).
    static size_t CacheSize();

private:
    explicit PString(Node* node) : node_(node) {}
    Node* node_ = nullptr;
    friend class PStringCache;
};

struct PStringHash {
    size_t operator()(const PString& s) const noexcept { return std::hash<const void*>()(s.NodePointer()); }
};

}  // namespace Qub
