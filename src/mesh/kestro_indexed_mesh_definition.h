// The in-memory form of one indexed mesh: its geometry chunks, one material
// per chunk, the skin's bones (influence definitions), the skeleton, the
// attachment points and the values derived from them (bounds, oriented box,
// texture density). A mesh resource owns one definition; its instances share
// the chunk and material arrays. It is read from an indexed mesh file or
// built from a text description (a member of a LOD description). The chunk
// readers and derived-value steps are protected so that the LOD and
// progressive definitions can reuse them; the layouts are in docs/formats.md
// ("Indexed mesh", "Indexed mesh text description").
#pragma once

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/byte_reader.h"
#include "engine/geometry_chunk.h"
#include "engine/material.h"
#include "engine/oriented_box.h"
#include "engine/particle.h"
#include "engine/reference_count.h"
#include "mesh/mesh_types.h"
#include "mesh/triangle_tree.h"

namespace Qub {
class Display;
class MaterialManager;
class ParticleStructure;
struct GeometryConfigData;
}  // namespace Qub

class KestroGeometryBaseResource;
class SoupHandle;

class KestroIndexedMeshDefinition {
public:
    // Bones may nest this deep, in a file's skeleton and in a skin.
    static constexpr int kMaxBoneDepth = 256;
    // A vertex's bone index byte holds 3 x the chunk's matrix slot, below the
    // free-slot marker 0xFE: influences of a bone beyond this slot are not bound.
    static constexpr int kMaxPaletteSlot = 84;

    explicit KestroIndexedMeshDefinition(const MeshOptions& options);
    virtual ~KestroIndexedMeshDefinition();
    KestroIndexedMeshDefinition(const KestroIndexedMeshDefinition&) = delete;
    KestroIndexedMeshDefinition& operator=(const KestroIndexedMeshDefinition&) = delete;

    // Reads the resource's file whole into the definition's memory and keeps
    // its path as the definition's name; kMeshNotOpened when it cannot be read.
    int32_t OpenMeshFile(const KestroGeometryBaseResource& resource);
    // The same for a file of a subst.
    int32_t OpenMeshFile(const std::string& subst, const std::string& path);
    // Reads the indexed mesh file that OpenMeshFile loaded and derives the
    // definition's values; kMeshOk, or the mesh result of the first fault.
    // The memory is dropped after a successful read.
    virtual int32_t ReadFile(Qub::Display* display, Qub::MaterialManager* materials,
                             KestroGeometryBaseResource& resource, uint32_t defaultColour);
    // Reads the text description at path inside the resource's subst, keeps
    // its path as the definition's name and builds the definition from it:
    // kMeshNotOpened when it cannot be read, else BuildFromConfig's result.
    int32_t ReadText(Qub::Display* display, Qub::MaterialManager* materials, KestroGeometryBaseResource& resource,
                     const std::string& path, uint32_t defaultColour);
    // Builds the definition from the tree of a text description; kMeshOk,
    // or the mesh result of the first fault (a description whose counts or
    // indices do not agree is kMeshBadStructure, another version
    // kMeshUnsupportedVersion).
    int32_t BuildFromConfig(Qub::Display* display, Qub::MaterialManager* materials,
                            KestroGeometryBaseResource& resource, const SoupHandle& config, uint32_t defaultColour);
    // Binds the textures the chunk materials asked for (failures go to the
    // failed-texture list) and forgets the requests.
    void BindDeferredTextures();
    // Display buffers for every chunk; kMeshBufferFailed when any fails.
    int32_t InitializeChunkBuffers(Qub::Display& display);

