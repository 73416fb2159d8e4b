// The in-memory tags of a configuration tree: containers of named children
// and typed values. Trees read from text and trees built by the program are
// made of these.
#pragma once

#include <cstdint>

#include "config/child_list.h"
#include "config/chunk.h"

class WobContainerTag : public ZRCChunk {
public:
    Ref GetChild(const Qub::PString& name) override;
    Ref GetChildForEdit(const Qub::PString& name) override;
    uint32_t GetChildCount() override;
    Qub::PString GetChildName(uint32_t index) override;
    Ref GetChildAt(uint32_t index, Qub::PString* name) override;
    bool VisitChildren(ZRCChildVisitor& visitor) override;
    void SortChildren() override;
    void SwapChildren(ZRCChunk* a, ZRCChunk* b) override;
    void AddChild(const Qub::PString& name, ZRCChunk* chunk) override;
    void RemoveChild(ZRCChunk* chunk) override;
    void ReplaceChild(const Qub::PString& name, ZRCChunk* chunk) override;
    Ref CreateChunk(int32_t type, ZRCRawDataCore* raw) override;
    Ref CreateValue(int32_t type, const void* data, size_t size) override;
    int32_t GetType() override { return kZRCContainer; }
    Value GetValue() override { return Value{kZRCContainer, 0, nullptr}; }

    // Room for count more children.
    void ReserveChildren(size_t count) { children_.Reserve(count); }
    // Where the look-up of a child of that name begins, for a prefetch.
    const void* ChildNameSlot(const Qub::PString& name) const { return children_.NameSlot(name); }

private:
    ChildList children_;
};

class WobDataTag : public ZRCChunk {
public:
    // Bytes held in the chunk itself, so that a small value costs one allocation.
    static constexpr size_t kInlineBytes = 24;

    WobDataTag(int32_t type, ZRCRawDataCore* raw) { SetData(type, raw); }
    // A copy of size bytes.
    WobDataTag(int32_t type, const void* data, size_t size);
    const uint8_t* GetData() override { return data_; }
    uint32_t GetDataSize() override { return size_; }
    int32_t GetType() override { return type_; }
    Value GetValue() override { return Value{type_, size_, data_}; }
    // Shares the bytes; values are never changed in place.
    void SetData(int32_t type, ZRCRawDataCore* raw) override;

private:
    int32_t type_ = kZRCNull;
    uint32_t size_ = 0;
    const uint8_t* data_ = nullptr;
    RefMP<ZRCRawDataCore> raw_;
    alignas(8) uint8_t inline_[kInlineBytes];
};

// A new value or container chunk of the in-memory family.
ZRCChunk::Ref CreateMemoryChunk(int32_t type, ZRCRawDataCore* raw);
// A new value chunk of the in-memory family holding a copy of size bytes.
ZRCChunk::Ref CreateMemoryValue(int32_t type, const void* data, size_t size);
