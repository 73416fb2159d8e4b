// Vertex items, the packed vertex formats and vertex types.
//
// A vertex item number names one piece of a vertex (position, normal, a
// texture coordinate set, ...). A packed format is one tightly packed record
// per vertex; its item-offset table gives each item's byte offset (negative
// when the format lacks it) and size. A VertexType describes a layout to the
// display: streams, and in each the items with their offsets.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/matrix.h"
#include "engine/pstring.h"
#include "engine/reference_count.h"

namespace Qub {

enum VertexItem : int {
    kItemPosition = 1,       // 3 x float32
    kItemColour = 2,         // packed 32-bit colour
    kItemSecondColour = 3,   // packed 32-bit colour
    kItemNormal = 4,         // 3 x float32
    kItemWeight1 = 5,        // float32
    kItemWeight2 = 6,        // 2 x float32
    kItemWeight3 = 7,        // 3 x float32
    kItemWeight4 = 8,        // 4 x float32
    kItemPackedWeights = 9,  // 4 bytes
    kItemPackedIndices = 10, // 4 bytes of bone-matrix registers
    kItemTexCoord0 = 15,     // 2 x float32; sets 0 to 7 are items 15 to 22
    kItemTexCoord1 = 16,
    kItemTangent = 27,       // 3 x float32; vertex programs read it as attribute 4
};
constexpr int kVertexItemCount = 32;

// Byte size of an item in its natural data type; 0 for an unknown number.
constexpr int32_t VertexItemSize(int item) {
    switch (item) {
        case kItemPosition:
        case kItemNormal:
        case kItemWeight3:
        case kItemTangent:
            return 12;
        case kItemColour:
        case kItemSecondColour:
        case kItemWeight1:
        case kItemPackedWeights:
        case kItemPackedIndices:
            return 4;
        case kItemWeight2:
            return 8;
        case kItemWeight4:
            return 16;
        default:
            return item >= kItemTexCoord0 && item < kItemTexCoord0 + 8 ? 8 : 0;
    }
}

// One entry of a format's item-offset table.
struct VertexItemOffset {
    int32_t offset;  // byte offset in the record; negative: the format has no such item
    int32_t size;
};
using VertexItemTable = std::array<VertexItemOffset, kVertexItemCount>;

// Vertex type ids of the display's standard formats.
enum VertexTypeId : int {
    kVertexTypePNT = 18,
    kVertexTypePCT = 19,
    kVertexTypePNTA = 20,
    kVertexTypePNTSkinned = 21,       // PNT with packed byte weights and bone indices
    kVertexTypePNTSkinnedFloat = 22,  // PNT with four float weights and bone indices
    kVertexTypeCustom = 99,  // a layout that a material builds itself
};

struct PackedVertexPNT {
    Vector3 position;
    Vector3 normal;
    Vector2 texCoord;

    static constexpr int kTypeId = kVertexTypePNT;
    static const VertexItemTable vertexItemOffset;
};
static_assert(sizeof(PackedVertexPNT) == 32);

struct PackedVertexPCT {
    Vector3 position;
    uint32_t colour;
    Vector2 texCoord;

    static constexpr int kTypeId = kVertexTypePCT;
    static const VertexItemTable vertexItemOffset;
};
static_assert(sizeof(PackedVertexPCT) == 24);

// Position, normal, texture coordinate and tangent: the bump materials' format.
struct PackedVertexPNTA {
    Vector3 position;
    Vector3 normal;
    Vector2 texCoord;
    Vector3 tangent;

    static constexpr int kTypeId = kVertexTypePNTA;
    static const VertexItemTable vertexItemOffset;
};
static_assert(sizeof(PackedVertexPNTA) == 44);

// The formats of hardware-skinned chunks: PNT with four weights and four
// bone-matrix indices per vertex (an index byte is 3 x the matrix slot).
struct PackedVertexPNTSkinned {
    Vector3 position;
    Vector3 normal;
    Vector2 texCoord;
    uint32_t weights;  // four bytes, weight x 255
    uint32_t indices;

    static constexpr int kTypeId = kVertexTypePNTSkinned;
    static const VertexItemTable vertexItemOffset;
};
static_assert(sizeof(PackedVertexPNTSkinned) == 40);

struct PackedVertexPNTSkinnedFloat {
    Vector3 position;
    Vector3 normal;
    Vector2 texCoord;
    Vector4 weights;  // items 5 to 8 are its first one to four components
    uint32_t indices;

    static constexpr int kTypeId = kVertexTypePNTSkinnedFloat;
    static const VertexItemTable vertexItemOffset;
};
static_assert(sizeof(PackedVertexPNTSkinnedFloat) == 52);

class VertexType : public ReferenceCount {
public:
    explicit VertexType(int id) : id_(id) {}

    // The layout of a packed format: one stream with the table's items.
    static AutoReference<VertexType> FromItemTable(int id, const VertexItemTable& table);

    void CreateStreams(int count);
    // Reserves room for count items in the stream.
    void CreateItems(int stream, int count);
    // Appends an item to a stream. offset -1 places it after the stream's
    // last item; data type 0 is the item's natural type. False for an unknown
    // stream or item number, or an item already present.
    bool AddItem(int stream, int item, int offset, int dataType, int semantic, const PString& name);
    // Makes item another name for an item already present (the same bytes).
    bool AddItem(int item, int sameAs, const PString& name);

    int GetId() const { return id_; }
    int GetStreamCount() const { return static_cast<int>(streams_.size()); }
    int32_t GetStride(int stream) const;
    // The stream of an item, or -1.
    int GetItemStream(int item) const;
    // The byte offset of an item within its stream's record, or -1.
    int32_t GetItemOffset(int item) const;

private:
    struct Item {
        int item;
        int32_t offset;
        int32_t size;
        int dataType;
        int semantic;
        PString name;
    };
    struct Stream {
        std::vector<Item> items;
        int32_t stride = 0;
    };
    const Item* FindItem(int item, int* stream) const;

    int id_;
    std::vector<Stream> streams_;
};

}  // namespace Qub
