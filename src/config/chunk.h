// The node model of a configuration tree ("soup"): every node is a ZRCChunk,
// either a container of named children or a typed value over shared bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/ref_mp.h"
#include "engine/pstring.h"
#include "engine/reference_count.h"

// Chunk type codes.
enum ZRCType : int32_t {
    kZRCNull = 0,       // a tag without value
    kZRCContainer = 1,  // children instead of bytes
    kZRCRaw = 2,        // any bytes
    kZRCFloat = 3,      // IEEE 754 single-precision floats, 4 bytes each
    kZRCText = 4,       // characters, up to the first NUL
    kZRCInt = 6,        // 32-bit signed integers
    kZRCKUID = 7,       // packed word, then content id
};

// Readers refuse trees that nest deeper than this, so every walk over a tree
// has a bounded depth.
constexpr int kMaxSoupDepth = 512;

class ZRCChunk;

// An immutable, shared block of value bytes: owned, or a view into bytes that
// a counted owner (a chunk, a binary tag file) keeps alive.
class ZRCRawDataCore : public Qub::ReferenceCount {
public:
    // Each gives null for no bytes, so no data and empty data are the same.
    static RefMP<ZRCRawDataCore> CreateOwned(size_t length, std::unique_ptr<uint8_t[]> data);
    static RefMP<ZRCRawDataCore> CreateCopy(size_t length, const void* data);
    static RefMP<ZRCRawDataCore> CreateView(size_t length, const void* data, Qub::ReferenceCount* owner);
    // A view of the chunk's value bytes, the chunk as owner.
    static RefMP<ZRCRawDataCore> FromChunk(ZRCChunk* chunk);

    const uint8_t* Data() const { return data_; }
    uint32_t Size() const { return size_; }
    // The bytes up to the first NUL, at most the size.
    std::string_view Text() const;

private:
    ZRCRawDataCore(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

    const uint8_t* data_;
    uint32_t size_;
    std::unique_ptr<uint8_t[]> owned_;
    RefMP<Qub::ReferenceCount> owner_;
};

// The text of a value: its bytes up to the first NUL, at most size.
std::string_view TextOfBytes(const uint8_t* data, size_t size);

// Receives the children of a container in order. No references are taken:
// the name and the chunk are valid during the call, while the tree is not
// changed.
class ZRCChildVisitor {
public:
    // False stops the visit.
    virtual bool Visit(const Qub::PString& name, ZRCChunk* child) = 0;

protected:
    ~ZRCChildVisitor() = default;
};

// Abstract node. The base behaviour is that of a node without children and
// without value; the shared null chunk is an instance of it.
class ZRCChunk : public Qub::ReferenceCount {
public:
    using Ref = RefMP<ZRCChunk>;

    // The first child of that name (exact), else the shared null chunk.
    virtual Ref GetChild(const Qub::PString& name);
    virtual Ref GetChildForEdit(const Qub::PString& name);
    virtual uint32_t GetChildCount();
    // The name at a position; empty past the end.
    virtual Qub::PString GetChildName(uint32_t index);
    // The child at a position (and its name), so that children of one name
    // stay apart; the shared null chunk past the end.
    virtual Ref GetChildAt(uint32_t index, Qub::PString* name = nullptr);
    // Every child in order, as GetChildAt gives them; false when the visitor stopped.
    virtual bool VisitChildren(ZRCChildVisitor& visitor);
    virtual void SortChildren();
    // Exchanges the chunks of the entries holding a and b; names stay.
    virtual void SwapChildren(ZRCChunk* a, ZRCChunk* b);
    // Appends a child (a null chunk is ignored).
    virtual void AddChild(const Qub::PString& name, ZRCChunk* chunk);
    // Removes the first entry holding that chunk.
    virtual void RemoveChild(ZRCChunk* chunk);
    // What every setter does: removes the child of that name as
    // GetChildForEdit and RemoveChild find it, then appends chunk.
    virtual void ReplaceChild(const Qub::PString& name, ZRCChunk* chunk);
    // A new chunk of this node's family: a container for type 1, else a value.
    virtual Ref CreateChunk(int32_t type, ZRCRawDataCore* raw);
    // A new value chunk of this node's family holding a copy of size bytes;
    // as CreateChunk over ZRCRawDataCore::CreateCopy, in fewer allocations.
    virtual Ref CreateValue(int32_t type, const void* data, size_t size);
    virtual const uint8_t* GetData();
    virtual uint32_t GetDataSize();
    virtual int32_t GetType();
    virtual void SetData(int32_t type, ZRCRawDataCore* raw);

    // The type and bytes of GetType, GetData and GetDataSize in one call, for
    // walks that visit every value of a large tree.
    struct Value {
        int32_t type;
        uint32_t size;
        const uint8_t* data;
    };
    virtual Value GetValue();

    // The process-wide null chunk, with a reference added.
    static Ref Null();
    // True for a null pointer or the shared null chunk itself.
    static bool IsSharedNull(ZRCChunk* chunk);
    // True for a null pointer, the shared null chunk and any chunk of type 0.
    static bool IsNull(ZRCChunk* chunk) { return chunk == nullptr || chunk->GetType() == kZRCNull; }

    // Replaces destination's value and children by a deep copy of source.
    // Children are copied by position; value bytes are shared, not copied.
    static void CopyTree(ZRCChunk* destination, ZRCChunk* source);

protected:
    ZRCChunk() = default;
    ~ZRCChunk() override = default;

private:
    static ZRCChunk* SharedNullPointer();
};
