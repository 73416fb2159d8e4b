/*
 * Supplies the default behaviour of a tree node, the shared blocks that hold value bytes, and the
 * deep copy of a tree. The virtual methods answer as an empty node would: look-ups return the
 * shared null chunk and setters do nothing. ReplaceChild, VisitChildren, CreateValue and GetValue
 * are instead built on the other virtuals, so a subclass that overrides those gets working
 * versions. Every value block is made by CreateOwned or CreateView, which turn empty input into a
 * null reference.
 */
#include "config/chunk.h"

#include <cstring>

#include "base/log.h"

namespace {

// Sizes are stored in 32 bits, so a longer value would otherwise be cut silently by the cast;
// UINT32_MAX itself still passes.
uint32_t CheckedSize(size_t length) {
    if (length > UINT32_MAX) LogFatal("ZRCRawDataCore> value of %zu bytes exceeds the 4 GB limit", length);
    return static_cast<uint32_t>(length);
}

void CopyTreeAt(ZRCChunk* destination, ZRCChunk* source, int depth) {
    if (depth > kMaxSoupDepth) LogFatal("ZRCChunk::CopyTree> tree nests deeper than %d levels", kMaxSoupDepth);
    int32_t type = source->GetType();
    if (type != kZRCNull) destination->SetData(type, ZRCRawDataCore::FromChunk(source).Get());
    // Counting down keeps i on the last child even when one chunk is held twice: with A, B, A the
    // steps remove the first A, then the other A, then B.
    for (uint32_t i = destination->GetChildCount(); i-- > 0;) {
        ZRCChunk::Ref child = destination->GetChildAt(i);
        destination->RemoveChild(child.Get());
    }
    uint32_t count = source->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        Qub::PString name;
        ZRCChunk::Ref child = source->GetChildAt(i, &name);
        // Made by destination, so the copy belongs to its family whatever kind source is; the
        // bytes follow through SetData in the recursive call.
        ZRCChunk::Ref copy = destination->CreateChunk(child->GetType(), nullptr);
        CopyTreeAt(copy.Get(), child.Get(), depth + 1);
        destination->AddChild(name, copy.Get());
    }
}

}  // namespace

std::string_view TextOfBytes(const uint8_t* data, size_t size) {
    if (!data || size == 0) return std::string_view();
    size_t length = 0;
    // Names and most values are short: a plain loop is quicker than the library's call.
    if (size <= 32) {
        while (length < size && data[length] != 0) ++length;
    } else {
        const void* nul = std::memchr(data, 0, size);
        length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
    }
    return std::string_view(reinterpret_cast<const char*>(data), length);
}

RefMP<ZRCRawDataCore> ZRCRawDataCore::CreateOwned(size_t length, std::unique_ptr<uint8_t[]> data) {
    if (length == 0 || !data) return nullptr;
    ZRCRawDataCore* core = new ZRCRawDataCore(data.get(), CheckedSize(length));
    // Moving the pointer leaves the array where it is, so the address given to the constructor
    // above stays valid.
    core->owned_ = std::move(data);
    return RefMP<ZRCRawDataCore>::Adopt(core);
}

RefMP<ZRCRawDataCore> ZRCRawDataCore::CreateCopy(size_t length, const void* data) {
    if (length == 0 || !data) return nullptr;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[length]);
    std::memcpy(copy.get(), data, length);
    return CreateOwned(length, std::move(copy));
}

RefMP<ZRCRawDataCore> ZRCRawDataCore::CreateView(size_t length, const void* data, Qub::ReferenceCount* owner) {
    if (length == 0 || !data) return nullptr;
    ZRCRawDataCore* core = new ZRCRawDataCore(static_cast<const uint8_t*>(data), CheckedSize(length));
    // This reference keeps the owner alive as long as the block, because the bytes themselves are
    // not copied.
    core->owner_ = RefMP<Qub::ReferenceCount>(owner);
    return RefMP<ZRCRawDataCore>::Adopt(core);
}

RefMP<ZRCRawDataCore> ZRCRawDataCore::FromChunk(ZRCChunk* chunk) {
    if (!chunk) return nullptr;
    return CreateView(chunk->GetDataSize(), chunk->GetData(), chunk);
}

std::string_view ZRCRawDataCore::Text() const { return TextOfBytes(data_, size_); }

ZRCChunk::Ref ZRCChunk::GetChild(const Qub::PString&) { return Null(); }
ZRCChunk::Ref ZRCChunk::GetChildForEdit(const Qub::PString&) { return Null(); }
uint32_t ZRCChunk::GetChildCount() { return 0; }
Qub::PString ZRCChunk::GetChildName(uint32_t) { return Qub::PString(); }
ZRCChunk::Ref ZRCChunk::GetChildAt(uint32_t, Qub::PString* name) {
    if (name) *name = Qub::PString();
    return Null();
}
// The count is read once and each child is held during its visit; a node without children gives
// true.
bool ZRCChunk::VisitChildren(ZRCChildVisitor& visitor) {
    uint32_t count = GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        Qub::PString name;
        Ref child = GetChildAt(i, &name);
        if (!visitor.Visit(name, child.Get())) return false;
    }
    return true;
}
void ZRCChunk::SortChildren() {}
void ZRCChunk::SwapChildren(ZRCChunk*, ZRCChunk*) {}
void ZRCChunk::AddChild(const Qub::PString&, ZRCChunk*) {}
void ZRCChunk::RemoveChild(ZRCChunk*) {}
// The new child goes to the end: replacing a in a, b, c gives b, c, a. If the name is missing,
// chunk is simply appended.
void ZRCChunk::ReplaceChild(const Qub::PString& name, ZRCChunk* chunk) {
    Ref old = GetChildForEdit(name);
    if (!IsSharedNull(old.Get())) RemoveChild(old.Get());
    AddChild(name, chunk);
}
ZRCChunk::Ref ZRCChunk::CreateChunk(int32_t, ZRCRawDataCore*) { return Null(); }
ZRCChunk::Ref ZRCChunk::CreateValue(int32_t type, const void* data, size_t size) {
    // The temporary block lives only until this statement ends, so a CreateChunk that keeps it
    // must take its own reference.
    return CreateChunk(type, ZRCRawDataCore::CreateCopy(size, data).Get());
}
const uint8_t* ZRCChunk::GetData() { return nullptr; }
uint32_t ZRCChunk::GetDataSize() { return 0; }
int32_t ZRCChunk::GetType() { return kZRCNull; }
ZRCChunk::Value ZRCChunk::GetValue() { return Value{GetType(), GetDataSize(), GetData()}; }
void ZRCChunk::SetData(int32_t, ZRCRawDataCore*) {}

ZRCChunk* ZRCChunk::SharedNullPointer() {
    // Its first reference is held by the process for its whole life.
    static ZRCChunk* const null = new ZRCChunk();
    return null;
}

ZRCChunk::Ref ZRCChunk::Null() { return Ref(SharedNullPointer()); }

// Compares identity, not type, so a stored tag of type 0 counts as a real child and ReplaceChild
// can remove it.
bool ZRCChunk::IsSharedNull(ZRCChunk* chunk) { return chunk == nullptr || chunk == SharedNullPointer(); }

void ZRCChunk::CopyTree(ZRCChunk* destination, ZRCChunk* source) {
    // Copying a node onto itself would remove its children before they were read.
    if (!destination || !source || destination == source) return;
    CopyTreeAt(destination, source, 0);
}
