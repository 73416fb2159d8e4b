// SoupHandle: the handle on a configuration tree ("soup") or one of its
// containers, with the typed accessors every subsystem reads and writes
// configurations through. Copies of a handle share the tree.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/kuid.h"
#include "config/chunk.h"
#include "engine/pstring.h"

class SoupHandle {
public:
    SoupHandle() = default;
    // Null when the chunk is null, the shared null chunk or of type 0.
    static SoupHandle FromChunk(ZRCChunk* chunk);

    bool IsNull() const { return ZRCChunk::IsNull(chunk_.Get()); }
    bool IsValid() const { return !IsNull(); }
    ZRCChunk::Ref GetChunk() const { return chunk_; }
    void Assign(const SoupHandle& other) { chunk_ = other.chunk_; }
    void Clear() { chunk_ = nullptr; }

    // Getters accept a null handle and give their default or empty result.
    uint32_t GetTagCount() const;
    // Empty when null or past the end.
    Qub::PString GetTagName(uint32_t index) const;
    // A child of that name exists and is not a tag without value.
    bool HasTag(const Qub::PString& name) const;
    // The child's type code; 0 when absent.
    int32_t GetTagType(const Qub::PString& name) const;
    // The child at a position and its type code (0 past the end).
    int32_t GetTagTypeAt(uint32_t index) const;
    // A handle on the child when it is a container, else null.
    SoupHandle GetContainer(const Qub::PString& name) const;
    // The same for the child at a position (not looked up by its name, so
    // two containers of one name are both reachable).
    SoupHandle GetContainerAt(uint32_t index) const;
    // A view of the child's bytes; null when absent or of type 0.
    RefMP<ZRCRawDataCore> GetData(const Qub::PString& name) const;
    // The child converted to the type; the default when it does not convert
    // to exactly one value.
    int32_t GetInt(const Qub::PString& name, int32_t defaultValue) const;
    float GetFloat(const Qub::PString& name, float defaultValue) const;
    KUID GetKUID(const Qub::PString& name, const KUID& defaultValue) const;
    // The child as text; empty when absent or not convertible.
    Qub::PString GetString(const Qub::PString& name) const;
    // Every float of the child; true when at least one.
    bool GetFloatArray(const Qub::PString& name, std::vector<float>& out) const;

    // Setters first make a null handle a container, remove the tag of that
    // name and append the new one at the end.
    void RemoveTag(const Qub::PString& name);
    void MakeContainer();
    ZRCChunk::Ref GetOrMakeContainer();
    // A new container holding a deep copy of other's tree.
    void CopyFrom(const SoupHandle& other);
    void SetInt(const Qub::PString& name, int32_t value);
    void SetFloat(const Qub::PString& name, float value);
    // An empty array only removes the tag.
    void SetFloatArray(const Qub::PString& name, std::span<const float> values);
    void SetKUID(const KUID& kuid, const Qub::PString& name);
    // The characters and a terminating NUL; the empty text gives no bytes.
    void SetString(const Qub::PString& name, std::string_view text);
    void SetNull(const Qub::PString& name);
    // Adds child's container itself (shared, not copied); both handles are
    // made containers when they hold nothing.
    void SetContainer(const Qub::PString& name, SoupHandle& child);

private:
    explicit SoupHandle(ZRCChunk::Ref chunk) : chunk_(std::move(chunk)) {}
    ZRCChunk::Ref Child(const Qub::PString& name) const;
    RefMP<ZRCRawDataCore> Converted(const Qub::PString& name, int32_t type) const;
    void SetValue(const Qub::PString& name, int32_t type, const void* data, size_t size);

    ZRCChunk::Ref chunk_;
};

// Adds every KUID the soup refers to (text children the strict parser
// accepts, KUID children, recursively) that is not null and not yet there.
void CollectSoupKUIDs(const SoupHandle& soup, KUIDList& set);
// Adds the KUID of each direct child that converts to one.
void CollectChildKUIDs(const SoupHandle& soup, KUIDList& set);
// A soup of the set's non-null KUIDs under the names "0", "1", ...; null for an empty set.
void KUIDListToSoup(SoupHandle& soup, const KUIDList& set);