    const Qub::PString& GetName() const { return name_; }
    uint32_t GetChunkCount() const { return chunkCount_; }
    uint32_t GetVertexTotal() const { return vertexTotal_; }
    uint32_t GetFaceTotal() const { return faceTotal_; }
    const Qub::AutoReferenceArray<Qub::GeometryChunk>& GetChunks() const { return chunks_; }
    // The material array with one more reference (an empty holder when there is none).
    Qub::AutoReferenceArray<Qub::Material> GetMaterials() const { return materials_; }
    // Chunk name i; empty when i is not below the chunk count.
    Qub::PString GetChunkName(uint32_t i) const;
    const Qub::Vector3& GetMeshPosition() const { return meshPosition_; }
    const Qub::Quaternion& GetMeshOrientation() const { return meshOrientation_; }
    const Qub::Vector3& GetBoundsMin() const { return boundsMin_; }
    const Qub::Vector3& GetBoundsMax() const { return boundsMax_; }
    // World length per texture-coordinate unit. Only drawing needs it, so an
    // indexed mesh file's is worked out from the chunks on the first request.
    float GetTextureDensity() const;
    const Qub::OrientedBox& GetOrientedBox() const { return box_; }
    uint32_t GetMaxWeightsPerVertex() const { return maxWeightsPerVertex_; }
    uint32_t GetMaxBonesPerChunk() const { return maxBonesPerChunk_; }
    bool IsHardwareSkinned() const { return hardwareSkinned_; }
    const std::vector<AttachmentRecord>& GetAttachments() const { return attachments_; }
    const std::vector<InfluenceDefinition>& GetInfluences() const { return influences_; }
    // The skeleton's root bone, or null.
    const Qub::Particle* GetRootBone() const { return rootBone_.get(); }
    // Texture requests whose binding failed.
    const std::vector<TextureRequest>& GetFailedTextures() const { return failedTextures_; }
    // Names a member definition of a LOD mesh looks its bones up by; null otherwise.
    void SetSharedBoneTable(const std::vector<Qub::PString>* names) { sharedBoneTable_ = names; }
    // Influence definition of bone k: with a shared bone table the first one
    // named like its entry k, else (or when none is) definition k.
    const InfluenceDefinition& GetInfluenceForBone(uint32_t k) const;
    // Adds the attachment points to an instance: the records whose name (the
    // part after a "bone/" prefix) begins with "a" or "A", on that bone when
    // the mesh has a skeleton and the bone is found, else directly below the
    // instance.
    void CreateAttachmentPoints(Qub::ParticleStructure& structure) const;
    // Bytes the definition holds, roughly.
    uint32_t EstimateSize() const;
    // The triangle tree of chunk i, made on first use; null past the chunks.
    const TriangleTree* GetTriangleTree(uint32_t i) const;

