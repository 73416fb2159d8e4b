// Geometry chunks over one packed vertex format V (engine/vertex.h): the
// records live in one shared block, and item offsets come from V's
// item-offset table. GeometryChunkNmlTemplate adds a shared block of normals
// (one per vertex) outside the records, for formats without a normal item.
#pragma once

#include <algorithm>
#include <cstring>

#include "engine/geometry_chunk.h"
#include "engine/shared_array.h"
#include "engine/vertex.h"

namespace Qub {

// Records are reached through a SharedArray, so several chunks can point at one block. A chunk
// gets a block of its own when DuplicateVertexArray or ResizeVertexArray replaces vertices_ with
// the result of Resized. Code that means to change the vertices of one instance only must call one
// of them first, because the array accessors return the shared records as they are.
template <typename V>
class GeometryChunkTemplate : public GeometryChunk {
public:
    GeometryChunkTemplate(uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount, uint32_t faceNormalCount,
                          uint32_t flags, ChunkArrays arrays = ChunkArrays::kZeroed)
        : GeometryChunk(vertexCount, faceCount, indexCount, faceNormalCount, flags, arrays),
          vertices_(MakeChunkArray<V>(vertexCount, arrays)) {}

    // Only the format and the flags carry over; the new chunk has its own zeroed arrays of the
    // sizes asked for, and no records are copied.
    AutoReference<GeometryChunk> CreateInstance(uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount,
                                                uint32_t faceNormalCount) const override {
        return AutoReference<GeometryChunk>::Adopt(
            new GeometryChunkTemplate(vertexCount, faceCount, indexCount, faceNormalCount, GetFlags()));
    }
    AutoReference<GeometryChunk> CreateInstance() const override {
        auto copy = AutoReference<GeometryChunk>::Adopt(new GeometryChunkTemplate(*this, ShareTag{}));
        return copy;
    }

    // The new block has the vertex capacity, not the count, as its length, so spare room behind
    // the last vertex survives. A chunk with no block is left alone, static buffer included.
    void DuplicateVertexArray(Display& display) override {
        if (!vertices_) return;
        vertices_ = vertices_.Resized(GetVertexCapacity());
        if (GetStaticVertexBuffer()) RebuildVertexBuffer(display);
    }
    void ResizeVertexArray(Display& display, uint32_t n) override {
        // Read before the resize, since afterwards vertices_ can hold a block even if the chunk
        // began without one, and only a chunk that had one gets its buffer rebuilt.
        bool hadBlock = static_cast<bool>(vertices_);
        vertices_ = vertices_.Resized(n);
        // The count becomes n at once: growing 4 vertices to 6 keeps the four records and already
        // counts the two new ones, which the caller has to fill. Count and capacity are set before
        // the rebuild so that it sees the new size.
        SetVertexCount(n);
        SetVertexCapacity(n);
        if (hadBlock && GetStaticVertexBuffer()) RebuildVertexBuffer(display);
    }

    // The count includes this chunk's own hold: 1 means unshared, and a source with one instance
    // gives 2.
    bool SharesVertexData() const override { return vertices_.ShareCount() > 1; }
    void* GetVertexArray(int) override { return vertices_.Data(); }
    const void* GetVertexArray(int) const override { return vertices_.Data(); }
    V* GetVertices() { return vertices_.Data(); }
    const SharedArray<V>& VertexBlock() const { return vertices_; }

