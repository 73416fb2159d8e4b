// The writer of LOD mesh files: the layout the reader takes (docs/formats.md,
// "LOD mesh"), geometry always as GEOM version 201.
#include <algorithm>
#include <bit>

#include "engine/file.h"
#include "engine/file_path.h"
#include "engine/vertex.h"
#include "mesh/kestro_indexed_mesh_lod_definition.h"
#include "mesh/mesh_file_reading.h"

using Qub::FourCC;
using Qub::GeometryChunk;
using Qub::Vector3;
using Qub::ZOBHWriteHeader;
using namespace mesh_file;

namespace {

constexpr uint32_t kTypeLODM = FourCC('L', 'O', 'D', 'M');
// Written as the material index of a chunk whose material is not in the table; list positions
// count up from 0.
constexpr uint32_t kNotListed = 0xFFFFFFFFu;

void WriteVector3(ZOBHWriteHeader& out, const Vector3& v) {
    out.WriteFloat(v.x);
    out.WriteFloat(v.y);
    out.WriteFloat(v.z);
}

void WriteMatrix3(ZOBHWriteHeader& out, const Qub::Matrix3& m) {
    for (float f : m.m) out.WriteFloat(f);
}

// The scale is 1 except for the emissive colour, which is stored doubled.
void WriteColour(ZOBHWriteHeader& out, const Qub::Colour& c, float scale = 1) {
    out.WriteFloat(c.r * scale);
    out.WriteFloat(c.g * scale);
    out.WriteFloat(c.b * scale);
}

// A material's name as a mesh file stores it: its decorated name without
// the owner and folder parts.
std::string_view StoredMaterialName(const Qub::Material& material) {
    std::string_view name = material.GetRequestName().View();
    // Cuts behind the last star, so "a*b*m4.m" becomes "m4.m"; a name without a star is kept
    // whole.
    size_t star = name.rfind('*');
    return star == std::string_view::npos ? name : name.substr(star + 1);
}

void WriteIndices(ZOBHWriteHeader& out, const uint16_t* indices, uint32_t count) {
    // Indices are stored low byte first. On a little-endian machine memory already has that order
    // and the array goes out in one write; elsewhere each index is split, 0x1234 into 0x34 and
    // 0x12. The size is computed as size_t so that doubling a large count does not wrap in 32
    // bits.
    if constexpr (std::endian::native == std::endian::little) {
        out.Write(indices, 2 * size_t{count});
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(indices[i]), static_cast<uint8_t>(indices[i] >> 8)};
        out.Write(bytes, 2);
    }
}

// Both counts come before the data they count, so a set without groups is a single 0. The bone is
// not named here: the order of the calls tells which one a set belongs to.
void WriteInfluenceGroups(ZOBHWriteHeader& out, const InfluenceSet& set) {
    out.WriteUInt32(static_cast<uint32_t>(set.size()));
    for (const InfluenceGroup& group : set) {
        out.WriteUInt32(group.chunk);
        out.WriteUInt32(static_cast<uint32_t>(group.entries.size()));
        for (const InfluenceEntry& entry : group.entries) {
            out.WriteUInt32(entry.vertex);
            out.WriteFloat(entry.weight);
            WriteVector3(out, entry.offset);
        }
    }
}

// The bones of the skeleton below a particle, depth first, that are bones.
void CollectSkeleton(const Qub::Particle& particle, const Qub::Particle* parent,
                     std::vector<std::pair<const Qub::Particle*, const Qub::Particle*>>& out) {
    // A particle that is not a bone ends its branch, so bones below it are left out as well. A
    // parent enters the list before its children.
    if (particle.GetID() != Qub::ParticleBone::kId) return;
    out.emplace_back(&particle, parent);
    for (const std::unique_ptr<Qub::Particle>& child : particle.GetChildren()) CollectSkeleton(*child, &particle, out);
}

}  // namespace

