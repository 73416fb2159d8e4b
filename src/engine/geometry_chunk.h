// Geometry chunks: one drawable piece of a mesh. A chunk holds a vertex array
// (its record format chosen by the concrete class, see
// geometry_chunk_template.h), a 16-bit index array, a vertex type for the
// display, optional static display buffers, and per-chunk extras (named float
// properties, face normals and neighbours, influence matrices, a vertex
// program, an opacity).
//
// Contract for mesh code: a material makes the chunk (Material::
// CreateGeometryChunk) with the creation flags below; the mesh fills it
// through GetVertexArray and the typed accessors, sets counts, then calls
// InitializeBuffers. CreateInstance() makes a copy that shares vertex, index
// and face data until DuplicateVertexArray / DuplicateIndexArray /
// DuplicateUnsharedArrays or a resize gives it its own.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/matrix.h"
#include "engine/pstring.h"
#include "engine/reference_count.h"
#include "engine/shared_array.h"

namespace Qub {

class Display;
class IndexBuffer;
class ResourceDatabase;
class VertexBuffer;
class VertexProgram;
class VertexType;
struct Viewport;

// How a material is asked to build a chunk; every field is optional advice.
struct StandardChunkHint {
    enum FlagsWord : uint32_t { kFlagByteValid = 1 };
    enum FlagByte : uint8_t {
        kVertexColours = 1,     // the vertices carry colours (software lighting)
        kSkinned = 2,           // the vertices carry bone weights
        kSoftwareSkinning = 4,  // skinned on the processor, not by the vertex program
        kFloatBoneWeights = 8,  // hardware skinning with float weight items
        kUnsetArrays = 16,      // the maker writes every record, index and face normal itself
    };
    enum Usage : int32_t {
        kUsageDefault = 0,
        kUsageDynamic = 1,  // rewritten often: dynamic display buffers
        kUsageStatic = 2,
        kUsageMemory = 3,  // drawn from memory: no static display buffer
    };

    uint32_t flags = kFlagByteValid;
    uint8_t flagByte = 0;
    int32_t vertexUsage = kUsageStatic;
    int32_t indexUsage = kUsageStatic;
    int32_t weightsPerVertex = 0;
    int32_t bonesPerChunk = 0;
    int32_t texCoordSets = 1;
    float chunkParameter = 0;
    ResourceDatabase* database = nullptr;
};

// A typed view of one vertex item across the records: element i lies
// stride bytes after element i - 1. Empty (null, stride 0) when the chunk
// has no such item.
template <typename T>
struct StridedArray {
    T* data = nullptr;
    uint32_t stride = 0;

    explicit operator bool() const { return data != nullptr; }
    T& operator[](size_t i) const {
        using Byte = std::conditional_t<std::is_const_v<T>, const unsigned char, unsigned char>;
        return *reinterpret_cast<T*>(reinterpret_cast<Byte*>(data) + i * stride);
    }
};

// Which part of a chunk's indices one draw uses.
struct PrimitiveRange {
    int32_t indexCount = 0;
    const uint16_t* indices = nullptr;
    int32_t primitiveCount = 0;
    int32_t primitiveKind = 0;  // a GeometryChunk::primitiveLookup code
};

// How a new chunk's vertex, index and face-normal arrays start: zeroed, or
// unset for a maker that writes every element of them.
enum class ChunkArrays { kZeroed, kUnset };

template <typename T>
SharedArray<T> MakeChunkArray(size_t count, ChunkArrays arrays) {
    if (arrays == ChunkArrays::kUnset) return SharedArray<T>(count, typename SharedArray<T>::Unset{});
    return SharedArray<T>(count);
}

// One face's neighbours across its three edges: (chunk << 16) | face, or
// 0xFFFFFFFF where the edge has none.
struct FaceNeighbors {
    uint32_t edge[3];
};

class GeometryChunk : public ReferenceCount {
public:
    enum CreationFlags : uint32_t {
        kPrimitiveMask = 0x1F,  // the primitive type, one of the kPrimitive values
        kVertexColoursFlag = 0x20,
        kSoftwareSkinned = 0x40,
        kHardwareSkinned = 0x80,
        kNoStaticIndexBuffer = 0x100,
        kPerInstanceData = 0x1000,  // each instance keeps its own vertex data
        kNoStaticVertexBuffer = 0x10000,
    };
    enum PrimitiveType : uint32_t {
        kPrimitivePoints = 0,
        kPrimitiveLineList = 1,
        kPrimitiveLineStrip = 2,
        kPrimitiveTriangleList = 4,
        kPrimitiveTriangleStrip = 8,
        kPrimitiveTriangleFan = 16,
    };
    // The display's primitive code of each primitive type (low five flag
    // bits): points 0, line list 1, line strip 2, triangle list 3, strip 4,
    // fan 5; -1 for a value that is no primitive type.
    static const int32_t primitiveLookup[32];

