#include "engine/pstring.h"

#include "engine/qstring.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <strings.h>
#include <unordered_set>

namespace Qub {

namespace {

size_t HashText(std::string_view text) { return std::hash<std::string_view>()(text); }

struct NodeHash {
    using is_transparent = void;
    size_t operator()(const PString::Node* n) const noexcept { return n->hash; }
    size_t operator()(std::string_view s) const noexcept { return HashText(s); }
};

struct NodeEq {
    using is_transparent = void;
    static std::string_view V(const PString::Node* n) { return std::string_view(n->text, n->length); }
    bool operator()(const PString::Node* a, const PString::Node* b) const noexcept { return a == b; }
    bool operator()(std::string_view a, const PString::Node* b) const noexcept { return a == V(b); }
    bool operator()(const PString::Node* a, std::string_view b) const noexcept { return V(a) == b; }
};

}  // namespace

class PStringCache {
public:
    static PStringCache& Instance() {
        // Never destroyed: strings held by static objects may be released after main.
        static PStringCache* cache = new PStringCache;
        return *cache;
    }

    PString::Node* Acquire(std::string_view text) {
        if (text.empty()) return nullptr;
        size_t hash = HashText(text);
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = nodes_.find(text);
        if (it != nodes_.end()) {
            (*it)->refs.fetch_add(1, std::memory_order_relaxed);
            return *it;
        }
        void* memory = std::malloc(offsetof(PString::Node, text) + text.size() + 1);
        if (!memory) throw std::bad_alloc();
        auto* node = static_cast<PString::Node*>(memory);
        new (&node->refs) std::atomic<int32_t>(1);
        node->length = static_cast<uint32_t>(text.size());
        node->hash = hash;
        std::memcpy(node->text, text.data(), text.size());
        node->text[text.size()] = '\0';
        nodes_.insert(node);
        return node;
    }

    static void AddRef(PString::Node* node) {
        if (node) node->refs.fetch_add(1, std::memory_order_relaxed);
    }

    void Release(PString::Node* node) {
        if (!node) return;
        // A count may reach zero only under the cache lock, so that Acquire never
        // revives a node that is being freed.
        int32_t count = node->refs.load(std::memory_order_relaxed);
        while (count > 1) {
            if (node->refs.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (node->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            nodes_.erase(node);
            node->refs.~atomic<int32_t>();
            std::free(node);
        }
    }

    size_t Size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return nodes_.size();
    }

private:
    std::mutex mutex_;
    std::unordered_set<PString::Node*, NodeHash, NodeEq> nodes_;
};

PString::PString(const char* text) : node_(text ? PStringCache::Instance().Acquire(text) : nullptr) {}

PString::PString(const char* text, size_t lengthCap)
    : node_(text ? PStringCache::Instance().Acquire(std::string_view(text, strnlen(text, lengthCap))) : nullptr) {}

PString::PString(std::string_view text) : node_(PStringCache::Instance().Acquire(text)) {}

PString::PString(const PString& other) : node_(other.node_) { PStringCache::AddRef(node_); }

PString& PString::operator=(const PString& other) {
    if (node_ != other.node_) {
        PStringCache::AddRef(other.node_);
        PStringCache::Instance().Release(node_);
        node_ = other.node_;
    }
    return *this;
}

PString& PString::operator=(PString&& other) noexcept {
    if (this != &other) {
        PStringCache::Instance().Release(node_);
        node_ = other.node_;
        other.node_ = nullptr;
    }
    return *this;
}

PString::~PString() { PStringCache::Instance().Release(node_); }

PString PString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return PString(std::string_view(text));
}

PString PString::ToLower() const {
    std::string s(View());
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return PString(std::string_view(s));
}

PString PString::ToUpper() const {
    std::string s(View());
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return PString(std::string_view(s));
}

int PString::Find(const char* text) const {
    if (!text) return -1;
    size_t pos = View().find(text);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

bool PString::EqualsIgnoreCase(const char* text) const {
    if (node_ == nullptr) return text == nullptr;
    if (text == nullptr) return false;
    return strcasecmp(node_->text, text) == 0;
}

PString PString::operator+(const char* text) const {
    std::string s(View());
    if (text) s += text;
    return PString(std::string_view(s));
}

size_t PString::CacheSize() { return PStringCache::Instance().Size(); }

}  // namespace Qub