// The material table comes before the levels because they refer to materials by their position in
// the list it returns. A file gets the bone table or the bare skeleton, not both: the skeleton is
// written when there is a root bone but no influences.
int32_t KestroIndexedMeshLODDefinition::WriteFile(Qub::File& file) const {
    if (!levels_ || levels_->empty()) return kMeshNothingToWrite;
    ZOBHWriteHeader out(file, kTypeLODM);
    WriteInfoChunk(out);
    std::vector<const Qub::Material*> list = WriteMaterialTableChunk(out);
    if (!influences_.empty()) WriteBoneTableChunk(out);
    else if (rootBone_) WriteSkeletonChunk(out);
    if (!attachments_.empty()) WriteAttachmentChunk(out);
    for (uint32_t i = 0; i < levels_->size(); ++i) WriteLevelChunk(out, i, list);
    // The chunk writers return nothing, so a failed write can show up here only through Close.
    return out.Close() ? kMeshOk : kMeshNotOpened;
}

// Writes a temporary file in the target's folder and puts it in place of the target once it is
// complete, so a failure while writing leaves an existing file as it was.
int32_t KestroIndexedMeshLODDefinition::SaveFile(const std::string& path) const {
    // WriteFile makes the same test, but here it comes before a temporary file is created.
    if (!levels_ || levels_->empty()) return kMeshNothingToWrite;
    std::string folder = Qub::Path::Folder(path);
    std::string temporary;
    // For "saved.lm" the temporary name is built from ".saved.lm."; a path without a folder uses
    // the current one.
    if (!Qub::File::CreateUnique(folder.empty() ? "." : folder, "." + Qub::Path::FileName(path) + ".", temporary))
        return kMeshNotOpened;
    int32_t result = kMeshNotOpened;
    {
        // The block ends the life of the File before the temporary is renamed or deleted.
        Qub::File file;
        if (file.Open(temporary, Qub::File::kCreate)) {
            result = WriteFile(file);
            if (result == kMeshOk && !file.Flush()) result = kMeshNotOpened;
        }
    }
    if (result == kMeshOk && !Qub::File::Replace(temporary, path)) result = kMeshNotOpened;
    // Covers a failed Replace too, so no temporary file is left behind on purpose in any failing
    // case.
    if (result != kMeshOk) Qub::File::Unlink(temporary);
    return result;
}

void KestroIndexedMeshLODDefinition::WriteInfoChunk(ZOBHWriteHeader& out) const {
    out.BeginChunk(kTagINFO, 100);
    WriteVector3(out, meshPosition_);
    out.WriteFloat(meshOrientation_.x);
    out.WriteFloat(meshOrientation_.y);
    out.WriteFloat(meshOrientation_.z);
    out.WriteFloat(meshOrientation_.w);
    // Counts all levels, those reached by name included; the number of names follows separately
    // below and can differ, since several names may share a level.
    out.WriteUInt32(static_cast<uint32_t>(levels_->size()));
    out.WriteUInt32(calcPoint_);
    out.WriteFloat(offset_);
    out.WriteFloat(multiplier_);
    out.WriteFloat(animationCutOff_);
    out.WriteFloat(renderCutOff_);
    out.WriteFloat(attachmentCutOff_);
    // ReadLODText drops an empty list, so a null pointer stands for no names and is written as a
    // count of 0.
    out.WriteUInt32(namedLevels_ ? static_cast<uint32_t>(namedLevels_->size()) : 0);
    if (namedLevels_)
        for (const NamedLevel& record : *namedLevels_) {
            out.WriteUInt32(record.level);
            out.WritePaddedString(record.name.View());
            out.WriteUInt8(record.animated ? 1 : 0);
        }
    out.EndChunk();
}

// Collects the materials in order of first use and writes them in that same order, so a position
// in the returned list is the index in the file. They are compared by pointer: one object used by
// several chunks is listed once, but two objects with equal names are both listed.
std::vector<const Qub::Material*> KestroIndexedMeshLODDefinition::WriteMaterialTableChunk(ZOBHWriteHeader& out) const {
    std::vector<const Qub::Material*> list;
    for (const LODLevel& level : *levels_)
        for (uint32_t c = 0; c < level.chunkCount; ++c) {
            // A null material is left out; its chunk later gets kNotListed.
            const Qub::Material* material = level.materials[c];
            if (material && std::find(list.begin(), list.end(), material) == list.end()) list.push_back(material);
        }
    out.BeginChunk(FourCC('M', 'A', 'T', 'T'), 100);
    out.WriteUInt32(static_cast<uint32_t>(list.size()));
    for (const Qub::Material* material : list) WriteLODMaterialChunk(out, *material);
    out.EndChunk();
    return list;
}

