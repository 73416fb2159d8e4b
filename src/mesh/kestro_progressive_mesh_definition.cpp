/*
 * Reads an indexed mesh followed by an optional list of detail steps, and proves the list
 * consistent before an instance can use it. The file stores flat arrays with counts only; reading
 * turns the counts into start offsets, so that a step owns a run of chunk changes, a chunk change
 * a run of changes, and a change a run of index positions. StepsStayInBounds then checks those
 * runs against the chunks at full detail. Instances rely on these checks and edit their chunks
 * without repeating them.
 */
#include "mesh/kestro_progressive_mesh_definition.h"

#include <algorithm>

#include "engine/file_path.h"
#include "mesh/mesh_file_reading.h"

using Qub::ByteReader;
using Qub::ChunkHeader;

namespace {

constexpr uint32_t kTagPMIN = Qub::FourCC('P', 'M', 'I', 'N');

}  // namespace

int32_t KestroProgressiveMeshDefinition::ReadFile(Qub::Display* display, Qub::MaterialManager* materials,
                                                  KestroGeometryBaseResource& resource, uint32_t defaultColour) {
    if (!materials) return kMeshNoMaterialManager;
    // Never skinned by the vertex program, so the display is not asked.
    ByteReader in = FileReader();
    size_t end = 0;
    Bounds bounds;
    // Sets end and bounds for the steps below. Bytes remaining before end are taken as the step
    // list; a file with none is accepted and simply has no steps.
    if (int32_t result = ReadMeshChunks(in, {display, materials, &resource, defaultColour}, end, bounds))
        return result;
    // A step list that does not hold together fails the file.
    if (in.Tell() < end && ReadProgressiveChunk(in) != kMeshOk) return kMeshBadStructure;
    fullFaceTotal_ = faceTotal_;
    // The reader must stop exactly at end, so surplus bytes after the step list fail the file. The
    // skeleton is built before the influences are bound.
    if (in.Tell() != end || !BuildSkeleton()) return kMeshBadStructure;
    BindInfluences();
    name_ = Qub::PString(Qub::Path::FileName(std::string(name_.View())));
    SetBounds(bounds);
    DropFile();
    return kMeshOk;
}

int32_t KestroProgressiveMeshDefinition::ReadProgressiveChunk(ByteReader& in) {
    ChunkHeader header;
    if (!Qub::ReadChunkHeader(in, header) || header.tag != kTagPMIN) return kMeshBadStructure;
    if (header.version != 101) return kMeshUnsupportedVersion;
    uint32_t positions = 0, changes = 0, chunkChanges = 0, steps = 0;
    in.ReadU32(positions);
    in.ReadU32(changes);
    in.ReadU32(chunkChanges);
    if (!in.ReadU32(steps)) return kMeshBadStructure;
    // Checked before any resize, so a false count cannot ask for more than the file holds. The sum
    // is 64-bit because counts can wrap 32 bits: 0x40000000 positions of 4 bytes are 2^32, which
    // would become 0.
    uint64_t bytes = 4 * uint64_t{positions} + 16 * uint64_t{changes} + 8 * uint64_t{chunkChanges} + 4 * uint64_t{steps};
    if (bytes > in.Left()) return kMeshBadStructure;

    indexPositions_.resize(positions);
    for (uint32_t& p : indexPositions_) in.ReadU32(p);
    // Each record takes the next ones of the list below it.
    changes_.resize(changes);
    uint64_t taken = 0;
    for (ProgressiveChange& change : changes_) {
        in.ReadU32(change.vertexDelta);
        in.ReadU32(change.faceDelta);
        in.ReadU32(change.indexDelta);
        in.ReadU32(change.positionCount);
        // Running total as start offset: position counts 2, 3 and 1 give starts 0, 2 and 5, and a
        // total of 6. The clamp only keeps the cast in range when counts overshoot; the comparison
        // after the loop then rejects the file.
        change.firstPosition = static_cast<uint32_t>(std::min<uint64_t>(taken, positions));
        taken += change.positionCount;
    }
    if (taken != positions) return kMeshBadStructure;
    chunkChanges_.resize(chunkChanges);
    taken = 0;
    for (ProgressiveChunkChange& chunkChange : chunkChanges_) {
        in.ReadU32(chunkChange.chunk);
        in.ReadU32(chunkChange.changeCount);
        chunkChange.firstChange = static_cast<uint32_t>(std::min<uint64_t>(taken, changes));
        taken += chunkChange.changeCount;
        // Later code indexes chunks_ with this number unchecked.
        if (chunkChange.chunk >= chunkCount_) return kMeshBadStructure;
    }
    if (taken != changes) return kMeshBadStructure;
    steps_.resize(steps);
    taken = 0;
    for (ProgressiveStep& step : steps_) {
        in.ReadU32(step.chunkChangeCount);
        step.firstChunkChange = static_cast<uint32_t>(std::min<uint64_t>(taken, chunkChanges));
        taken += step.chunkChangeCount;
    }
    // The bounds check has to come last, since it follows the offsets that the three totals have
    // just proved valid.
    if (taken != chunkChanges || in.Failed() || !StepsStayInBounds()) return kMeshBadStructure;
    return kMeshOk;
}

bool KestroProgressiveMeshDefinition::StepsStayInBounds() const {
    // Undoing every step but the first takes away the most; the counts it
    // leaves must not fall below zero, and each moved position must lie in
    // the chunk's indices at full detail.
    std::vector<uint64_t> vertices(chunkCount_), faces(chunkCount_);
    for (size_t s = 0; s < steps_.size(); ++s) {
        const ProgressiveStep& step = steps_[s];
        for (uint32_t c = 0; c < step.chunkChangeCount; ++c) {
            const ProgressiveChunkChange& chunkChange = chunkChanges_[step.firstChunkChange + c];
            const Qub::GeometryChunk& chunk = *chunks_[chunkChange.chunk];
            for (uint32_t e = 0; e < chunkChange.changeCount; ++e) {
                const ProgressiveChange& change = changes_[chunkChange.firstChange + e];
                for (uint32_t p = 0; p < change.positionCount; ++p)
                    if (indexPositions_[change.firstPosition + p] >= chunk.GetIndexCount()) return false;
                // Step 0 is not undone, so its counts are left out of the sums, but its positions
                // were still checked above.
                if (s == 0) continue;
                vertices[chunkChange.chunk] += change.vertexDelta;
                faces[chunkChange.chunk] += change.faceDelta;
            }
        }
    }
    for (uint32_t c = 0; c < chunkCount_; ++c) {
        const Qub::GeometryChunk& chunk = *chunks_[c];
        // Undoing a face also removes three indices, hence the third test. With 100 faces and 300
        // indices, later steps of 40 and 50 faces pass (90 and 270); another step of 20 makes 110
        // and fails.
        if (vertices[c] > chunk.GetVertexCount() || faces[c] > chunk.GetPrimitiveCount() ||
            3 * faces[c] > chunk.GetIndexCount())
            return false;
    }
    return true;
}

// Sums over all chunks the step touches. DecreaseDetail uses it to foresee the face count before
// undoing a step.
uint32_t KestroProgressiveMeshDefinition::StepFaces(uint32_t s) const {
    uint32_t faces = 0;
    const ProgressiveStep& step = steps_[s];
    for (uint32_t c = 0; c < step.chunkChangeCount; ++c) {
        const ProgressiveChunkChange& chunkChange = chunkChanges_[step.firstChunkChange + c];
        for (uint32_t e = 0; e < chunkChange.changeCount; ++e) faces += changes_[chunkChange.firstChange + e].faceDelta;
    }
    return faces;
}