    int GetVertexTypeID() const override { return V::kTypeId; }
    uint32_t GetVertexSize(int) const override { return sizeof(V); }
    // The item is signed, so both bounds are tested before the table is read.
    int32_t GetItemOffset(int item) const override {
        return item >= 0 && item < kVertexItemCount ? V::vertexItemOffset[item].offset : -1;
    }

protected:
    // Tells the sharing constructor apart from a plain copy; protected, so that a derived chunk
    // can pass it on.
    struct ShareTag {};
    // The copy of CreateInstance(): same state, shared blocks.
    GeometryChunkTemplate(const GeometryChunkTemplate& other, ShareTag)
        : GeometryChunk(0, 0, 0, 0, other.GetFlags()), vertices_(other.vertices_) {
        // The base was made with zero counts and the flags alone, so the rest of the state has to
        // come from this call.
        InitInstance(other);
    }

private:
    SharedArray<V> vertices_;
};

// Element i of normals_ belongs to record i, so operations that resize, duplicate or append
// vertices are overridden here to treat both blocks alike.
template <typename V>
class GeometryChunkNmlTemplate : public GeometryChunkTemplate<V> {
    using Base = GeometryChunkTemplate<V>;

public:
    GeometryChunkNmlTemplate(uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount, uint32_t faceNormalCount,
                             uint32_t flags)
        : Base(vertexCount, faceCount, indexCount, faceNormalCount, flags), normals_(vertexCount) {}

    AutoReference<GeometryChunk> CreateInstance(uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount,
                                                uint32_t faceNormalCount) const override {
        return AutoReference<GeometryChunk>::Adopt(
            new GeometryChunkNmlTemplate(vertexCount, faceCount, indexCount, faceNormalCount, this->GetFlags()));
    }
    AutoReference<GeometryChunk> CreateInstance() const override {
        return AutoReference<GeometryChunk>::Adopt(new GeometryChunkNmlTemplate(*this, typename Base::ShareTag{}));
    }

    void DuplicateVertexArray(Display& display) override {
        Base::DuplicateVertexArray(display);
        // Without this a duplicated instance would still write its normals into the source's
        // block.
        if (normals_) normals_ = normals_.Resized(this->GetVertexCapacity());
    }
    void ResizeVertexArray(Display& display, uint32_t n) override {
        // The normals are resized first, so the block already has n elements when the base sets
        // the vertex count to n.
        if (normals_) normals_ = normals_.Resized(n);
        Base::ResizeVertexArray(display, n);
    }
    bool AppendChunk(Display& display, const GeometryChunk& other) override {
        // Taken before the base appends, which raises the count. Appending 2 vertices to 3 gives
        // first = 3, so the other chunk's normal 1 lands at element 4.
        uint32_t first = this->GetVertexCount();
        if (!Base::AppendChunk(display, other)) return false;
        StridedArray<const Vector3> theirs = other.GetVector3Array(kItemNormal);
        if (normals_ && theirs) {
            // Limits the copy to the room behind first. The subtraction is unsigned, so the block
            // must hold at least first elements.
            uint32_t count = std::min<uint32_t>(other.GetVertexCount(), static_cast<uint32_t>(normals_.Size()) - first);
            for (uint32_t i = 0; i < count; ++i) normals_[first + i] = theirs[i];
        }
        return true;
    }

    // Item 4 comes from the normal block, whatever the format's table says.
    StridedArray<Vector3> GetVector3Array(int item, int stream = 0) override {
        // The stride is that of a lone Vector3, not of a record, because these normals are packed
        // by themselves; 0 stands for no block.
        if (item == kItemNormal) return {normals_.Data(), normals_ ? uint32_t{sizeof(Vector3)} : 0};
        return Base::GetVector3Array(item, stream);
    }
    StridedArray<const Vector3> GetVector3Array(int item, int stream = 0) const override {
        if (item == kItemNormal) return {normals_.Data(), normals_ ? uint32_t{sizeof(Vector3)} : 0};
        return Base::GetVector3Array(item, stream);
    }
    const SharedArray<Vector3>& NormalBlock() const { return normals_; }

private:
    GeometryChunkNmlTemplate(const GeometryChunkNmlTemplate& other, typename Base::ShareTag tag)
        : Base(other, tag), normals_(other.normals_) {}

    SharedArray<Vector3> normals_;
};

}  // namespace Qub