void KestroIndexedMeshLODDefinition::WriteLODMaterialChunk(ZOBHWriteHeader& out, const Qub::Material& material) const {
    out.BeginChunk(kTagMATL, 103);
    out.WritePaddedString(StoredMaterialName(material));
    out.WriteUInt32(static_cast<uint32_t>(material.GetNumProperties()));
    for (int p = 0; p < material.GetNumProperties(); ++p) {
        // The call with a number gives the property's name, and the call with that name gives its
        // value.
        Qub::PString name = material.GetPropertyString(p);
        out.WritePaddedString(name.View());
        out.WritePaddedString(material.GetPropertyString(name).View());
    }
    out.WriteUInt32((material.GetFlags() & Qub::Material::kFlagTwoSided) ? 1 : 0);
    out.WriteFloat(material.GetValue());
    Qub::DisplayMaterial colours = material.GetDisplayMaterial();
    WriteColour(out, colours.ambient);
    WriteColour(out, colours.diffuse);
    WriteColour(out, colours.specular);
    // The file holds twice the material's value: 0.5 is written as 1.
    WriteColour(out, colours.emissive, 2);
    out.WriteFloat(colours.power);
    out.WriteUInt32(static_cast<uint32_t>(material.GetTextureDefinitions().size()));
    for (const auto& [slot, texture] : material.GetTextureDefinitions()) {
        out.WriteUInt32(static_cast<uint32_t>(slot));
        // The folder part of the texture name is dropped, and just the file name is stored.
        out.WritePaddedString(Qub::Path::FileName(std::string(texture.name.View())));
        out.WriteFloat(texture.value);
    }
    out.EndChunk();
}

// The order of this table numbers the bones. WriteLevelInfluenceChunk writes its sets without
// names or numbers, so influences_ and boneSets_ must stay in the same order.
void KestroIndexedMeshLODDefinition::WriteBoneTableChunk(ZOBHWriteHeader& out) const {
    out.BeginChunk(FourCC('B', 'O', 'N', 'T'), 100);
    out.WriteUInt32(static_cast<uint32_t>(influences_.size()));
    for (const InfluenceDefinition& bone : influences_) {
        out.WritePaddedString(bone.name.View());
        out.WritePaddedString(bone.parentName.View());
        WriteVector3(out, bone.position);
        WriteMatrix3(out, bone.orientation);
    }
    out.EndChunk();
}

// Needs a root bone, which WriteFile checks. Orientations are turned into matrices, so a record
// has the same layout as one in the bone table.
void KestroIndexedMeshLODDefinition::WriteSkeletonChunk(ZOBHWriteHeader& out) const {
    std::vector<std::pair<const Qub::Particle*, const Qub::Particle*>> bones;
    CollectSkeleton(*rootBone_, nullptr, bones);
    out.BeginChunk(FourCC('R', 'B', 'O', 'T'), 100);
    out.WriteUInt32(static_cast<uint32_t>(bones.size()));
    for (const auto& [bone, parent] : bones) {
        out.WritePaddedString(bone->GetName().View());
        // The root of the skeleton has no parent and stores an empty name.
        out.WritePaddedString(parent ? parent->GetName().View() : std::string_view());
        WriteVector3(out, bone->GetPosition());
        WriteMatrix3(out, bone->GetOrientation().ToMatrix());
    }
    out.EndChunk();
}

void KestroIndexedMeshLODDefinition::WriteAttachmentChunk(ZOBHWriteHeader& out) const {
    out.BeginChunk(kTagATCH, 100);
    out.WriteUInt32(static_cast<uint32_t>(attachments_.size()));
    for (const AttachmentRecord& record : attachments_) {
        // The cull mark is kept apart from the record, in cullAttachments_, and is put back as a
        // suffix: a culled "a.p0" is stored as "a.p0:Cull".
        bool culled = std::find(cullAttachments_.begin(), cullAttachments_.end(), record.name) != cullAttachments_.end();
        out.WritePaddedString(std::string(record.name.View()) + (culled ? ":Cull" : ""));
        // Orientation comes before position here, the reverse of the bone records.
        WriteMatrix3(out, record.orientation);
        WriteVector3(out, record.position);
    }
    out.EndChunk();
}

