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
    void SortChildren() override;
    void SwapChildren(ZRCChunk* a, ZRCChunk* b) override;
    void AddChild(const Qub::PString& name, ZRCChunk* chunk) override;
    void RemoveChild(ZRCChunk* chunk) override;
    Ref CreateChunk(int32_t type, ZRCRawDataCore* raw) override;
    int32_t GetType() override { return kZRCContainer; }

private:
    ChildList children_;
};

class WobDataTag : public ZRCChunk {
public:
    WobDataTag(int32_t type, ZRCRawDataCore* raw) { SetData(type, raw); }
    const uint8_t* GetData() override { return raw_ ? raw_->Data() : nullptr; }
    uint32_t GetDataSize() override { return raw_ ? raw_->Size() : 0; }
    int32_t GetType() override { return type_; }
    // Shares the bytes; values are never changed in place.
    void SetData(int32_t type, ZRCRawDataCore* raw) override;

private:
    int32_t type_ = kZRCNull;
    RefMP<ZRCRawDataCore> raw_;
};

// A new value or container chunk of the in-memory family.
ZRCChunk::Ref CreateMemoryChunk(int32_t type, ZRCRawDataCore* raw);
