// Binary tag files ("ZRC$"): the compact form of a configuration tree, used by
// config.chump, CDP packages, the interface text and inside the asset index.
// A file is loaded in one block, checked once, and then viewed in place: its
// containers decode their children only when asked. Edits are kept beside the
// file's bytes (hidden records, added children) until the tree is written.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/stream.h"
#include "config/byte_sink.h"
#include "config/chunk.h"
#include "config/key_chains.h"
#include "config/soup.h"
#include "engine/pstring.h"

// A file that yields a tree.
class ZRCFile : public Qub::ReferenceCount {
public:
    // The root container; the shared null chunk when the file holds no tree.
    virtual ZRCChunk::Ref GetRoot() = 0;
};

class WobBinaryFile : public ZRCFile {
public:
    static constexpr uint32_t kHeaderSize = 16;

    // Loads a tag file from the start of bytes (header, then tag stream);
    // later bytes are not looked at. False, with the reason in Error(), for a
    // file that fails any check; it then holds no tree.
    bool ReadFromMemory(const void* bytes, size_t size);
    // The same from a stream's position; the stream stands right after the
    // tag file (or after its header when the header was refused).
    bool Read(TStream& stream);

    ~WobBinaryFile() override;
    ZRCChunk::Ref GetRoot() override;
    uint32_t Version() const { return version_; }
    const std::string& Error() const { return error_; }

private:
    friend class WobBinarySoup;

    struct AlignedDelete {
        void operator()(uint8_t* p) const;
    };
    using AlignedBytes = std::unique_ptr<uint8_t[], AlignedDelete>;

    static constexpr uint32_t kNone = UINT32_MAX;
    // Zero bytes after the tag stream, so that short names may be read a word at a time.
    static constexpr size_t kTail = 16;
    static constexpr uint32_t kRootKey = UINT32_MAX;

    struct Record {
        uint32_t offset;  // of the record's length field in the tag stream
        uint8_t type;
        uint32_t payload;  // offset of the payload
        uint32_t payloadSize;
    };

    // One slot of the edit list: a hidden record, or a child added to a container.
    struct Edit {
        uint32_t record = kNone;
        uint32_t container = kNone;
        ZRCChunk::Ref chunk;
        Qub::PString name;
    };

    // What is known of one container of the file: its records and its edits.
    // Each stage is built once, on the first call that needs it.
    struct Container {
        enum Stage : uint8_t { kNew, kIndexed, kInterned, kNamed };
        std::atomic<uint8_t> stage{kNew};
        std::vector<uint32_t> records;  // offsets, in file order
        std::vector<Qub::PString> names;  // interned, one per record
        KeyChains named;                  // record numbers by name, in file order
        std::vector<uint32_t> hidden;     // record numbers, ascending
        std::set<uint32_t> added;         // edit slots, in edit-list order
        std::unordered_map<const void*, std::set<uint32_t>> addedNamed;
        std::unordered_map<ZRCChunk*, uint32_t> addedChunks;
        // The last position served among the added children, so walks stay linear.
        std::set<uint32_t>::const_iterator cursor;
        uint32_t cursorPosition = kNone;
    };

    // The header's checks: magic, a length that fits, at least length bytes
    // available after the header.
    bool CheckHeader(const uint8_t* header, uint64_t available, uint32_t* length);
    static AlignedBytes AllocateTagStream(uint32_t length);
    // Takes over a tag stream whose header passed and checks its records.
    bool Adopt(AlignedBytes bytes, uint32_t length);
    bool Fail(std::string reason);
    // Checks the records of a container and those nested in it; records,
    // when given, receives the offsets of the container's own records.
    bool Validate(uint32_t payload, uint32_t size, int depth, std::vector<uint32_t>* records);
    Record RecordAt(uint32_t offset) const;
    std::string_view NameAt(uint32_t offset) const;
    // The container of key, built up to stage.
    Container& Reach(uint32_t key, uint32_t payload, uint32_t size, Container::Stage stage);
    void Build(Container& c, uint32_t payload, uint32_t size, Container::Stage stage);
    void ReleaseNames();
    bool IsHidden(const Container& c, uint32_t number) const;
    uint32_t VisibleCount(const Container& c) const { return static_cast<uint32_t>(c.records.size() - c.hidden.size()); }
    uint32_t VisibleRecord(const Container& c, uint32_t position) const;
    uint32_t AddedSlot(Container& c, uint32_t position);
    uint32_t StoreEdit(Edit edit);
    ZRCChunk::Ref Decode(uint32_t offset);

