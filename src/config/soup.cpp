/*
 * Reads and writes named, typed values in a tree of chunks through a handle that holds one
 * reference to a chunk. The converting getters go through Converted and check the size of the
 * result before they copy bytes out of it. The typed setters end in SetValue, which makes a
 * container first if the handle is null and then puts the new chunk in by name. A write is seen
 * through other handles on the same chunk, but a copy taken while the handle was null stays null.
 * The functions at the end gather KUIDs from a tree into a list, or turn a list back into a tree.
 */
#include "config/soup.h"

#include <cstring>
#include <string>
#include <unordered_set>

#include "config/tag_tree.h"
#include "config/value_convert.h"

namespace {

// Copies the bytes because p need not be aligned for a uint32_t; the word is in the machine's own
// byte order.
uint32_t LoadWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The KUID a chunk converts to, or the null KUID.
KUID ChunkKUID(ZRCChunk* chunk) {
    RefMP<ZRCRawDataCore> value =
        ZRCConvert(chunk->GetType(), ZRCRawDataCore::FromChunk(chunk).Get(), kZRCKUID);
    // One KUID is exactly two words, so a value holding two of them (16 bytes) also gives the null
    // KUID.
    if (!value || value->Size() != 8) return KUID::Null();
    return UnpackKUID(LoadWord(value->Data()), LoadWord(value->Data() + 4));
}

struct KUIDHash {
    size_t operator()(const KUID& k) const noexcept {
        // The fields become unsigned first, so a negative user or version cannot spread its sign
        // into the upper half, which holds content. User 2 and version 1 give 262 ^ 1 = 263 in the
        // lower half.
        return (static_cast<size_t>(static_cast<uint32_t>(k.content)) << 32) ^
               (static_cast<uint32_t>(k.user) * 131u) ^ static_cast<uint32_t>(k.version);
    }
};

// Adds KUIDs to a list used as a set, in the order they come.
class KUIDCollector {
public:
    // Starts from what the list already holds, so one list can be filled by several calls without
    // duplicates. The collector keeps a reference to the list, which must outlive it.
    explicit KUIDCollector(KUIDList& set) : set_(set) {
        for (const KUID& kuid : set) seen_.insert(kuid);
    }
    void Add(const KUID& kuid) {
        if (!kuid.IsNull() && seen_.insert(kuid).second) set_.Add(kuid);
    }

private:
    KUIDList& set_;
    std::unordered_set<KUID, KUIDHash> seen_;
};

void CollectKUIDsAt(ZRCChunk* soup, KUIDCollector& collector, int depth) {
    // The root is at depth 0. Containers nested deeper than the limit are passed over silently,
    // which bounds the recursion.
    if (depth > kMaxSoupDepth) return;
    uint32_t count = soup->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        ZRCChunk::Ref child = soup->GetChildAt(i);
        switch (child->GetType()) {
            case kZRCText: {
                std::string text(TextOfBytes(child->GetData(), child->GetDataSize()));
                collector.Add(ParseKUID(text.c_str(), true));
                break;
            }
            case kZRCKUID:
                collector.Add(ChunkKUID(child.Get()));
                break;
            case kZRCContainer:
                CollectKUIDsAt(child.Get(), collector, depth + 1);
                break;
            default:
                break;
        }
    }
}

}  // namespace

SoupHandle SoupHandle::FromChunk(ZRCChunk* chunk) {
    if (ZRCChunk::IsNull(chunk)) return SoupHandle();
    return SoupHandle(ZRCChunk::Ref(chunk));
}

// A null handle gives the null chunk and not a null pointer, so callers can ask the result for its
// type without a test of their own.
ZRCChunk::Ref SoupHandle::Child(const Qub::PString& name) const {
    if (IsNull()) return ZRCChunk::Null();
    return chunk_->GetChild(name);
}

uint32_t SoupHandle::GetTagCount() const { return IsNull() ? 0 : chunk_->GetChildCount(); }

Qub::PString SoupHandle::GetTagName(uint32_t index) const {
    return IsNull() ? Qub::PString() : chunk_->GetChildName(index);
}

