// The in-memory form of a LOD mesh: several levels of detail of an indexed
// mesh, each a set of geometry chunks with one material per chunk, chosen by
// distance (the levels with switch distances, finest first) or by name (the
// named levels), a bone table whose skin influences are kept per level, the
// attachments and the tuning values of the level switch. It fills the
// indexed definition's current-mesh fields with its coarsest distance level,
// so that what works on indexed meshes works on it. It is read from a LOD
// mesh file (".lm") or built from a text description (".lm.txt") that names
// indexed meshes; it writes LOD mesh files. Layouts in docs/formats.md.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/chunk_container.h"
#include "mesh/kestro_indexed_mesh_definition.h"

// One level of detail: its chunks, one material and one name per chunk.
struct LODLevel {
    uint32_t chunkCount = 0;
    uint32_t vertexTotal = 0;
    uint32_t faceTotal = 0;
    bool hardwareSkinned = false;
    Qub::AutoReferenceArray<Qub::GeometryChunk> chunks;
    Qub::AutoReferenceArray<Qub::Material> materials;
    std::vector<Qub::PString> chunkNames;
    // Per chunk the bone that carries it (an instance's level only).
    std::vector<Qub::Particle*> chunkBones;
};

// A level chosen by its name ("collision"); animated levels are skinned even
// when not drawn.
struct NamedLevel {
    Qub::PString name;
    uint32_t level = 0;
    bool animated = false;
};

// The skin influences of one bone in one level.
using InfluenceSet = std::vector<InfluenceGroup>;

class KestroIndexedMeshLODDefinition : public KestroIndexedMeshDefinition {
public:
    explicit KestroIndexedMeshLODDefinition(const MeshOptions& options);
    ~KestroIndexedMeshLODDefinition() override;

    // Reads the LOD mesh file that OpenMeshFile loaded; kMeshOk or the mesh
    // result of the first fault.
    int32_t ReadFile(Qub::Display* display, Qub::MaterialManager* materials, KestroGeometryBaseResource& resource,
                     uint32_t defaultColour) override;
    // Builds the definition from the resource's LOD text description, whose
    // members are indexed meshes of the description's folder: mesh files, or
    // text descriptions when their names end in "imtxt".
    int32_t ReadLODText(Qub::Display* display, Qub::MaterialManager* materials, KestroGeometryBaseResource& resource,
                        uint32_t defaultColour);
    // Writes the definition as a LOD mesh file at the file's position;
    // kMeshNothingToWrite without levels, kMeshNotOpened when a write fails.
    int32_t WriteFile(Qub::File& file) const;
    // Writes the file beside path and renames it over path when whole; the
    // old file stays when anything fails.
    int32_t SaveFile(const std::string& path) const;
    // Once the load has completed: the members' textures bound, equal
    // materials of later levels shared with earlier ones, display buffers
    // made. kMeshBufferFailed when a chunk gets none.
    int32_t CompleteLoad(Qub::Display* display);
    // Bytes the definition holds, roughly.
    uint32_t EstimateLODSize() const;

    // The levels, distance levels first; shared with the instances.
    std::shared_ptr<const std::vector<LODLevel>> GetLevels() const { return levels_; }
    uint32_t GetLevelCount() const { return levels_ ? static_cast<uint32_t>(levels_->size()) : 0; }
    // The named levels (null when there are none); shared with the instances.
    std::shared_ptr<const std::vector<NamedLevel>> GetNamedLevels() const { return namedLevels_; }
    // The level of the named record whose name is that very string (names
    // built from text are lower case), or -1.
    static int32_t FindNamedLevel(const std::vector<NamedLevel>* table, const Qub::PString& name);
    // Switch distances of the levels chosen by distance, non-decreasing.
    const std::vector<float>& GetDistances() const { return distances_; }
    uint32_t GetCalcPoint() const { return calcPoint_; }
    float GetOffset() const { return offset_; }
    float GetMultiplier() const { return multiplier_; }
    float GetAnimationCutOff() const { return animationCutOff_; }
    float GetRenderCutOff() const { return renderCutOff_; }
    float GetAttachmentCutOff() const { return attachmentCutOff_; }
    // Names of the attachments hidden beyond the attachment cut-off.
    const std::vector<Qub::PString>& GetCullAttachments() const { return cullAttachments_; }
    // The bones (the influence definitions hold their frames; their own groups
    // stay empty) and per bone one influence set per level.
    const std::vector<std::vector<InfluenceSet>>& GetBoneSets() const { return boneSets_; }
    // Bones whose set for level l names chunk c.
    uint32_t CountChunkBones(uint32_t level, uint32_t chunk) const;

private:
    int32_t ReadLODInfoChunk(Qub::ByteReader& in);
    int32_t ReadMaterialTableChunk(Qub::ByteReader& in, const ReadContext& context);
    int32_t ReadLODMaterialChunk(Qub::ByteReader& in, const ReadContext& context);
    int32_t ReadBoneTableChunk(Qub::ByteReader& in);
    int32_t ReadSkeletonChunk(Qub::ByteReader& in);
    int32_t ReadLevelChunk(Qub::ByteReader& in, const ReadContext& context, uint32_t i, LODLevel& level);
    int32_t ReadLevelInfluenceChunk(Qub::ByteReader& in, uint32_t level, uint32_t chunkCount);
    int32_t ReadChunkEntry(Qub::ByteReader& in, const ReadContext& context, uint32_t k, LODLevel& level);
    int32_t ReadLODGeometryChunk(Qub::ByteReader& in, const ReadContext& context, uint32_t k, LODLevel& level);
    int32_t ReadNeighbourChunk(Qub::ByteReader& in, uint32_t k, LODLevel& level);
    // The skin sets of a level whose chunks were read: groups follow their
    // chunk when empty chunks were dropped, and each entry must name a vertex of it.
    bool SettleLevelInfluences(uint32_t level, const LODLevel& record, const std::vector<int32_t>& kept);

