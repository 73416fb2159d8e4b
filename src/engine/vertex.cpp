/*
 * Describes where each vertex item lies inside a vertex. The packed vertex structs publish
 * constant tables of offsets indexed by item, and FromItemTable turns such a table into a
 * VertexType with one stream. A VertexType can also be built by hand, in which case CreateStreams
 * has to come before AddItem, since items are accepted only for existing streams.
 */
#include "engine/vertex.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>

namespace Qub {

namespace {

struct ItemPlace {
    int item;
    size_t offset;
};

// A table with the listed items and every other item absent.
constexpr VertexItemTable MakeTable(std::initializer_list<ItemPlace> places) {
    VertexItemTable table{};
    // Offset 0 is a real place, so absence needs -1; a table left zeroed would claim that every
    // item sits at the start of the vertex.
    for (auto& entry : table) entry = {-1, 0};
    for (const ItemPlace& place : places)
        table[place.item] = {static_cast<int32_t>(place.offset), VertexItemSize(place.item)};
    return table;
}

}  // namespace

const VertexItemTable PackedVertexPNT::vertexItemOffset = MakeTable({
    {kItemPosition, offsetof(PackedVertexPNT, position)},
    {kItemNormal, offsetof(PackedVertexPNT, normal)},
    {kItemTexCoord0, offsetof(PackedVertexPNT, texCoord)},
});

const VertexItemTable PackedVertexPCT::vertexItemOffset = MakeTable({
    {kItemPosition, offsetof(PackedVertexPCT, position)},
    {kItemColour, offsetof(PackedVertexPCT, colour)},
    {kItemTexCoord0, offsetof(PackedVertexPCT, texCoord)},
});

const VertexItemTable PackedVertexPNTA::vertexItemOffset = MakeTable({
    {kItemPosition, offsetof(PackedVertexPNTA, position)},
    {kItemNormal, offsetof(PackedVertexPNTA, normal)},
    {kItemTexCoord0, offsetof(PackedVertexPNTA, texCoord)},
    {kItemTangent, offsetof(PackedVertexPNTA, tangent)},
});

const VertexItemTable PackedVertexPNTSkinned::vertexItemOffset = MakeTable({
    {kItemPosition, offsetof(PackedVertexPNTSkinned, position)},
    {kItemNormal, offsetof(PackedVertexPNTSkinned, normal)},
    {kItemTexCoord0, offsetof(PackedVertexPNTSkinned, texCoord)},
    {kItemPackedWeights, offsetof(PackedVertexPNTSkinned, weights)},
    {kItemPackedIndices, offsetof(PackedVertexPNTSkinned, indices)},
});

// All four weight items point at the start of the same weights member, so a lookup of any of them
// finds the same place.
const VertexItemTable PackedVertexPNTSkinnedFloat::vertexItemOffset = MakeTable({
    {kItemPosition, offsetof(PackedVertexPNTSkinnedFloat, position)},
    {kItemNormal, offsetof(PackedVertexPNTSkinnedFloat, normal)},
    {kItemTexCoord0, offsetof(PackedVertexPNTSkinnedFloat, texCoord)},
    {kItemWeight1, offsetof(PackedVertexPNTSkinnedFloat, weights)},
    {kItemWeight2, offsetof(PackedVertexPNTSkinnedFloat, weights)},
    {kItemWeight3, offsetof(PackedVertexPNTSkinnedFloat, weights)},
    {kItemWeight4, offsetof(PackedVertexPNTSkinnedFloat, weights)},
    {kItemPackedIndices, offsetof(PackedVertexPNTSkinnedFloat, indices)},
});

// Passes the table's offsets on unchanged, so gaps and shared places survive. The stride becomes
// the furthest end of any item: 12 bytes at 0 and 8 bytes at 24 give 32.
AutoReference<VertexType> VertexType::FromItemTable(int id, const VertexItemTable& table) {
    auto type = AutoReference<VertexType>::Adopt(new VertexType(id));
    type->CreateStreams(1);
    for (int item = 0; item < kVertexItemCount; ++item)
        if (table[item].offset >= 0) type->AddItem(0, item, table[item].offset, 0, 1, PString());
    return type;
}

// A negative count is taken as 0. Growing keeps the existing streams, while shrinking drops the
// last ones with their items.
void VertexType::CreateStreams(int count) { streams_.resize(count < 0 ? 0 : count); }

// Only reserves room; the stream's items and stride stay as they are.
void VertexType::CreateItems(int stream, int count) {
    if (stream >= 0 && stream < GetStreamCount() && count > 0) streams_[stream].items.reserve(count);
}

// Searches the streams in order and writes stream only on a hit, so callers preset it. The pointer
// leads into a vector and may dangle once another item is added to that stream.
const VertexType::Item* VertexType::FindItem(int item, int* stream) const {
    for (size_t s = 0; s < streams_.size(); ++s)
        for (const Item& entry : streams_[s].items)
            if (entry.item == item) {
                if (stream) *stream = static_cast<int>(s);
                return &entry;
            }
    return nullptr;
}

// An item may occur once in the whole type, not once per stream; a refused call changes nothing. A
// negative offset appends at the current stride: with stride 12, an 8-byte item lands at 12 and
// the stride becomes 20.
bool VertexType::AddItem(int stream, int item, int offset, int dataType, int semantic, const PString& name) {
    int32_t size = VertexItemSize(item);
    if (stream < 0 || stream >= GetStreamCount() || size == 0 || FindItem(item, nullptr)) return false;
    Stream& s = streams_[stream];
    int32_t place = offset >= 0 ? offset : s.stride;
    s.items.push_back({item, place, size, dataType, semantic, name});
    // Taking the maximum, not the sum, lets items overlap or arrive out of order without inflating
    // the stride.
    s.stride = std::max(s.stride, place + size);
    return true;
}

// Makes item a second name for the bytes of sameAs, in the same stream with the same offset and
// size, so the stride needs no update.
bool VertexType::AddItem(int item, int sameAs, const PString& name) {
    int stream = 0;
    const Item* original = FindItem(sameAs, &stream);
    if (!original || VertexItemSize(item) == 0 || FindItem(item, nullptr)) return false;
    // Copying first matters because push_back may move the vector's contents, which original
    // points into.
    Item alias = *original;
    alias.item = item;
    alias.name = name;
    streams_[stream].items.push_back(alias);
    return true;
}

int32_t VertexType::GetStride(int stream) const {
    return stream >= 0 && stream < GetStreamCount() ? streams_[stream].stride : 0;
}

int VertexType::GetItemStream(int item) const {
    int stream = -1;
    return FindItem(item, &stream) ? stream : -1;
}

int32_t VertexType::GetItemOffset(int item) const {
    const Item* entry = FindItem(item, nullptr);
    // An absent item gives -1, since 0 is the valid offset of an item at the start.
    return entry ? entry->offset : -1;
}

}  // namespace Qub