    // Per-chunk reads, for builders that copy a definition chunk by chunk;
    // chunk indices must be below the chunk count.
    uint32_t GetChunkVertexCount(uint32_t chunk) const;
    uint32_t GetChunkIndexCount(uint32_t chunk) const;
    uint32_t GetChunkFaceNormalCount(uint32_t chunk) const;
    // Texture-coordinate items (15 to 22) the chunk has.
    uint32_t GetChunkTexCoordSetCount(uint32_t chunk) const;
    // Most influence entries that name one vertex of the chunk.
    uint32_t GetChunkMaxVertexInfluences(uint32_t chunk) const;
    void CopyChunkPositions(uint32_t chunk, Qub::StridedArray<Qub::Vector3> out) const;
    // The n-th texture-coordinate set the chunk has; nothing when it has fewer.
    void CopyChunkTexCoords(uint32_t chunk, uint32_t set, Qub::StridedArray<Qub::Vector2> out) const;
    void CopyChunkIndices(uint32_t chunk, uint16_t* out) const;
    void CopyChunkNormals(uint32_t chunk, Qub::StridedArray<Qub::Vector3> out) const;
    // Colour item 2 (primary) or 3; the default colour where the chunk has none.
    void CopyChunkColours(uint32_t chunk, Qub::StridedArray<uint32_t> out, uint32_t defaultColour, bool primary) const;
    void CopyChunkFaceNormals(uint32_t chunk, Qub::Vector3* out) const;
    const Qub::PString& GetChunkMaterialName(uint32_t chunk) const;
    const std::map<int, Qub::Material::TextureDefinition>& GetChunkMaterialTextures(uint32_t chunk) const;
    bool GetChunkMaterialFlag(uint32_t chunk) const;
    float GetChunkMaterialValue(uint32_t chunk) const;
    Qub::DisplayMaterial GetChunkDisplayMaterial(uint32_t chunk) const;
    uint32_t GetChunkMaterialPropertyCount(uint32_t chunk) const;
    // The property's value (value true) or name; empty when there is none.
    std::string GetChunkMaterialProperty(uint32_t chunk, uint32_t index, bool value) const;
    Qub::Quaternion GetInfluenceOrientation(uint32_t i) const;
    const Qub::PString& GetAttachmentName(uint32_t i) const { return attachments_[i].name; }
    Qub::Quaternion GetAttachmentOrientation(uint32_t i) const;
    const Qub::Vector3& GetAttachmentPosition(uint32_t i) const { return attachments_[i].position; }

protected:
    // What the chunk readers need of the caller, with the resource's folder
    // found once for the whole load (finding it asks the file system).
    struct ReadContext {
        ReadContext(Qub::Display* display, Qub::MaterialManager* materials, KestroGeometryBaseResource* resource,
                    uint32_t defaultColour);
        Qub::Display* display = nullptr;
        Qub::MaterialManager* materials = nullptr;
        KestroGeometryBaseResource* resource = nullptr;
        uint32_t defaultColour = 0;
        std::string folder;
    };
    // A chunk's material as its MATL chunk describes it.
    struct MaterialRecord {
        bool flag = false;
        float value = 1;
        Qub::DisplayMaterial colours;
        std::vector<TextureRequest> textures;
        Qub::PString name;  // decorated
        std::vector<std::pair<Qub::PString, Qub::PString>> properties;
    };

    // A GEOM chunk's fields before its blocks, as the file type gives them.
    struct GeometryHeader {
        uint32_t format = 0;
        uint32_t vertices = 0;
        uint32_t faces = 0;
        uint32_t indices = 0;
        uint32_t faceNormals = 0;
        uint32_t sets = 1;  // texture-coordinate pairs per vertex record
        uint32_t weights = 0;
        float parameter = 0;
        bool colours = false;   // vertex colours follow the normals
        bool tangents = false;  // tangents follow the face normals
        Qub::PString name;
    };

    // The box around positions, aligned with the mesh's axes.
    struct Bounds {
        Qub::Vector3 low{FLT_MAX, FLT_MAX, FLT_MAX};
        Qub::Vector3 high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
        bool seen = false;
        void Add(const Qub::Vector3& p) {
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
            seen = true;
        }
        void Add(const Bounds& other) {
            if (!other.seen) return;
            Add(other.low);
            Add(other.high);
        }
    };

    // What a new chunk is made of: its counts and the creation hint's values.
    struct ChunkShape {
        uint32_t vertices = 0;
        uint32_t faces = 0;
        uint32_t indices = 0;
        uint32_t faceNormals = 0;
        uint32_t sets = 1;
        uint32_t weights = 0;
        int geometryType = Qub::Material::kTriangleList;
        float parameter = 0;
        // The hint's weights per vertex and bones per chunk when hardware-skinned.
        int32_t hardwareWeights = 4;
        int32_t hardwareBones = 0;
        // The maker writes every index and face normal, and the position,
        // normal and first set of every record: the chunk's arrays need not
        // start zeroed.
        bool filledByMaker = false;
    };

    // The definition's name: the path as its subst resolves it.
    void NameAfterPath(const std::string& subst, const std::string& path);
    // The file's bytes while it is read.
    Qub::ByteReader FileReader() const { return Qub::ByteReader(file_.get(), fileSize_); }
    void DropFile();