    // Loads one member of a text description (an indexed mesh of the
    // description's folder) and appends it as a level.
    int32_t LoadMemberMesh(const ReadContext& context, const std::string& fileName, bool first);
    // One influence set per bone, from the member's influences of the same names.
    void AddMemberInfluences(const std::vector<InfluenceDefinition>& member);

    void WriteInfoChunk(Qub::ZOBHWriteHeader& out) const;
    std::vector<const Qub::Material*> WriteMaterialTableChunk(Qub::ZOBHWriteHeader& out) const;
    void WriteLODMaterialChunk(Qub::ZOBHWriteHeader& out, const Qub::Material& material) const;
    void WriteBoneTableChunk(Qub::ZOBHWriteHeader& out) const;
    void WriteSkeletonChunk(Qub::ZOBHWriteHeader& out) const;
    void WriteAttachmentChunk(Qub::ZOBHWriteHeader& out) const;
    void WriteLevelChunk(Qub::ZOBHWriteHeader& out, uint32_t i, const std::vector<const Qub::Material*>& list) const;
    void WriteLevelInfluenceChunk(Qub::ZOBHWriteHeader& out, uint32_t i) const;
    void WriteChunkEntry(Qub::ZOBHWriteHeader& out, uint32_t k, uint32_t material, const LODLevel& level,
                         uint32_t weights) const;
    void WriteLODGeometryChunk(Qub::ZOBHWriteHeader& out, const Qub::GeometryChunk& chunk, uint32_t weights,
                               uint32_t k, const LODLevel& level) const;
    void WriteNeighbourChunk(Qub::ZOBHWriteHeader& out, const Qub::GeometryChunk& chunk) const;
    // Most entries that reach one vertex of chunk k in level i.
    uint32_t MaxWeightsPerVertex(uint32_t i, uint32_t k) const;
    uint32_t MaxWeightsPerVertex(uint32_t i) const;
    // Most influence groups that name one chunk of level i.
    uint32_t MaxBonesPerChunk(uint32_t i) const;

    // The steps that end both loading roads.
    void ComputeLevelTotals(std::vector<LODLevel>& levels) const;
    void BindLevelInfluences();
    void TakeCullAttachments();
    void AssignCurrentMesh();
    // The names a member definition binds its influences by: the bones' names.
    void RefreshBoneNames();

    std::vector<float> distances_;
    uint32_t calcPoint_ = 0;
    float offset_ = 0;
    float multiplier_ = 1;
    float animationCutOff_ = 0;
    float renderCutOff_ = 0;
    float attachmentCutOff_ = 0;
    std::vector<Qub::PString> cullAttachments_;
    uint32_t levelCount_ = 0;  // as the file announces it
    std::shared_ptr<std::vector<NamedLevel>> namedLevels_;
    // Filled by one reader, then only read.
    std::shared_ptr<std::vector<LODLevel>> levels_;
    std::vector<std::vector<InfluenceSet>> boneSets_;
    std::vector<Qub::PString> boneNames_;
    std::vector<Qub::AutoReference<Qub::Material>> materialTable_;  // MATT, while a file is read
    std::vector<std::unique_ptr<KestroIndexedMeshDefinition>> members_;
};