bool SoupHandle::HasTag(const Qub::PString& name) const { return !ZRCChunk::IsNull(Child(name).Get()); }

int32_t SoupHandle::GetTagType(const Qub::PString& name) const { return Child(name)->GetType(); }

int32_t SoupHandle::GetTagTypeAt(uint32_t index) const {
    return IsNull() ? kZRCNull : chunk_->GetChildAt(index)->GetType();
}

SoupHandle SoupHandle::GetContainer(const Qub::PString& name) const {
    ZRCChunk::Ref child = Child(name);
    // Any other type gives a null handle, so lookups can be chained: a getter called on the result
    // then returns its default.
    return child->GetType() == kZRCContainer ? SoupHandle(std::move(child)) : SoupHandle();
}

SoupHandle SoupHandle::GetContainerAt(uint32_t index) const {
    if (IsNull()) return SoupHandle();
    ZRCChunk::Ref child = chunk_->GetChildAt(index);
    return child->GetType() == kZRCContainer ? SoupHandle(std::move(child)) : SoupHandle();
}

RefMP<ZRCRawDataCore> SoupHandle::GetData(const Qub::PString& name) const {
    ZRCChunk::Ref child = Child(name);
    if (ZRCChunk::IsNull(child.Get())) return nullptr;
    return ZRCRawDataCore::FromChunk(child.Get());
}

RefMP<ZRCRawDataCore> SoupHandle::Converted(const Qub::PString& name, int32_t type) const {
    ZRCChunk::Ref child = Child(name);
    int32_t sourceType = child->GetType();
    // An absent tag and a tag without a value end here alike, and the getters turn the null result
    // into their default.
    if (sourceType == kZRCNull) return nullptr;
    return ZRCConvert(sourceType, ZRCRawDataCore::FromChunk(child.Get()).Get(), type);
}

int32_t SoupHandle::GetInt(const Qub::PString& name, int32_t defaultValue) const {
    RefMP<ZRCRawDataCore> value = Converted(name, kZRCInt);
    // A tag with three numbers converts to 12 bytes and so gives the default, not its first
    // number.
    if (!value || value->Size() != 4) return defaultValue;
    return static_cast<int32_t>(LoadWord(value->Data()));
}

float SoupHandle::GetFloat(const Qub::PString& name, float defaultValue) const {
    RefMP<ZRCRawDataCore> value = Converted(name, kZRCFloat);
    if (!value || value->Size() != 4) return defaultValue;
    float f;
    std::memcpy(&f, value->Data(), 4);
    return f;
}

KUID SoupHandle::GetKUID(const Qub::PString& name, const KUID& defaultValue) const {
    RefMP<ZRCRawDataCore> value = Converted(name, kZRCKUID);
    if (!value || value->Size() != 8) return defaultValue;
    return UnpackKUID(LoadWord(value->Data()), LoadWord(value->Data() + 4));
}

Qub::PString SoupHandle::GetString(const Qub::PString& name) const {
    RefMP<ZRCRawDataCore> value = Converted(name, kZRCText);
    if (!value) return Qub::PString();
    return Qub::PString(value->Text());
}

bool SoupHandle::GetFloatArray(const Qub::PString& name, std::vector<float>& out) const {
    out.clear();
    RefMP<ZRCRawDataCore> value = Converted(name, kZRCFloat);
    if (!value) return false;
    // Bytes left over after the last whole float are ignored. When nothing converts, out stays
    // empty because it was cleared first.
    size_t count = value->Size() / 4;
    out.resize(count);
    if (count) std::memcpy(out.data(), value->Data(), count * 4);
    return count > 0;
}

void SoupHandle::RemoveTag(const Qub::PString& name) {
    if (IsNull()) return;
    ZRCChunk::Ref child = chunk_->GetChildForEdit(name);
    // A tag without a value counts as null for IsNull, so the test is for the shared null chunk
    // instead; such a tag can then still be removed.
    if (!ZRCChunk::IsSharedNull(child.Get())) chunk_->RemoveChild(child.Get());
}

void SoupHandle::MakeContainer() {
    if (IsNull()) chunk_ = CreateMemoryChunk(kZRCContainer, nullptr);
}