    uint32_t version_ = 0;
    uint32_t length_ = 0;
    bool loaded_ = false;
    AlignedBytes bytes_;
    std::string error_;
    // Readers of one tree may run on several threads at once; they share the
    // container indexes and cursors, which this guards.
    std::mutex indexLock_;
    std::unordered_map<uint32_t, Container> containers_;
    std::vector<Edit> edits_;
    std::set<uint32_t> freeEdits_;
};

// A container of a binary tag file (the root, or a container record).
class WobBinarySoup : public ZRCChunk {
public:
    WobBinarySoup(WobBinaryFile* file, uint32_t key, uint32_t payload, uint32_t size)
        : file_(file), key_(key), payload_(payload), size_(size) {}

    Ref GetChild(const Qub::PString& name) override { return GetChildForEdit(name); }
    Ref GetChildForEdit(const Qub::PString& name) override;
    uint32_t GetChildCount() override;
    Qub::PString GetChildName(uint32_t index) override;
    Ref GetChildAt(uint32_t index, Qub::PString* name) override;
    // Added children come after the file's records, in the order they were added.
    void AddChild(const Qub::PString& name, ZRCChunk* chunk) override;
    // Hides a record of this container or drops an added child.
    void RemoveChild(ZRCChunk* chunk) override;
    // In-memory tags: a binary file's bytes are never changed.
    Ref CreateChunk(int32_t type, ZRCRawDataCore* raw) override;
    Ref CreateValue(int32_t type, const void* data, size_t size) override;
    int32_t GetType() override { return kZRCContainer; }
    Value GetValue() override { return Value{kZRCContainer, 0, nullptr}; }

    WobBinaryFile* File() const { return file_.Get(); }
    uint32_t RecordOffset() const { return key_; }

private:
    using Container = WobBinaryFile::Container;
    Container& At(Container::Stage stage) {
        Container* c = state_.load(std::memory_order_acquire);
        if (c && c->stage.load(std::memory_order_acquire) >= stage) return *c;
        c = &file_->Reach(key_, payload_, size_, stage);
        state_.store(c, std::memory_order_release);
        return *c;
    }
    Container& State() { return At(Container::kIndexed); }

    RefMP<WobBinaryFile> file_;
    std::atomic<Container*> state_{nullptr};
    uint32_t key_;  // offset of its record, or the root key
    uint32_t payload_;
    uint32_t size_;
};

// A value of a binary tag file: a view of its bytes (or, for old text, a
// converted copy), never changed in place.
class WobDataChunk : public ZRCChunk {
public:
    // A view of size bytes at data inside the file's tag stream.
    WobDataChunk(WobBinaryFile* file, uint32_t record, int32_t type, const uint8_t* data, uint32_t size)
        : file_(file), record_(record), type_(type), data_(size ? data : nullptr), size_(data ? size : 0) {}
    // Bytes of its own (old text converted).
    WobDataChunk(WobBinaryFile* file, uint32_t record, int32_t type, RefMP<ZRCRawDataCore> owned)
        : WobDataChunk(file, record, type, owned ? owned->Data() : nullptr, owned ? owned->Size() : 0) {
        owned_ = std::move(owned);
    }
    const uint8_t* GetData() override { return data_; }
    uint32_t GetDataSize() override { return size_; }
    int32_t GetType() override { return type_; }
    Value GetValue() override { return Value{type_, size_, data_}; }

    WobBinaryFile* File() const { return file_.Get(); }
    uint32_t RecordOffset() const { return record_; }

private:
    RefMP<WobBinaryFile> file_;
    uint32_t record_;
    int32_t type_;
    const uint8_t* data_;
    uint32_t size_;
    RefMP<ZRCRawDataCore> owned_;
};

// Writes a tree of any family as a version-1 tag file. Children are written
// by position. False with the reason in error when the tree cannot be stored
// (a name of 255 characters or more, a record or file beyond the format's
// limits, nesting beyond the depth limit, a failed write); the checks run
// before the first byte is written.
bool WriteSoupBinary(const SoupHandle& soup, ByteSink& sink, std::string* error);
// At the stream's position; a failed check writes nothing.
bool WriteSoupBinary(const SoupHandle& soup, TStream& stream, std::string* error);