void KestroIndexedMeshLODDefinition::WriteLevelChunk(ZOBHWriteHeader& out, uint32_t i,
                                                     const std::vector<const Qub::Material*>& list) const {
    const LODLevel& level = (*levels_)[i];
    out.BeginChunk(FourCC('M', 'E', 'S', 'H'), 100);
    out.WriteUInt32(level.chunkCount);
    out.WriteUInt32(MaxWeightsPerVertex(i));
    out.WriteUInt32(MaxBonesPerChunk(i));
    // Distances belong to the first levels, so later ones, reached by name, store -1. With the
    // distances 0 and 80.5 and four levels, levels 2 and 3 get -1.
    out.WriteFloat(i < distances_.size() ? distances_[i] : -1.0f);
    if (!influences_.empty()) WriteLevelInfluenceChunk(out, i);
    for (uint32_t k = 0; k < level.chunkCount; ++k) {
        // A null material was not listed either, so it takes the same path to kNotListed.
        auto at = std::find(list.begin(), list.end(), level.materials[k]);
        uint32_t material = at == list.end() ? kNotListed : static_cast<uint32_t>(at - list.begin());
        WriteChunkEntry(out, k, material, level, MaxWeightsPerVertex(i, k));
    }
    out.EndChunk();
}

void KestroIndexedMeshLODDefinition::WriteLevelInfluenceChunk(ZOBHWriteHeader& out, uint32_t i) const {
    out.BeginChunk(FourCC('L', 'O', 'D', 'B'), 100);
    // A bone without a set for the level writes an empty one.
    static const InfluenceSet kNone;
    // Writes one set for each bone, even an empty one; leaving one out would shift the sets of the
    // bones after it.
    for (const std::vector<InfluenceSet>& sets : boneSets_) WriteInfluenceGroups(out, i < sets.size() ? sets[i] : kNone);
    out.EndChunk();
}

void KestroIndexedMeshLODDefinition::WriteChunkEntry(ZOBHWriteHeader& out, uint32_t k, uint32_t material,
                                                     const LODLevel& level, uint32_t weights) const {
    out.BeginChunk(FourCC('L', 'C', 'H', 'K'), 100);
    out.WriteUInt32(k);
    out.WriteUInt32(material);
    WriteLODGeometryChunk(out, *level.chunks[k], weights, k, level);
    WriteNeighbourChunk(out, *level.chunks[k]);
    out.EndChunk();
}

void KestroIndexedMeshLODDefinition::WriteLODGeometryChunk(ZOBHWriteHeader& out, const GeometryChunk& chunk,
                                                           uint32_t weights, uint32_t k,
                                                           const LODLevel& level) const {
    Qub::StridedArray<const Vector3> positions = chunk.GetVector3Array(Qub::kItemPosition);
    Qub::StridedArray<const Qub::Vector2> coords = chunk.GetVector2Array(Qub::kItemTexCoord0);
    Qub::StridedArray<const Vector3> normals = chunk.GetVector3Array(Qub::kItemNormal);
    Qub::StridedArray<const Vector3> tangents = chunk.GetVector3Array(Qub::kItemTangent);
    uint32_t format = chunk.GetFlags();
    uint32_t vertices = chunk.GetVertexCount(), indices = chunk.GetIndexCount();
    // Face normals are left out when either of the two lowest format bits is set. The count
    // written below is then 0, which agrees with the missing block.
    uint32_t faceNormals = (format & 3) ? 0 : chunk.GetNumFaceNormals();
    out.BeginChunk(kTagGEOM, 201);
    out.WriteUInt32(format);
    // Announces the tangent block at the end, which is written under the same condition.
    out.WriteUInt32(tangents ? 1 : 0);
    out.WriteFloat(chunk.GetChunkParameter());
    out.WriteUInt32(vertices);
    out.WriteUInt32(chunk.GetPrimitiveCount());
    out.WriteUInt32(indices);
    out.WriteUInt32(faceNormals);
    out.WriteUInt32(weights);
    out.WritePaddedString(k < level.chunkNames.size() ? level.chunkNames[k].View() : std::string_view());
    // Each vertex takes five floats, whether or not the chunk has positions or coordinates;
    // missing ones are written as zeros to keep the size fixed.
    for (uint32_t v = 0; v < vertices; ++v) {
        WriteVector3(out, positions ? positions[v] : Vector3{});
        out.WriteFloat(coords ? coords[v].x : 0);
        out.WriteFloat(coords ? coords[v].y : 0);
    }
    WriteIndices(out, chunk.GetIndexArray(), indices);
    // Unlike face normals and tangents, this block is written even when the chunk has no normals,
    // then as zeros.
    for (uint32_t v = 0; v < vertices; ++v) WriteVector3(out, normals ? normals[v] : Vector3{});
    for (uint32_t f = 0; f < faceNormals; ++f) WriteVector3(out, chunk.GetFaceNormalArray()[f]);
    if (tangents)
        for (uint32_t v = 0; v < vertices; ++v) WriteVector3(out, tangents[v]);
    out.EndChunk();
}

