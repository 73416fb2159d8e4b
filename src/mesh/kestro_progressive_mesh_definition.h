// The in-memory form of a progressive mesh: an indexed mesh at full detail
// with a list of detail steps. A step lists per chunk small edits (counts
// and the index positions they move); its instances undo steps, last first,
// to show fewer faces and apply them again to show more. The file is an
// indexed mesh file with one more chunk, "PMIN" (docs/formats.md).
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/kestro_indexed_mesh_definition.h"

// One edit of a chunk: the counts it adds when applied (and takes away
// when undone) and the index positions it moves by the index delta.
struct ProgressiveChange {
    uint32_t vertexDelta = 0;
    uint32_t faceDelta = 0;
    uint32_t indexDelta = 0;  // its low 16 bits are added to the 16-bit indices
    uint32_t firstPosition = 0;
    uint32_t positionCount = 0;
};

struct ProgressiveChunkChange {
    uint32_t chunk = 0;
    uint32_t firstChange = 0;
    uint32_t changeCount = 0;
};

struct ProgressiveStep {
    uint32_t firstChunkChange = 0;
    uint32_t chunkChangeCount = 0;
};

class KestroProgressiveMeshDefinition : public KestroIndexedMeshDefinition {
public:
    using KestroIndexedMeshDefinition::KestroIndexedMeshDefinition;

    // Reads the indexed mesh file with its detail steps; the steps must add
    // up, name existing chunks and index positions, and keep every count
    // between zero and its full value whichever steps are undone.
    int32_t ReadFile(Qub::Display* display, Qub::MaterialManager* materials, KestroGeometryBaseResource& resource,
                     uint32_t defaultColour) override;

    const std::vector<ProgressiveStep>& GetSteps() const { return steps_; }
    const std::vector<ProgressiveChunkChange>& GetChunkChanges() const { return chunkChanges_; }
    const std::vector<ProgressiveChange>& GetChanges() const { return changes_; }
    const std::vector<uint32_t>& GetIndexPositions() const { return indexPositions_; }
    uint32_t GetFullFaceTotal() const { return fullFaceTotal_; }
    // The faces step s adds.
    uint32_t StepFaces(uint32_t s) const;

private:
    int32_t ReadProgressiveChunk(Qub::ByteReader& in);
    // Whether every state from full detail down to step 0 stays inside the chunks.
    bool StepsStayInBounds() const;

    std::vector<uint32_t> indexPositions_;
    std::vector<ProgressiveChange> changes_;
    std::vector<ProgressiveChunkChange> chunkChanges_;
    std::vector<ProgressiveStep> steps_;
    uint32_t fullFaceTotal_ = 0;
};