    // The container, INFO, the chunks, the skin and the attachments of an
    // indexed mesh file, then the totals; end is the container's end and
    // bounds those of the chunks kept.
    int32_t ReadMeshChunks(Qub::ByteReader& in, const ReadContext& context, size_t& end, Bounds& bounds);
    int32_t ReadInfoChunk(Qub::ByteReader& in);
    int32_t ReadChunk(Qub::ByteReader& in, const ReadContext& context, uint32_t i, Bounds& bounds);
    int32_t ReadGeometryChunk(Qub::ByteReader& in, const ReadContext& context, uint32_t i, Bounds& bounds);
    int32_t ReadMaterialChunk(Qub::ByteReader& in, const ReadContext& context, uint32_t i);
    int32_t ReadFaceNeighbourChunk(Qub::ByteReader& in, uint32_t i);
    // INFL (influence definitions) or SKEL (a skeleton of BONE chunks); any
    // other tag is left unread.
    int32_t ReadSkinChunk(Qub::ByteReader& in);
    int32_t ReadBoneChunk(Qub::ByteReader& in, Qub::Particle* parent, int depth);
    int32_t ReadAttachmentChunk(Qub::ByteReader& in);
    int32_t CreateChunkMaterial(const ReadContext& context, uint32_t i, MaterialRecord& record);
    // Whether the mesh may be skinned by the vertex program: its weights and
    // bones within the limits, the display able and the options not against it.
    bool HardwareSkinningAllowed() const;
    // Makes a chunk of the shape with the material under the mesh options; a
    // hardware-skinned chunk with weights gets the skin defaults.
    // kMeshBadStructure when the material makes none of the counts asked.
    int32_t MakeChunk(const ReadContext& context, const ChunkShape& shape, bool hardwareSkinned,
                      Qub::Material& material, Qub::AutoReference<Qub::GeometryChunk>& made);
    // Makes the chunk a GEOM header describes with the material and reads
    // its blocks up to the tangents; a hardware-skinned chunk with weights
    // gets the skin defaults first. The chunk's bounds are taken while its
    // positions are at hand. kMeshBadStructure when the blocks do not fit
    // the bytes left or an index is not below the vertex count.
    int32_t ReadGeometryBlocks(Qub::ByteReader& in, const ReadContext& context, const GeometryHeader& header,
                               bool hardwareSkinned, Qub::Material& material,
                               Qub::AutoReference<Qub::GeometryChunk>& chunk, Bounds& bounds);
    // The body of a MATL chunk after its header: the decorated name, the
    // properties, flag, value, colours (emissive halved), power and the
    // textures placed in the resource's folder.
    int32_t ReadMaterialRecord(Qub::ByteReader& in, const ReadContext& context, MaterialRecord& record);
    // The material of a record: the manager's, its fall-back, or without a
    // manager a null material; the record's settings applied.
    int32_t MakeMaterial(const ReadContext& context, MaterialRecord& record, Qub::AutoReference<Qub::Material>& out);
    // The decorated name of a stored material name: unique to the
    // resource's subst and folder.
    static Qub::PString DecoratedMaterialName(const ReadContext& context, const Qub::PString& name);

    // The steps of BuildFromConfig on a checked description: chunk i's
    // material, then its chunk (whose bounds join bounds), then the skin's
    // bones and the attachment points.
    int32_t CreateMaterial(const ReadContext& context, const Qub::GeometryConfigData& description, uint32_t i);
    int32_t BuildGeometryChunk(const ReadContext& context, const Qub::GeometryConfigData& description, uint32_t i,
                               Bounds& bounds);
    void BuildInfluences(const Qub::GeometryConfigData& description);
    void BuildAttachments(const Qub::GeometryConfigData& description);

    // Derived values, in the order the readers run them.
    void ComputeTotals();
    // The skeleton of the influence definitions (when there are any); false
    // when a bone is its own parent, the parents form a cycle or the bones
    // nest deeper than kMaxBoneDepth.
    bool BuildSkeleton();
    void BindInfluences();
    // Binds one group of bone's influences into the chunk's skinning items;
    // nothing for a chunk skinned on the processor or a group it cannot hold.
    void BindGroup(uint32_t bone, const InfluenceGroup& group, Qub::GeometryChunk& chunk);
    // The bounds and the oriented box of the chunks, in one walk of the positions.
    void ComputeBoundsAndBox();
    // The bounds and the box from the chunks' bounds; the box stays zero when
    // there were no positions.
    void SetBounds(const Bounds& bounds);
    // The texture density is to be worked out from the chunks when asked for.
    void DeferTextureDensity() { densityPending_ = true; }

