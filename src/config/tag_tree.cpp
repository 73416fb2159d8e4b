#include "config/tag_tree.h"

ZRCChunk::Ref CreateMemoryChunk(int32_t type, ZRCRawDataCore* raw) {
    if (type == kZRCContainer) return RefMP<ZRCChunk>::Adopt(new WobContainerTag());
    return RefMP<ZRCChunk>::Adopt(new WobDataTag(type, raw));
}

ZRCChunk::Ref WobContainerTag::GetChild(const Qub::PString& name) {
    ZRCChunk* child = children_.FirstNamed(name);
    return child ? Ref(child) : Null();
}

ZRCChunk::Ref WobContainerTag::GetChildForEdit(const Qub::PString& name) { return GetChild(name); }

uint32_t WobContainerTag::GetChildCount() { return children_.Count(); }

Qub::PString WobContainerTag::GetChildName(uint32_t index) {
    Qub::PString name;
    children_.At(index, &name);
    return name;
}

ZRCChunk::Ref WobContainerTag::GetChildAt(uint32_t index, Qub::PString* name) {
    ZRCChunk* child = children_.At(index, name);
    if (child) return Ref(child);
    if (name) *name = Qub::PString();
    return Null();
}

void WobContainerTag::SortChildren() { children_.SortByName(); }

void WobContainerTag::SwapChildren(ZRCChunk* a, ZRCChunk* b) { children_.SwapChunks(a, b); }

void WobContainerTag::AddChild(const Qub::PString& name, ZRCChunk* chunk) {
    if (IsSharedNull(chunk)) return;
    children_.Append(name, chunk);
}

void WobContainerTag::RemoveChild(ZRCChunk* chunk) {
    if (!chunk) return;
    children_.RemoveFirstHolding(chunk);
}

ZRCChunk::Ref WobContainerTag::CreateChunk(int32_t type, ZRCRawDataCore* raw) { return CreateMemoryChunk(type, raw); }

void WobDataTag::SetData(int32_t type, ZRCRawDataCore* raw) {
    type_ = type;
    raw_ = RefMP<ZRCRawDataCore>(raw);
}