    // vertexCount records and indexCount indices (both also the capacities),
    // faceCount primitives, faceNormalCount face normals.
    GeometryChunk(uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount, uint32_t faceNormalCount,
                  uint32_t flags, ChunkArrays arrays = ChunkArrays::kZeroed);

    // A new empty chunk of the same class with these sizes and this chunk's flags.
    virtual AutoReference<GeometryChunk> CreateInstance(uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount,
                                                        uint32_t faceNormalCount) const = 0;
    // A new chunk of the same class that copies this chunk's state and shares
    // its vertex, index and face data.
    virtual AutoReference<GeometryChunk> CreateInstance() const = 0;

    // Creates the static display buffers the flags allow and the chunk lacks;
    // with upload the data is copied in and marked clean, else marked dirty.
    // False when a buffer cannot be made or filled; the chunk then keeps what
    // it had and its dirty flags are not changed by the failed step.
    virtual bool InitializeBuffers(Display& display, bool upload);
    // Copies the data into the existing static buffers; false when one is
    // missing or an upload fails.
    virtual bool LoadBuffers(Display& display);
    // Private copies of every array this chunk still shares.
    virtual void DuplicateUnsharedArrays(Display& display);
    // A private copy of the vertex data; a static vertex buffer is replaced
    // by a new one marked dirty.
    virtual void DuplicateVertexArray(Display& display) = 0;
    virtual void DuplicateIndexArray(Display& display);
    // n records (vertex count and capacity both n), the first ones kept.
    virtual void ResizeVertexArray(Display& display, uint32_t n) = 0;
    // Room for n indices (the index count is cut to n when it was larger).
    virtual void ResizeIndexArray(Display& display, uint32_t n);
    // Appends the other chunk's vertices, indices (shifted past this chunk's
    // vertices) and face normals. False when the vertex formats differ or the
    // result would not fit 16-bit indices.
    virtual bool AppendChunk(Display& display, const GeometryChunk& other);

    // Whether another chunk holds this chunk's vertex data too.
    virtual bool SharesVertexData() const { return false; }

    virtual void* GetVertexArray(int stream) = 0;
    virtual const void* GetVertexArray(int stream) const = 0;

    // Draws the whole chunk, or a range of primitives, through the display.
    void RenderGeometry(Display& display, Viewport* viewport, const VertexProgram* program);
    void RenderPrimitives(Display& display, Viewport* viewport, const VertexProgram* program,
                          const PrimitiveRange& range);

    // Vertex type: assigned from the display by the format's id when none is set.
    virtual VertexType* AssignVertexType(Display& display);
    bool SetVertexType(Display& display, int vertexTypeId, int stream);
    void SetVertexType(VertexType* type, int stream);
    VertexType* GetVertexType(int stream) const;
    virtual int GetVertexTypeID() const = 0;
    virtual uint32_t GetVertexSize(int stream) const = 0;
    // Byte offset of an item in a record, negative when the format lacks it.
    virtual int32_t GetItemOffset(int item) const = 0;
    // The stream that holds an item, -1 when none does.
    int GetItemStream(int item) const { return GetItemOffset(item) < 0 ? -1 : 0; }

    // Typed views of an item. They do not check the item's data type.
    virtual StridedArray<Vector2> GetVector2Array(int item, int stream = 0);
    virtual StridedArray<const Vector2> GetVector2Array(int item, int stream = 0) const;
    virtual StridedArray<Vector3> GetVector3Array(int item, int stream = 0);
    virtual StridedArray<const Vector3> GetVector3Array(int item, int stream = 0) const;
    virtual StridedArray<Vector4> GetVector4Array(int item, int stream = 0);
    virtual StridedArray<const Vector4> GetVector4Array(int item, int stream = 0) const;
    virtual StridedArray<float> GetFloatArray(int item, int stream = 0);
    virtual StridedArray<const float> GetFloatArray(int item, int stream = 0) const;
    virtual StridedArray<uint32_t> GetUDwordArray(int item, int stream = 0);
    virtual StridedArray<const uint32_t> GetUDwordArray(int item, int stream = 0) const;

    uint32_t GetFlags() const { return flags_; }
    uint32_t GetPrimitiveType() const { return flags_ & kPrimitiveMask; }
    uint32_t GetVertexCount() const { return vertexCount_; }
    void SetVertexCount(uint32_t n) { vertexCount_ = n; }
    uint32_t GetVertexCapacity() const { return vertexCapacity_; }
    uint32_t GetPrimitiveCount() const { return primitiveCount_; }
    void SetPrimitiveCount(uint32_t n) { primitiveCount_ = n; }
    uint32_t GetIndexCount() const { return indexCount_; }
    // Cut to the index capacity.
    void SetIndexCount(uint32_t n);
    uint32_t GetMaxIndexCount() const { return static_cast<uint32_t>(indices_.Size()); }
    uint16_t* GetIndexArray() { return indices_.Data(); }
    const uint16_t* GetIndexArray() const { return indices_.Data(); }
    const SharedArray<uint16_t>& IndexBlock() const { return indices_; }