    // The kept chunk that a chunk index of the file names; -1 for a dropped
    // chunk or an index past the file's chunks.
    int32_t KeptChunkOfFileChunk(uint32_t fileChunk) const;

    MeshOptions options_;
    Qub::Vector3 meshPosition_;
    Qub::Quaternion meshOrientation_;
    Qub::Vector3 boundsMax_;
    Qub::Vector3 boundsMin_;
    Qub::PString name_;
    uint32_t chunkCount_ = 0;
    uint32_t vertexTotal_ = 0;
    uint32_t faceTotal_ = 0;
    uint32_t maxWeightsPerVertex_ = 0;
    uint32_t maxBonesPerChunk_ = 0;
    uint32_t weightsLimit_ = 4;
    uint32_t bonesLimit_ = 25;
    bool hardwareSkinned_ = false;
    bool hardwareSkinningCapability_ = false;
    Qub::AutoReferenceArray<Qub::GeometryChunk> chunks_;
    Qub::AutoReferenceArray<Qub::Material> materials_;
    std::vector<AttachmentRecord> attachments_;
    std::vector<TextureRequest> failedTextures_;
    std::unique_ptr<uint8_t[]> file_;  // not cleared: the read fills it
    size_t fileSize_ = 0;
    struct TextureBinding {
        std::vector<TextureRequest> requests;
        KestroGeometryBaseResource* resource;
        Qub::AutoReference<Qub::Material> material;
    };
    // Sets the requests on the material; failures go to the failed-texture list.
    void BindTextures(TextureBinding& binding);
    std::vector<TextureBinding> pendingTextures_;
    std::vector<InfluenceDefinition> influences_;
    std::vector<Qub::PString> chunkNames_;
    std::vector<int32_t> fileChunks_;  // per chunk of the file: its kept index, or -1
    std::unique_ptr<Qub::ParticleBone> rootBone_;
    const std::vector<Qub::PString>* sharedBoneTable_ = nullptr;
    mutable std::mutex densityLock_;
    mutable std::atomic<bool> densityPending_{false};
    mutable float textureDensity_ = 0;
    Qub::OrientedBox box_;
    mutable std::mutex treesLock_;
    mutable std::vector<std::unique_ptr<TriangleTree>> trees_;
};

// Whether the name's first letter is the given lower-case letter, in either case.
bool NameBeginsWith(const Qub::PString& name, char lowerCaseLetter);

// The packed weight byte of a weight: w x 255 rounded to the nearest whole
// number and kept within 0 to 255 (the indexed and the LOD readers alike).
uint8_t PackedWeight(float weight);

// The skinning items of a chunk (packed or float weights and the packed
// bone indices), fetched once for a run of influences.
class ChunkSkinItems {
public:
    explicit ChunkSkinItems(Qub::GeometryChunk& chunk);
    // The chunk has the index item and at least one weight item.
    bool Usable() const { return indices_ && (packed_ || one_ || two_ || three_ || four_); }
    // Adds bone matrix slot p with weight w to a vertex below the chunk's
    // vertex count: the next free slot (marked by 0xFE in the index bytes)
    // takes it; a vertex whose slots are full starts afresh with it.
    void Add(uint32_t vertex, int p, float w);

private:
    Qub::StridedArray<uint32_t> packed_;
    Qub::StridedArray<float> one_;
    Qub::StridedArray<Qub::Vector2> two_;
    Qub::StridedArray<Qub::Vector3> three_;
    Qub::StridedArray<Qub::Vector4> four_;
    Qub::StridedArray<uint32_t> indices_;
};