ZRCChunk::Ref SoupHandle::GetOrMakeContainer() {
    MakeContainer();
    return chunk_;
}

void SoupHandle::CopyFrom(const SoupHandle& other) {
    // Holding the source before chunk_ is replaced lets a handle be copied from itself. A null
    // source gives an empty container, not a null handle.
    ZRCChunk::Ref source = other.chunk_;
    chunk_ = CreateMemoryChunk(kZRCContainer, nullptr);
    if (source && source->GetChildCount() > 0) ZRCChunk::CopyTree(chunk_.Get(), source.Get());
}

void SoupHandle::SetValue(const Qub::PString& name, int32_t type, const void* data, size_t size) {
    MakeContainer();
    ZRCChunk::Ref chunk = chunk_->CreateValue(type, data, size);
    chunk_->ReplaceChild(name, chunk.Get());
}

void SoupHandle::SetInt(const Qub::PString& name, int32_t value) { SetValue(name, kZRCInt, &value, 4); }

void SoupHandle::SetFloat(const Qub::PString& name, float value) { SetValue(name, kZRCFloat, &value, 4); }

void SoupHandle::SetFloatArray(const Qub::PString& name, std::span<const float> values) {
    // Unlike the other setters, this leaves a null handle null when there are no values.
    if (values.empty()) {
        RemoveTag(name);
        return;
    }
    SetValue(name, kZRCFloat, values.data(), values.size() * 4);
}

void SoupHandle::SetKUID(const KUID& kuid, const Qub::PString& name) {
    PackedKUID packed = PackKUID(kuid);
    // The packed word comes first and content second, the order in which GetKUID and ChunkKUID
    // read them back.
    uint32_t words[2] = {packed.packed, packed.content};
    SetValue(name, kZRCKUID, words, 8);
}

void SoupHandle::SetString(const Qub::PString& name, std::string_view text) {
    if (text.empty()) {
        SetValue(name, kZRCText, nullptr, 0);
        return;
    }
    // The characters and their NUL, without a copy of the text when it is short.
    char small[WobDataTag::kInlineBytes];
    std::string large;
    char* bytes = small;
    // The NUL counts too, so the longest text that fits the small buffer is one character shorter
    // than the buffer.
    if (text.size() + 1 > sizeof small) {
        large.resize(text.size() + 1);
        bytes = large.data();
    }
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
    SetValue(name, kZRCText, bytes, text.size() + 1);
}

void SoupHandle::SetNull(const Qub::PString& name) { SetValue(name, kZRCNull, nullptr, 0); }

void SoupHandle::SetContainer(const Qub::PString& name, SoupHandle& child) {
    MakeContainer();
    // The child needs its container before it is added: both then hold the same chunk, and later
    // writes through child show up in this tree.
    child.MakeContainer();
    chunk_->ReplaceChild(name, child.chunk_.Get());
}

void CollectSoupKUIDs(const SoupHandle& soup, KUIDList& set) {
    if (soup.IsNull()) return;
    KUIDCollector collector(set);
    CollectKUIDsAt(soup.GetChunk().Get(), collector, 0);
}

void CollectChildKUIDs(const SoupHandle& soup, KUIDList& set) {
    if (soup.IsNull()) return;
    KUIDCollector collector(set);
    ZRCChunk::Ref chunk = soup.GetChunk();
    uint32_t count = chunk->GetChildCount();
    // Containers are not entered here, and a child that does not convert gives the null KUID,
    // which Add drops.
    for (uint32_t i = 0; i < count; ++i) collector.Add(ChunkKUID(chunk->GetChildAt(i).Get()));
}

void KUIDListToSoup(SoupHandle& soup, const KUIDList& set) {
    // Lets go of the old tree without changing it, so other handles on it keep their tags. The
    // first SetKUID makes the new container.
    soup.Clear();
    int32_t count = 0;
    for (const KUID& kuid : set) {
        if (kuid.IsNull()) continue;
        // The count moves only for KUIDs that are written, so a list of null, A, B gives "0" = A
        // and "1" = B with no gap.
        soup.SetKUID(kuid, Qub::PString::Format("%d", count++));
    }
}
