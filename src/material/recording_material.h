// A material for the cache tests that draws nothing and records each draw
// it is asked for, with the display state at that moment.
#pragma once

#include <vector>

#include "engine/display.h"
#include "engine/geometry_chunk.h"
#include "engine/material.h"

// The log belongs to the test and is held as a bare pointer, so it must outlive the material. Both
// render methods append to it, which keeps the records in call order.
class RecordingMaterial : public Qub::Material {
public:
    // The chunk pointer only identifies what was drawn and does not keep the chunk alive. For a
    // RenderChunk call the flag is false, the indices are empty and both numbers are 0.
    struct Call {
        const Qub::GeometryChunk* chunk;
        bool primitives;
        std::vector<uint16_t> indices;
        int32_t primitiveCount;
        int32_t primitiveKind;
        Qub::DisplayState state;
    };

    static Qub::AutoReference<RecordingMaterial> Make(std::vector<Call>* log) {
        return Qub::AutoReference<RecordingMaterial>::Adopt(new RecordingMaterial(log));
    }

    Qub::AutoReference<Qub::Material> CreateInstance() const override { return {}; }
    const Qub::PString& GetTypeName() const override {
        static const Qub::PString type("recording");
        return type;
    }
    void RenderChunk(Qub::Display& display, Qub::Viewport*, Qub::GeometryChunk& chunk, const Qub::LightList*,
                     const Qub::Matrix4&) override {
        // The record holds its own DisplayState, so later changes to the display don't alter it.
        log_->push_back({&chunk, false, {}, 0, 0, display.State()});
    }
    void RenderPrimitives(Qub::Display& display, Qub::Viewport*, Qub::GeometryChunk& chunk, const Qub::LightList*,
                          const Qub::Matrix4&, const Qub::PrimitiveRange& range) override {
        // Copied out, so the record still holds after the caller reuses its index buffer.
        std::vector<uint16_t> indices(range.indices, range.indices + range.indexCount);
        log_->push_back({&chunk, true, indices, range.primitiveCount, range.primitiveKind, display.State()});
    }

private:
    explicit RecordingMaterial(std::vector<Call>* log) : Qub::Material(nullptr), log_(log) {}
    std::vector<Call>* log_;
};
