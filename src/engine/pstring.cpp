#include "engine/pstring.h"

#include "engine/qstring.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <strings.h>
#include <utility>
#include <vector>

namespace Qub {

namespace {

uint64_t Mix(uint64_t a, uint64_t b) {
    unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

uint64_t Load64(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

uint64_t Load32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

constexpr uint64_t kSeed = 0x243F6A8885A308D3ull;
constexpr uint64_t kOdd1 = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kOdd2 = 0xBF58476D1CE4E5B9ull;

// Names are short and their hash is much of the cost of interning one, so a
// text of up to 16 bytes takes two loads and one multiplication.
size_t HashText(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    uint64_t a = 0, b = 0, h = kSeed ^ n;
    if (n <= 16) {
        if (n >= 8) {
            a = Load64(p);
            b = Load64(p + n - 8);
        } else if (n >= 4) {
            a = Load32(p);
            b = Load32(p + n - 4);
        } else if (n > 0) {
            a = (uint64_t{static_cast<uint8_t>(p[0])} << 16) | (uint64_t{static_cast<uint8_t>(p[n / 2])} << 8) |
                static_cast<uint8_t>(p[n - 1]);
        }
    } else {
        for (; n > 16; p += 16, n -= 16) h = Mix(Load64(p) ^ kOdd1, Load64(p + 8) ^ h);
        a = Load64(p + n - 16);
        b = Load64(p + n - 8);
    }
    return static_cast<size_t>(Mix(a ^ kOdd1, b ^ h ^ kOdd2) ^ h);
}

size_t NodeBytes(size_t length) { return (offsetof(PString::Node, text) + length + 1 + 7) & ~size_t{7}; }

void InitNode(PString::Node* node, std::string_view text, size_t hash, void* arena) {
    new (&node->refs) std::atomic<int32_t>(1);
    node->length = static_cast<uint32_t>(text.size());
    node->hash = hash;
    node->arena = arena;
    std::memcpy(node->text, text.data(), text.size());
    node->text[text.size()] = '\0';
}

// A block that the nodes of one batch are carved from; freed with its last node.
struct Arena {
    size_t live;  // nodes not yet freed; changed only under the cache lock
    alignas(8) char bytes[1];
};

}  // namespace

// One flat table with linear probing: a look-up costs about one cache miss
// for the slot and one for the node's text.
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
        size_t slot;
        if (PString::Node* found = Find(text, hash, &slot)) return found;
        void* memory = std::malloc(NodeBytes(text.size()));
        if (!memory) throw std::bad_alloc();
        auto* node = static_cast<PString::Node*>(memory);
        InitNode(node, text, hash, nullptr);
        Insert(slot, node);
        return node;
    }

    // Many texts under one lock: each batch's slots are fetched ahead, so that
    // the cache misses of the probes overlap, and its new nodes share one
    // allocation.
    void AcquireMany(const std::string_view* texts, size_t count, PString* out) {
        size_t hashes[kBatch];
        for (size_t start = 0; start < count; start += kBatch) {
            size_t n = std::min(kBatch, count - start);
            size_t bytes = 0;
            for (size_t i = 0; i < n; ++i) {
                hashes[i] = HashText(texts[start + i]);
                bytes += NodeBytes(texts[start + i].size());
                out[start + i] = PString();  // outside the lock, which releasing may take
            }
            Arena* arena = static_cast<Arena*>(std::malloc(offsetof(Arena, bytes) + bytes));
            if (!arena) throw std::bad_alloc();
            arena->live = 0;
            char* next = arena->bytes;
            bool unused;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                const size_t mask = slots_.size() - 1;
                for (size_t i = 0; i < std::min(n, kAhead); ++i) __builtin_prefetch(&slots_[hashes[i] & mask]);
                for (size_t i = 0; i < n; ++i) {
                    // In the loop that probes, not in a helper: the compiler drops
                    // a call whose only effect is a prefetch.
                    if (i + kAhead < n) __builtin_prefetch(&slots_[hashes[i + kAhead] & mask]);
                    std::string_view text = texts[start + i];
                    if (text.empty()) continue;
                    size_t slot;
                    PString::Node* node = Find(text, hashes[i], &slot);
                    if (!node) {
                        node = reinterpret_cast<PString::Node*>(next);
                        next += NodeBytes(text.size());
                        InitNode(node, text, hashes[i], arena);
                        ++arena->live;
                        Insert(slot, node);
                    }
                    out[start + i].node_ = node;
                }
                unused = arena->live == 0;
            }
            if (unused) std::free(arena);
        }
    }

    static void AddRef(PString::Node* node) {
        if (node) node->refs.fetch_add(1, std::memory_order_relaxed);
    }