    // Buffer usage as the material chose it (stream, mode, option as given).
    void SetVertexDataDynamic(int stream, int mode, int option);
    bool GetVertexDataDynamic(int stream) const;
    void SetVertexDataShared(int stream, int mode, int option);
    bool GetVertexDataShared(int stream) const;
    struct StreamUsage {
        bool dynamic = false;
        int dynamicMode = 0;
        int dynamicOption = 0;
        bool shared = false;
        int sharedMode = 0;
        int sharedOption = 0;
    };
    const StreamUsage& GetStreamUsage() const { return usage_; }
    void SetIndexDataDynamic() { indexDynamic_ = true; }
    bool GetIndexDataDynamic() const { return indexDynamic_; }
    void SetVertexDataDirty(bool dirty) { vertexDirty_ = dirty; }
    bool GetVertexDataDirty() const { return vertexDirty_; }
    void SetIndexDataDirty(bool dirty) { indexDirty_ = dirty; }
    bool GetIndexDataDirty() const { return indexDirty_; }

    VertexBuffer* GetStaticVertexBuffer() const { return vertexBuffer_.Get(); }
    void SetStaticVertexBuffer(VertexBuffer* buffer);
    IndexBuffer* GetStaticIndexBuffer() const { return indexBuffer_.Get(); }
    void SetStaticIndexBuffer(IndexBuffer* buffer);

    // Named float properties ("RustAge"). AddChunkProperty is true when the
    // property was new (value 0).
    bool AddChunkProperty(const PString& name);
    bool SetChunkProperty(const PString& name, float value);
    bool GetChunkProperty(const PString& name, float& value) const;

    void SetVertexProgram(VertexProgram* program, int stream);
    VertexProgram* GetVertexProgram(int stream) const;
    void SetOpacity(float opacity) { opacity_ = opacity; }
    float GetOpacity() const { return opacity_; }
    // The creation hint's chunk parameter, kept for whoever writes the chunk out.
    void SetChunkParameter(float parameter) { parameter_ = parameter; }
    float GetChunkParameter() const { return parameter_; }

    // Face normals (one per face, or none) and face neighbours.
    Vector3* GetFaceNormalArray() { return faceNormals_.Data(); }
    const Vector3* GetFaceNormalArray() const { return faceNormals_.Data(); }
    uint32_t GetNumFaceNormals() const { return static_cast<uint32_t>(faceNormals_.Size()); }
    void SetFaceNeighborArray(SharedArray<FaceNeighbors> neighbours) { faceNeighbours_ = std::move(neighbours); }
    const FaceNeighbors* GetFaceNeighborArray() const { return faceNeighbours_.Data(); }
    uint32_t GetNumFaceNeighbors() const { return static_cast<uint32_t>(faceNeighbours_.Size()); }

    // The bone-matrix palette of a hardware-skinned chunk: slot n holds the
    // matrix of one bone. AddInfluenceMatrix answers the bone's slot, adding
    // one when the bone has none.
    int AddInfluenceMatrix(int bone);
    void AssignInfluenceMatrix(int bone, const Matrix4* matrix);
    void ResetMatrixArray() { influences_.clear(); }
    struct Influence {
        int bone;
        const Matrix4* matrix;
    };
    const std::vector<Influence>& GetInfluenceMatrices() const { return influences_; }

protected:
    ~GeometryChunk() override;
    // Copies the state of other into this new instance, sharing its arrays.
    void InitInstance(const GeometryChunk& other);
    // The record address for the typed accessors, null when the item is absent.
    unsigned char* ItemAddress(int item);
    const unsigned char* ItemAddress(int item) const;
    // After a vertex block was replaced: a static buffer is dropped and made
    // again, marked dirty.
    void RebuildVertexBuffer(Display& display);
    void SetVertexCapacity(uint32_t n) { vertexCapacity_ = n; }

private:
    uint32_t flags_;
    uint32_t vertexCount_;
    uint32_t vertexCapacity_;
    uint32_t primitiveCount_;
    uint32_t indexCount_;
    SharedArray<uint16_t> indices_;
    SharedArray<Vector3> faceNormals_;
    SharedArray<FaceNeighbors> faceNeighbours_;
    AutoReference<VertexType> vertexType_;
    AutoReference<VertexBuffer> vertexBuffer_;
    AutoReference<IndexBuffer> indexBuffer_;
    StreamUsage usage_;
    bool indexDynamic_ = false;
    bool vertexDirty_ = true;
    bool indexDirty_ = true;
    std::vector<std::pair<PString, float>> properties_;
    AutoReference<VertexProgram> program_;
    float opacity_ = 1.0f;
    float parameter_ = 0;
    std::vector<Influence> influences_;
};

}  // namespace Qub
