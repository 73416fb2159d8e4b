/*
 * Implements the in-memory tags: WobContainerTag passes its work to a ChildList, and WobDataTag
 * holds the bytes of one value. Containers create new chunks through the two factory functions, so
 * what they create stays in the same family. A value keeps its bytes in the chunk or in a shared
 * raw core, and data_ points at whichever is in use.
 */
#include "config/tag_tree.h"

#include <cstring>

ZRCChunk::Ref CreateMemoryChunk(int32_t type, ZRCRawDataCore* raw) {
    // A container has no bytes of its own, so raw is not used for it.
    if (type == kZRCContainer) return RefMP<ZRCChunk>::Adopt(new WobContainerTag());
    return RefMP<ZRCChunk>::Adopt(new WobDataTag(type, raw));
}

ZRCChunk::Ref CreateMemoryValue(int32_t type, const void* data, size_t size) {
    return RefMP<ZRCChunk>::Adopt(new WobDataTag(type, data, size));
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
    // Clears a name the caller passed in, so that an index past the end does not leave an old one
    // standing.
    if (name) *name = Qub::PString();
    return Null();
}

bool WobContainerTag::VisitChildren(ZRCChildVisitor& visitor) {
    return children_.ForEach([&](const Qub::PString& name, ZRCChunk* child) { return visitor.Visit(name, child); });
}

void WobContainerTag::SortChildren() { children_.SortByName(); }

void WobContainerTag::SwapChildren(ZRCChunk* a, ZRCChunk* b) { children_.SwapChunks(a, b); }

// Does not look for the name, so one container can hold several children of the same name.
void WobContainerTag::AddChild(const Qub::PString& name, ZRCChunk* chunk) {
    if (IsSharedNull(chunk)) return;
    children_.Append(name, chunk);
}

void WobContainerTag::RemoveChild(ZRCChunk* chunk) {
    if (!chunk) return;
    children_.RemoveFirstHolding(chunk);
}

void WobContainerTag::ReplaceChild(const Qub::PString& name, ZRCChunk* chunk) {
    // Removal comes first: after the append it could hit the new entry. With the shared null the
    // call just removes.
    children_.RemoveFirstNamed(name);
    if (!IsSharedNull(chunk)) children_.Append(name, chunk);
}

ZRCChunk::Ref WobContainerTag::CreateChunk(int32_t type, ZRCRawDataCore* raw) { return CreateMemoryChunk(type, raw); }

ZRCChunk::Ref WobContainerTag::CreateValue(int32_t type, const void* data, size_t size) {
    return CreateMemoryValue(type, data, size);
}

WobDataTag::WobDataTag(int32_t type, const void* data, size_t size) : type_(type) {
    // The type is kept, so empty text is still text, with a null pointer and size 0.
    if (size == 0 || !data) return;
    // 24 bytes still fit in the chunk; 25 go to a raw core.
    if (size <= kInlineBytes) {
        std::memcpy(inline_, data, size);
        data_ = inline_;
        size_ = static_cast<uint32_t>(size);
        return;
    }
    raw_ = ZRCRawDataCore::CreateCopy(size, data);
    data_ = raw_->Data();
    size_ = raw_->Size();
}

void WobDataTag::SetData(int32_t type, ZRCRawDataCore* raw) {
    type_ = type;
    raw_ = RefMP<ZRCRawDataCore>(raw);
    data_ = raw_ ? raw_->Data() : nullptr;
    size_ = raw_ ? raw_->Size() : 0;
}
