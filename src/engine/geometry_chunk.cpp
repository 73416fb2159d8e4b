/*
 * Keeps the state that chunks of different vertex formats have in common: index and face arrays,
 * display buffers with their dirty flags, and named extras. The vertex records belong to the
 * concrete class and are reached through GetVertexArray, GetVertexSize and GetItemOffset. Data
 * flows from these arrays into static display buffers by InitializeBuffers or LoadBuffers, and
 * drawing is handed to the display. Operations that replace an array drop the matching buffer and
 * let InitializeBuffers make a new one marked dirty. Only stream 0 exists, so setters ignore other
 * streams and getters answer null or false for them.
 */
#include "engine/geometry_chunk.h"

#include <algorithm>
#include <cstring>

#include "engine/display.h"
#include "engine/vertex.h"
#include "engine/vertex_program.h"

namespace Qub {

// Indexed by the type value itself, which is 0 or a single bit, so combined bits fall on -1. A
// triangle strip, value 8, gives 4; a fan, value 16, opens the second row and gives 5.
const int32_t GeometryChunk::primitiveLookup[32] = {
    0,  1,  2,  -1, 3,  -1, -1, -1, 4,  -1, -1, -1, -1, -1, -1, -1,
    5,  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};

GeometryChunk::GeometryChunk(uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount, uint32_t faceNormalCount,
                             uint32_t flags, ChunkArrays arrays)
    : flags_(flags),
      vertexCount_(vertexCount),
      vertexCapacity_(vertexCount),
      primitiveCount_(faceCount),
      indexCount_(indexCount),
      indices_(MakeChunkArray<uint16_t>(indexCount, arrays)),
      faceNormals_(MakeChunkArray<Vector3>(faceNormalCount, arrays)) {}

GeometryChunk::~GeometryChunk() = default;

// The arrays and display buffers are taken over as references, so both chunks use the same data
// until one duplicates or resizes its own. The influence matrices are copied as bare pointers.
void GeometryChunk::InitInstance(const GeometryChunk& other) {
    flags_ = other.flags_;
    vertexCount_ = other.vertexCount_;
    vertexCapacity_ = other.vertexCapacity_;
    primitiveCount_ = other.primitiveCount_;
    indexCount_ = other.indexCount_;
    indices_ = other.indices_;
    faceNormals_ = other.faceNormals_;
    faceNeighbours_ = other.faceNeighbours_;
    vertexType_ = other.vertexType_;
    vertexBuffer_ = other.vertexBuffer_;
    indexBuffer_ = other.indexBuffer_;
    usage_ = other.usage_;
    indexDynamic_ = other.indexDynamic_;
    vertexDirty_ = other.vertexDirty_;
    indexDirty_ = other.indexDirty_;
    properties_ = other.properties_;
    program_ = other.program_;
    opacity_ = other.opacity_;
    parameter_ = other.parameter_;
    influences_ = other.influences_;
}

// Makes only what is missing: a buffer already present is neither filled nor replaced, whatever
// upload says. Callers that want a new buffer must therefore release the old one first. The vertex
// type is assigned even for a chunk that keeps no static vertex buffer.
bool GeometryChunk::InitializeBuffers(Display& display, bool upload) {
    VertexType* type = AssignVertexType(display);
    if (!(flags_ & kNoStaticVertexBuffer) && !vertexBuffer_) {
        if (!type) return false;
        // Sized by the capacity, while the upload below copies only the vertices in use.
        AutoReference<VertexBuffer> buffer = display.CreateVertexBuffer(vertexCapacity_, type->GetStride(0));
        if (!buffer) return false;
        if (upload) {
            if (!display.UploadVertices(*buffer, GetVertexArray(0), vertexCount_)) return false;
            vertexDirty_ = false;
        } else {
            vertexDirty_ = true;
        }
        // Stored only after the upload has succeeded, so a failure leaves the member empty and a
        // later call tries again. If the index step below fails, the finished vertex buffer stays.
        vertexBuffer_ = buffer;
    }
    if ((flags_ & kNoStaticIndexBuffer) || indexBuffer_) return true;
    AutoReference<IndexBuffer> buffer = display.CreateIndexBuffer(GetMaxIndexCount());
    if (!buffer) return false;
    if (upload) {
        // UploadIndices reports failure as -1, unlike UploadVertices, which answers false.
        if (display.UploadIndices(*buffer, indices_.Data(), indexCount_) == -1) return false;
        indexDirty_ = false;
    } else {
        indexDirty_ = true;
    }
    indexBuffer_ = buffer;
    return true;
}

bool GeometryChunk::LoadBuffers(Display& display) {
    if (!(flags_ & kNoStaticVertexBuffer)) {
        if (!vertexBuffer_) return false;
        if (!display.UploadVertices(*vertexBuffer_, GetVertexArray(0), vertexCount_)) return false;
        vertexDirty_ = false;
    }
    if (flags_ & kNoStaticIndexBuffer) return true;
    if (!indexBuffer_) return false;
    if (display.UploadIndices(*indexBuffer_, indices_.Data(), indexCount_) == -1) return false;
    indexDirty_ = false;
    return true;
}

// The release must come first, since InitializeBuffers skips a buffer that exists.
void GeometryChunk::RebuildVertexBuffer(Display& display) {
    vertexBuffer_.Release();
    InitializeBuffers(display, false);
}

// Copies the vertex records only, and not when SetVertexDataShared has marked them as meant to be
// shared. The index array stays shared until DuplicateIndexArray or a resize.
void GeometryChunk::DuplicateUnsharedArrays(Display& display) {
    if (!usage_.shared) DuplicateVertexArray(display);
}

void GeometryChunk::DuplicateIndexArray(Display& display) {
    indices_ = indices_.Duplicate();
    if (indexBuffer_) {
        indexBuffer_.Release();
        InitializeBuffers(display, false);
    }
}

// The array is replaced before the buffer because the new buffer takes its size from it. Shrinking
// from 300 used indices to 200 cuts the count to 200; growing leaves the count alone, which
// AppendChunk relies on.
void GeometryChunk::ResizeIndexArray(Display& display, uint32_t n) {
    indices_ = indices_.Resized(n);
    indexCount_ = std::min(indexCount_, n);
    if (indexBuffer_) {
        indexBuffer_.Release();
        InitializeBuffers(display, false);
    }
}

// The other chunk must not be this one, because its counts are read again after this chunk has
// been resized.
bool GeometryChunk::AppendChunk(Display& display, const GeometryChunk& other) {
    if (other.GetVertexTypeID() != GetVertexTypeID()) return false;
    // Added in 64 bits so that a huge sum cannot wrap past the check. Exactly 0x10000 vertices are
    // allowed, as the highest index is then 65535.
    uint64_t vertices = uint64_t{vertexCount_} + other.vertexCount_;
    if (vertices > 0x10000) return false;
    // Taken before the resize, which sets the vertex count to the new total.
    uint32_t first = vertexCount_;
    ResizeVertexArray(display, static_cast<uint32_t>(vertices));
    if (other.vertexCount_)
        std::memcpy(static_cast<unsigned char*>(GetVertexArray(0)) + size_t{first} * GetVertexSize(0),
                    other.GetVertexArray(0), size_t{other.vertexCount_} * GetVertexSize(0));

    uint32_t indexCount = indexCount_ + other.indexCount_;
    // Growing gives this chunk a block of its own. When there is room already, a block shared with
    // another chunk must be copied first, or the loop below would write into that chunk's indices
    // too.
    if (indexCount > GetMaxIndexCount()) ResizeIndexArray(display, indexCount);
    else if (indices_.ShareCount() > 1) indices_ = indices_.Duplicate();
    // Shifts each index past the vertices already here: with first = 100, index 3 becomes 103. The
    // vertex limit above keeps the sum within 16 bits for indices that are valid in the other
    // chunk.
    for (uint32_t i = 0; i < other.indexCount_; ++i)
        indices_[indexCount_ + i] = static_cast<uint16_t>(other.indices_[i] + first);
    indexCount_ = indexCount;
    primitiveCount_ += other.primitiveCount_;

    if (faceNormals_ && other.faceNormals_) {
        size_t mine = faceNormals_.Size();
        faceNormals_ = faceNormals_.Resized(mine + other.faceNormals_.Size());
        std::copy(other.faceNormals_.Data(), other.faceNormals_.Data() + other.faceNormals_.Size(),
                  faceNormals_.Data() + mine);
    }
    // Whatever the static buffers held before no longer matches the arrays.
    vertexDirty_ = true;
    indexDirty_ = true;
    return true;
}

// A null range stands for the whole chunk.
void GeometryChunk::RenderGeometry(Display& display, Viewport* viewport, const VertexProgram* program) {
    display.Draw(*this, viewport, program, nullptr);
}

void GeometryChunk::RenderPrimitives(Display& display, Viewport* viewport, const VertexProgram* program,
                                     const PrimitiveRange& range) {
    display.Draw(*this, viewport, program, &range);
}

VertexType* GeometryChunk::AssignVertexType(Display& display) {
    if (!vertexType_) SetVertexType(display, GetVertexTypeID(), 0);
    return GetVertexType(0);
}

bool GeometryChunk::SetVertexType(Display& display, int vertexTypeId, int stream) {
    VertexType* type = display.GetVertexType(vertexTypeId);
    if (!type) return false;
    SetVertexType(type, stream);
    return true;
}

void GeometryChunk::SetVertexType(VertexType* type, int stream) {
    if (stream == 0) vertexType_ = AutoReference<VertexType>(type);
}

VertexType* GeometryChunk::GetVertexType(int stream) const { return stream == 0 ? vertexType_.Get() : nullptr; }

// Gives the item's address in the first record; the typed views step on from there. The null check
// also keeps the offset from being added to a missing array.
unsigned char* GeometryChunk::ItemAddress(int item) {
    int32_t offset = GetItemOffset(item);
    auto* records = static_cast<unsigned char*>(GetVertexArray(0));
    return offset < 0 || !records ? nullptr : records + offset;
}

const unsigned char* GeometryChunk::ItemAddress(int item) const {
    int32_t offset = GetItemOffset(item);
    auto* records = static_cast<const unsigned char*>(GetVertexArray(0));
    return offset < 0 || !records ? nullptr : records + offset;
}

namespace {

// The stride is that of the whole record, not of T. With 32-byte records and an item at offset 12,
// element 2 lies at byte 12 + 2 * 32 = 76. A null address gives the empty view, which tests false.
template <typename T, typename Address>
StridedArray<T> View(Address address, uint32_t stride) {
    if (!address) return {};
    return {reinterpret_cast<T*>(address), stride};
}

}  // namespace

// The stream argument is ignored in this and the following accessors.
StridedArray<Vector2> GeometryChunk::GetVector2Array(int item, int) {
    return View<Vector2>(ItemAddress(item), GetVertexSize(0));
}
StridedArray<const Vector2> GeometryChunk::GetVector2Array(int item, int) const {
    return View<const Vector2>(ItemAddress(item), GetVertexSize(0));
}
StridedArray<Vector3> GeometryChunk::GetVector3Array(int item, int) {
    return View<Vector3>(ItemAddress(item), GetVertexSize(0));
}
StridedArray<const Vector3> GeometryChunk::GetVector3Array(int item, int) const {
    return View<const Vector3>(ItemAddress(item), GetVertexSize(0));
}
StridedArray<Vector4> GeometryChunk::GetVector4Array(int item, int) {
    return View<Vector4>(ItemAddress(item), GetVertexSize(0));
}
StridedArray<const Vector4> GeometryChunk::GetVector4Array(int item, int) const {
    return View<const Vector4>(ItemAddress(item), GetVertexSize(0));
}
StridedArray<float> GeometryChunk::GetFloatArray(int item, int) {
    return View<float>(ItemAddress(item), GetVertexSize(0));
}
StridedArray<const float> GeometryChunk::GetFloatArray(int item, int) const {
    return View<const float>(ItemAddress(item), GetVertexSize(0));
}
StridedArray<uint32_t> GeometryChunk::GetUDwordArray(int item, int) {
    return View<uint32_t>(ItemAddress(item), GetVertexSize(0));
}
StridedArray<const uint32_t> GeometryChunk::GetUDwordArray(int item, int) const {
    return View<const uint32_t>(ItemAddress(item), GetVertexSize(0));
}

void GeometryChunk::SetIndexCount(uint32_t n) { indexCount_ = std::min(n, GetMaxIndexCount()); }

void GeometryChunk::SetVertexDataDynamic(int stream, int mode, int option) {
    if (stream != 0) return;
    usage_.dynamic = true;
    usage_.dynamicMode = mode;
    usage_.dynamicOption = option;
}

bool GeometryChunk::GetVertexDataDynamic(int stream) const { return stream == 0 && usage_.dynamic; }

// The shared mark is what DuplicateUnsharedArrays tests. Mode and option are only recorded here.
void GeometryChunk::SetVertexDataShared(int stream, int mode, int option) {
    if (stream != 0) return;
    usage_.shared = true;
    usage_.sharedMode = mode;
    usage_.sharedOption = option;
}

bool GeometryChunk::GetVertexDataShared(int stream) const { return stream == 0 && usage_.shared; }

// Leaves the dirty flag as it is, so a caller who hands in a buffer must set the flag to match its
// contents. InitializeBuffers will then keep that buffer.
void GeometryChunk::SetStaticVertexBuffer(VertexBuffer* buffer) { vertexBuffer_ = AutoReference<VertexBuffer>(buffer); }

void GeometryChunk::SetStaticIndexBuffer(IndexBuffer* buffer) { indexBuffer_ = AutoReference<IndexBuffer>(buffer); }

// Refusing a second entry keeps names unique, so Set and Get can stop at the first match. The
// value of an existing property is not reset.
bool GeometryChunk::AddChunkProperty(const PString& name) {
    for (const auto& property : properties_)
        if (property.first == name) return false;
    properties_.emplace_back(name, 0.0f);
    return true;
}

// Does not add: a name must have been through AddChunkProperty first.
bool GeometryChunk::SetChunkProperty(const PString& name, float value) {
    for (auto& property : properties_)
        if (property.first == name) {
            property.second = value;
            return true;
        }
    return false;
}

// When the name is unknown, value is left untouched, so a caller can preset a default.
bool GeometryChunk::GetChunkProperty(const PString& name, float& value) const {
    for (const auto& property : properties_)
        if (property.first == name) {
            value = property.second;
            return true;
        }
    return false;
}

void GeometryChunk::SetVertexProgram(VertexProgram* program, int stream) {
    if (stream == 0) program_ = AutoReference<VertexProgram>(program);
}

VertexProgram* GeometryChunk::GetVertexProgram(int stream) const { return stream == 0 ? program_.Get() : nullptr; }

// The slot is the bone's position in the list, and entries are only appended, so slots stay valid
// until ResetMatrixArray. Bones 7, 3, 7 asked for in turn get slots 0, 1, 0. A new slot has a null
// matrix until one is assigned.
int GeometryChunk::AddInfluenceMatrix(int bone) {
    for (size_t i = 0; i < influences_.size(); ++i)
        if (influences_[i].bone == bone) return static_cast<int>(i);
    influences_.push_back({bone, nullptr});
    return static_cast<int>(influences_.size() - 1);
}

// Adds the bone when it has no slot yet. Only the pointer is kept, so the matrix must outlive its
// use through this chunk and through instances copied from it.
void GeometryChunk::AssignInfluenceMatrix(int bone, const Matrix4* matrix) {
    influences_[AddInfluenceMatrix(bone)].matrix = matrix;
}

}  // namespace Qub