    void Release(PString::Node* node) {
        if (!node || DropUnlessLast(node)) return;
        std::lock_guard<std::mutex> lock(mutex_);
        FreeIfLast(node);
    }

    void ReleaseMany(PString* strings, size_t count) {
        // Counts above one drop without the lock; the last references go in batches.
        PString::Node* last[kBatch];
        size_t hashes[kBatch];
        for (size_t at = 0; at < count;) {
            size_t n = 0;
            for (; at < count && n < kBatch; ++at) {
                PString::Node* node = std::exchange(strings[at].node_, nullptr);
                if (!node || DropUnlessLast(node)) continue;
                hashes[n] = node->hash;
                last[n++] = node;
            }
            if (n == 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            const size_t mask = slots_.size() - 1;
            for (size_t i = 0; i < std::min(n, kAhead); ++i) __builtin_prefetch(&slots_[hashes[i] & mask]);
            for (size_t i = 0; i < n; ++i) {
                if (i + kAhead < n) __builtin_prefetch(&slots_[hashes[i + kAhead] & mask]);
                FreeIfLast(last[i]);
            }
        }
    }

    size_t Size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return used_;
    }

private:
    static constexpr size_t kBatch = 256;
    // How many slots are fetched ahead of the probe: enough to overlap the
    // misses, few enough for the memory system to keep in flight.
    static constexpr size_t kAhead = 12;

    struct Slot {
        size_t hash;
        PString::Node* node;  // null: a free slot
    };

    // A count may reach zero only under the cache lock, so that Acquire never
    // revives a node that is being freed: true when a count above one dropped.
    static bool DropUnlessLast(PString::Node* node) {
        int32_t count = node->refs.load(std::memory_order_relaxed);
        while (count > 1) {
            if (node->refs.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) return true;
        }
        return false;
    }

    // Under the lock. A count of one is this caller's own reference, and no
    // other can appear meanwhile (only Acquire, which takes the lock, makes
    // one from nothing), so it needs no interlocked decrement.
    void FreeIfLast(PString::Node* node) {
        if (node->refs.load(std::memory_order_acquire) != 1 &&
            node->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        Erase(node);
        auto* arena = static_cast<Arena*>(node->arena);
        node->refs.~atomic<int32_t>();
        if (!arena)
            std::free(node);
        else if (--arena->live == 0)
            std::free(arena);
    }

    // The node of text with one more reference, or null with *slot the free
    // slot where it belongs.
    PString::Node* Find(std::string_view text, size_t hash, size_t* slot) {
        size_t mask = slots_.size() - 1;
        size_t i = hash & mask;
        for (; slots_[i].node; i = (i + 1) & mask) {
            PString::Node* node = slots_[i].node;
            if (slots_[i].hash == hash && node->length == text.size() &&
                std::memcmp(node->text, text.data(), text.size()) == 0) {
                node->refs.fetch_add(1, std::memory_order_relaxed);
                return node;
            }
        }
        *slot = i;
        return nullptr;
    }

    void Insert(size_t slot, PString::Node* node) {
        slots_[slot] = Slot{node->hash, node};
        if (2 * ++used_ > slots_.size()) Resize(slots_.size() * 2);
    }

    void Resize(size_t size) {
        std::vector<Slot> old(size, Slot{0, nullptr});
        old.swap(slots_);
        size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (!slot.node) continue;
            size_t i = slot.hash & mask;
            while (slots_[i].node) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    // Backward-shift deletion keeps every probe run unbroken without tombstones.
    void Erase(PString::Node* node) {
        size_t mask = slots_.size() - 1;
        size_t hole = node->hash & mask;
        while (slots_[hole].node != node) hole = (hole + 1) & mask;
        for (size_t i = (hole + 1) & mask; slots_[i].node; i = (i + 1) & mask) {
            size_t home = slots_[i].hash & mask;
            if (((i - home) & mask) >= ((i - hole) & mask)) {
                slots_[hole] = slots_[i];
                hole = i;
            }
        }
        slots_[hole] = Slot{0, nullptr};
        --used_;
        // The table keeps its size: programs load and free big trees in turn,
        // and a table that shrank would have to grow again every time.
    }

    std::mutex mutex_;
    std::vector<Slot> slots_ = std::vector<Slot>(1024, Slot{0, nullptr});
    size_t used_ = 0;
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

void PString::InternMany(const std::string_view* texts, size_t count, PString* out) {
    PStringCache::Instance().AcquireMany(texts, count, out);
}

void PString::ReleaseMany(PString* strings, size_t count) { PStringCache::Instance().ReleaseMany(strings, count); }

size_t PString::CacheSize() { return PStringCache::Instance().Size(); }

}  // namespace Qub