void KestroIndexedMeshLODDefinition::WriteNeighbourChunk(ZOBHWriteHeader& out, const GeometryChunk& chunk) const {
    uint32_t faces = chunk.GetPrimitiveCount();
    // A chunk without neighbour records gets no block at all.
    if (faces == 0 || chunk.GetNumFaceNeighbors() == 0) return;
    out.BeginChunk(kTagNINF, 100);
    // Faces past the records the chunk holds have no neighbours.
    const Qub::FaceNeighbors* neighbours = chunk.GetFaceNeighborArray();
    // Writes three numbers for every face, whatever the number of records. With two faces and one
    // record, the last three of the six are 0xFFFFFFFF.
    for (uint32_t f = 0; f < faces; ++f)
        for (int edge = 0; edge < 3; ++edge)
            out.WriteUInt32(f < chunk.GetNumFaceNeighbors() ? neighbours[f].edge[edge] : 0xFFFFFFFFu);
    out.EndChunk();
}

// Counts over all bones how many entries name each vertex of chunk k and returns the highest
// count. If two bones both move vertex 2, the result is 2; with one bone on vertex 0 and another
// on vertex 2 it is 1.
uint32_t KestroIndexedMeshLODDefinition::MaxWeightsPerVertex(uint32_t i, uint32_t k) const {
    if (boneSets_.empty() || i >= boneSets_[0].size()) return 0;
    const LODLevel& level = (*levels_)[i];
    // An unknown chunk gives an empty vector, so the range test below rejects every entry and the
    // result is 0. The same test keeps an entry with too high a vertex number from writing past
    // the counters.
    std::vector<uint32_t> perVertex(k < level.chunkCount ? level.chunks[k]->GetVertexCount() : 0);
    uint32_t most = 0;
    for (const std::vector<InfluenceSet>& sets : boneSets_) {
        if (i >= sets.size()) continue;
        for (const InfluenceGroup& group : sets[i])
            if (group.chunk == k)
                for (const InfluenceEntry& entry : group.entries)
                    if (entry.vertex < perVertex.size()) most = std::max(most, ++perVertex[entry.vertex]);
    }
    return most;
}

// The level's header stores this maximum over its chunks, while each chunk's geometry stores its
// own value.
uint32_t KestroIndexedMeshLODDefinition::MaxWeightsPerVertex(uint32_t i) const {
    uint32_t most = 0;
    for (uint32_t k = 0; k < (*levels_)[i].chunkCount; ++k) most = std::max(most, MaxWeightsPerVertex(i, k));
    return most;
}

// Counts the groups that refer to each chunk and returns the highest count. This equals the number
// of bones as long as a bone has at most one group for a chunk.
uint32_t KestroIndexedMeshLODDefinition::MaxBonesPerChunk(uint32_t i) const {
    if (boneSets_.empty() || i >= boneSets_[0].size()) return 0;
    std::vector<uint32_t> groups((*levels_)[i].chunkCount);
    for (const std::vector<InfluenceSet>& sets : boneSets_) {
        if (i >= sets.size()) continue;
        for (const InfluenceGroup& group : sets[i])
            if (group.chunk < groups.size()) ++groups[group.chunk];
    }
    // For an empty range max_element returns the end iterator, which must not be dereferenced, so
    // a level without chunks gives 0.
    return groups.empty() ? 0 : *std::max_element(groups.begin(), groups.end());
}
