// The indexed mesh text description (".imtxt", a config.txt tree; layout and
// an example in docs/formats.md): the text read into the engine's geometry
// description, which is checked whole before anything is made from it, then
// the chunks, materials, skin and attachment points built from it.
#include <algorithm>
#include <cmath>
#include <functional>

#include "config/chunk.h"
#include "config/soup.h"
#include "config/soup_file.h"
#include "engine/display.h"
#include "engine/geometry_config_data.h"
#include "engine/qlog.h"
#include "engine/vertex.h"
#include "mesh/kestro_indexed_mesh_definition.h"
#include "mesh/kestro_mesh_resources.h"
#include "mesh/mesh_file_reading.h"

using Qub::GeometryConfigData;
using Qub::PString;
using Qub::StridedArray;
using Qub::Vector2;
using Qub::Vector3;

namespace {

// Lists of numbers are floats, which hold whole numbers exactly up to here.
constexpr float kLargestWhole = 16777216.0f;

// A tag's path below the root, as faults name it ("chunks/body/positions").
std::string Below(const std::string& path, const std::string& key) { return path.empty() ? key : path + "/" + key; }

// Reads the text form into a description. A fault names the path of labels
// that leads to it.
class DescriptionReader {
public:
    // kMeshOk, kMeshUnsupportedVersion, or kMeshBadStructure with Why().
    int32_t Read(const SoupHandle& root, GeometryConfigData& out);
    const std::string& Why() const { return why_; }

private:
    using Visit = std::function<bool(const SoupHandle& item, const std::string& path)>;

    // Returns false so that a reader can record the fault and leave in one statement.
    bool Fail(const std::string& path, const std::string& what) {
        why_ = path + ": " + what;
        return false;
    }
    // Every number of the tag, a multiple of per of them, all finite; none
    // when the tag is absent or has no value.
    bool Numbers(const SoupHandle& s, const std::string& path, const char* key, size_t per, std::vector<float>& out);
    // One number when the tag is there; value keeps its default otherwise.
    bool Number(const SoupHandle& s, const std::string& path, const char* key, float& value);
    // An absent tag leaves value as it was. One that is there must hold a single whole number from
    // 0 to kLargestWhole.
    bool Whole(const SoupHandle& s, const std::string& path, const char* key, uint32_t& value);
    // Unlike Whole, this replaces what out held: an absent tag leaves the list empty.
    bool Wholes(const SoupHandle& s, const std::string& path, const char* key, std::vector<uint32_t>& out);
    // The range test comes before any cast to uint32_t, so the cast can't overflow. 3.5 fails
    // because its floor is 3, and NaN fails the first comparison.
    bool IsWhole(float f) const { return f >= 0 && f <= kLargestWhole && f == std::floor(f); }
    bool Vector(const SoupHandle& s, const std::string& path, const char* key, Vector3& value);
    bool Vectors(const SoupHandle& s, const std::string& path, const char* key, std::vector<Vector3>& out);
    bool Rotation(const SoupHandle& s, const std::string& path, const char* key, Qub::Quaternion& value);
    // Three numbers (red, green, blue) or four (and alpha).
    bool Colour(const SoupHandle& s, const std::string& path, const char* key, Qub::Colour& value);
    // Four whole numbers up to 255 per vertex (red, green, blue, alpha) as 0xAARRGGBB.
    bool VertexColours(const SoupHandle& s, const std::string& path, const char* key, std::vector<uint32_t>& out);
    // Each container of the list tag, in order; a list tag that is no
    // container, or an entry of it that is none, is a fault.
    bool Items(const SoupHandle& s, const std::string& path, const char* key, const Visit& visit);

    // Each of these fills one part of the description and stops at its first fault, which is
    // already recorded in why_ when it returns false. What was read before the fault stays in the
    // description.
    bool ReadChunk(const SoupHandle& s, const std::string& path, GeometryConfigData::Chunk& chunk);
    bool ReadTexCoords(const SoupHandle& s, const std::string& path, GeometryConfigData::Chunk& chunk);
    bool ReadMaterial(const SoupHandle& s, const std::string& path, GeometryConfigData::MaterialData& material);
    bool ReadBone(const SoupHandle& s, const std::string& path, GeometryConfigData::Bone& bone);
    bool ReadGroup(const SoupHandle& s, const std::string& path, GeometryConfigData::Group& group);

    std::string why_;
};

bool DescriptionReader::Numbers(const SoupHandle& s, const std::string& path, const char* key, size_t per,
                                std::vector<float>& out) {
    // Cleared first because a caller may pass the same vector again, as ReadTexCoords does for
    // each set.
    out.clear();
    PString name(key);
    // An absent tag is no fault. The caller sees an empty list and decides whether that means a
    // default or no data.
    if (s.GetTagType(name) == kZRCNull) return true;
    if (!s.GetFloatArray(name, out)) return Fail(Below(path, key), "not numbers");
    // Seven numbers for a list of vectors leave 7 % 3 = 1 over and are refused, while an empty
    // list passes.
    if (out.size() % per != 0)
        return Fail(Below(path, key), std::to_string(out.size()) + " numbers, not groups of " + std::to_string(per));
    for (float f : out)
        if (!std::isfinite(f)) return Fail(Below(path, key), "a number out of range");
    return true;
}

// Groups of one accept a list of any length, so the number of values is tested here.
bool DescriptionReader::Number(const SoupHandle& s, const std::string& path, const char* key, float& value) {
    std::vector<float> numbers;
    if (!Numbers(s, path, key, 1, numbers)) return false;
    if (numbers.empty()) return true;
    if (numbers.size() != 1) return Fail(Below(path, key), "more than one number");
    value = numbers[0];
    return true;
}

bool DescriptionReader::Whole(const SoupHandle& s, const std::string& path, const char* key, uint32_t& value) {
    // The default passes through the same test as a given number, so it must itself be whole and
    // no larger than kLargestWhole to come back unchanged.
    float number = static_cast<float>(value);
    if (!Number(s, path, key, number)) return false;
    if (!IsWhole(number)) return Fail(Below(path, key), "not a whole number");
    value = static_cast<uint32_t>(number);
    return true;
}

bool DescriptionReader::Wholes(const SoupHandle& s, const std::string& path, const char* key,
                               std::vector<uint32_t>& out) {
    std::vector<float> numbers;
    // Vertex indices come through here. Whether an index points at an existing vertex is not
    // tested at this stage.
    if (!Numbers(s, path, key, 1, numbers)) return false;
    out.clear();
    out.reserve(numbers.size());
    for (float f : numbers) {
        if (!IsWhole(f)) return Fail(Below(path, key), "not whole numbers");
        out.push_back(static_cast<uint32_t>(f));
    }
    return true;
}

bool DescriptionReader::Vector(const SoupHandle& s, const std::string& path, const char* key, Vector3& value) {
    std::vector<float> numbers;
    if (!Numbers(s, path, key, 3, numbers)) return false;
    if (numbers.empty()) return true;
    // Six numbers are two full groups and pass Numbers, so a single vector needs its own count
    // test.
    if (numbers.size() != 3) return Fail(Below(path, key), "not three numbers");
    value = {numbers[0], numbers[1], numbers[2]};
    return true;
}

bool DescriptionReader::Vectors(const SoupHandle& s, const std::string& path, const char* key,
                                std::vector<Vector3>& out) {
    std::vector<float> numbers;
    if (!Numbers(s, path, key, 3, numbers)) return false;
    // Numbers has made sure of full groups of three, so nothing is cut off by the division: nine
    // numbers give three vectors.
    out.resize(numbers.size() / 3);
    for (size_t i = 0; i < out.size(); ++i) out[i] = {numbers[3 * i], numbers[3 * i + 1], numbers[3 * i + 2]};
    return true;
}

bool DescriptionReader::Rotation(const SoupHandle& s, const std::string& path, const char* key,
                                 Qub::Quaternion& value) {
    std::vector<float> numbers;
    if (!Numbers(s, path, key, 4, numbers)) return false;
    if (numbers.empty()) return true;
    if (numbers.size() != 4) return Fail(Below(path, key), "not four numbers");
    // Scaled to unit length, so the text may give 0 0 0 2 and get the same rotation as 0 0 0 1.
    value = Qub::Quaternion{numbers[0], numbers[1], numbers[2], numbers[3]}.Normalised();
    return true;
}

bool DescriptionReader::Colour(const SoupHandle& s, const std::string& path, const char* key, Qub::Colour& value) {
    std::vector<float> numbers;
    // Read in groups of one because both three and four numbers are allowed.
    if (!Numbers(s, path, key, 1, numbers)) return false;
    if (numbers.empty()) return true;
    if (numbers.size() != 3 && numbers.size() != 4) return Fail(Below(path, key), "not three or four numbers");
    value.r = numbers[0];
    value.g = numbers[1];
    value.b = numbers[2];
    // With three numbers the alpha already in value stays.
    if (numbers.size() == 4) value.a = numbers[3];
    return true;
}

bool DescriptionReader::VertexColours(const SoupHandle& s, const std::string& path, const char* key,
                                      std::vector<uint32_t>& out) {
    std::vector<float> numbers;
    if (!Numbers(s, path, key, 4, numbers)) return false;
    // Starts at zero because the loop joins each component into its vertex with a bitwise or.
    out.assign(numbers.size() / 4, 0);
    for (size_t i = 0; i < numbers.size(); ++i) {
        float f = numbers[i];
        // The limit of 255 keeps a component inside its own byte; a larger one would spill into
        // the next. As an example, 255 128 0 64 becomes 0x40FF8000.
        if (!IsWhole(f) || f > 255) return Fail(Below(path, key), "not whole numbers from 0 to 255");
        // Red, green, blue, alpha go to bits 16, 8, 0 and 24.
        static constexpr int kShift[4] = {16, 8, 0, 24};
        out[i / 4] |= static_cast<uint32_t>(f) << kShift[i % 4];
    }
    return true;
}

// Walks a container of containers and hands each entry to visit along with its path. The order of
// the tags becomes the order of the chunks, bones or textures, so chunk numbers used by bone
// groups count from 0 in this order.
bool DescriptionReader::Items(const SoupHandle& s, const std::string& path, const char* key, const Visit& visit) {
    PString name(key);
    if (s.GetTagType(name) == kZRCNull) return true;
    SoupHandle list = s.GetContainer(name);
    std::string listPath = path.empty() ? key : Below(path, key);
    if (list.IsNull()) return Fail(listPath, "not a container");
    for (uint32_t i = 0; i < list.GetTagCount(); ++i) {
        std::string itemPath = listPath + "/" + std::string(list.GetTagName(i).View());
        if (list.GetTagTypeAt(i) != kZRCContainer) return Fail(itemPath, "not a container");
        // The visitor has already recorded its own fault, with a more exact path than this one, so
        // it is not overwritten here.
        if (!visit(list.GetContainerAt(i), itemPath)) return false;
    }
    return true;
}

int32_t DescriptionReader::Read(const SoupHandle& root, GeometryConfigData& out) {
    // A missing version is read as 0. The test comes before anything else is read, so a
    // description in another layout is reported as a version fault and not as a structure fault.
    if (!mesh_file::IsTextVersionOne(root.GetFloat(PString("version"), 0))) {
        why_ = "version: not 1.00";
        return kMeshUnsupportedVersion;
    }
    // An empty path for the root, so that faults start with the tag's own name and not with a
    // slash.
    const std::string top;
    // The parts are joined with &&, so reading stops at the first fault and why_ describes that
    // one.
    bool read = Vector(root, top, "position", out.position) && Rotation(root, top, "orientation", out.orientation) &&
                Whole(root, top, "maxweights", out.maxWeightsPerVertex) &&
                Whole(root, top, "maxbones", out.maxBonesPerChunk) &&
                Items(root, top, "chunks",
                      [&](const SoupHandle& item, const std::string& path) {
                          // The new chunk is filled through a reference that is used just during
                          // this call. Adding the next chunk may move the earlier ones, so such a
                          // reference must not be kept.
                          return ReadChunk(item, path, out.chunks.emplace_back());
                      }) &&
                Items(root, top, "bones",
                      [&](const SoupHandle& item, const std::string& path) {
                          return ReadBone(item, path, out.bones.emplace_back());
                      }) &&
                Items(root, top, "attachments", [&](const SoupHandle& item, const std::string& path) {
                    GeometryConfigData::Attachment& attachment = out.attachments.emplace_back();
                    attachment.name = item.GetString(PString("name"));
                    return Vector(item, path, "position", attachment.position) &&
                           Rotation(item, path, "orientation", attachment.orientation);
                });
    return read ? kMeshOk : kMeshBadStructure;
}

bool DescriptionReader::ReadChunk(const SoupHandle& s, const std::string& path, GeometryConfigData::Chunk& chunk) {
    chunk.name = s.GetString(PString("name"));
    SoupHandle material = s.GetContainer(PString("material"));
    // The material may be left out, but a material tag that holds something other than a container
    // is a fault.
    if (s.GetTagType(PString("material")) != kZRCNull && material.IsNull())
        return Fail(Below(path, "material"), "not a container");
    // The counts and the lists are read separately and not compared here. BuildGeometryChunk
    // indexes the lists by vertexCount, so description.Check has to come between the two.
    return Whole(s, path, "vertexcount", chunk.vertexCount) && Whole(s, path, "indexcount", chunk.indexCount) &&
           Whole(s, path, "weights", chunk.weights) && Vectors(s, path, "positions", chunk.positions) &&
           Vectors(s, path, "normals", chunk.normals) && ReadTexCoords(s, path, chunk) &&
           VertexColours(s, path, "colours", chunk.colours) &&
           VertexColours(s, path, "secondcolours", chunk.secondColours) &&
           Vectors(s, path, "facenormals", chunk.faceNormals) && Wholes(s, path, "indices", chunk.indices) &&
           ReadMaterial(material, Below(path, "material"), chunk.material);
}

// Sets are numbered by the order of their tags, and a tag's name matters only in fault messages.
// The first set ends up in kItemTexCoord0, the second in the item after it.
bool DescriptionReader::ReadTexCoords(const SoupHandle& s, const std::string& path, GeometryConfigData::Chunk& chunk) {
    PString name("texcoords");
    if (s.GetTagType(name) == kZRCNull) return true;
    SoupHandle sets = s.GetContainer(name);
    if (sets.IsNull()) return Fail(Below(path, "texcoords"), "not a container");
    std::vector<float> numbers;
    for (uint32_t i = 0; i < sets.GetTagCount(); ++i) {
        std::string key(sets.GetTagName(i).View());
        if (!Numbers(sets, Below(path, "texcoords"), key.c_str(), 2, numbers)) return false;
        // Two numbers make one coordinate pair, so a list of eight gives a set for four vertices.
        std::vector<Vector2>& set = chunk.texCoords.emplace_back(numbers.size() / 2);
        for (size_t n = 0; n < set.size(); ++n) set[n] = {numbers[2 * n], numbers[2 * n + 1]};
    }
    return true;
}

bool DescriptionReader::ReadMaterial(const SoupHandle& s, const std::string& path,
                                     GeometryConfigData::MaterialData& material) {
    PString name = s.GetString(PString("name")), type = s.GetString(PString("type"));
    // The type is joined to the name: the name "stone" with the type "glow" gives "stone.m.glow",
    // and without a type it stays "stone".
    material.name = type.IsEmpty() ? name : PString(std::string(name.View()) + ".m." + std::string(type.View()));
    // Read as a whole number since the text form has no separate reader for flags; any value but 0
    // means two-sided.
    uint32_t twoSided = 0;
    Qub::DisplayMaterial& colours = material.colours;
    bool read = Whole(s, path, "twosided", twoSided) && Number(s, path, "value", material.value) &&
                Colour(s, path, "ambient", colours.ambient) && Colour(s, path, "diffuse", colours.diffuse) &&
                Colour(s, path, "specular", colours.specular) && Colour(s, path, "emissive", colours.emissive) &&
                Number(s, path, "power", colours.power);
    material.twoSided = twoSided != 0;
    return read &&
           Items(s, path, "textures",
                 [&](const SoupHandle& item, const std::string& at) {
                     GeometryConfigData::Texture& texture = material.textures.emplace_back();
                     texture.file = item.GetString(PString("file"));
                     // A texture entry must name a file, whereas slot and parameter keep their
                     // defaults when absent.
                     if (texture.file.IsEmpty()) return Fail(at, "no file");
                     return Whole(item, at, "slot", texture.stage) && Number(item, at, "parameter", texture.parameter);
                 }) &&
           Items(s, path, "properties", [&](const SoupHandle& item, const std::string& at) {
               PString key = item.GetString(PString("name"));
               if (key.IsEmpty()) return Fail(at, "no name");
               // Properties are appended in text order, and a repeated name gives a second entry.
               material.properties.emplace_back(key, item.GetString(PString("value")));
               return true;
           });
}

bool DescriptionReader::ReadBone(const SoupHandle& s, const std::string& path, GeometryConfigData::Bone& bone) {
    bone.name = s.GetString(PString("name"));
    // The parent is given by name and is not looked up here, so a bone may come before its parent
    // in the text as far as this reader is concerned.
    bone.parent = s.GetString(PString("parent"));
    return Vector(s, path, "position", bone.position) && Rotation(s, path, "orientation", bone.orientation) &&
           Items(s, path, "groups", [&](const SoupHandle& item, const std::string& at) {
               return ReadGroup(item, at, bone.groups.emplace_back());
           });
}

bool DescriptionReader::ReadGroup(const SoupHandle& s, const std::string& path, GeometryConfigData::Group& group) {
    // Tested separately because Whole treats an absent tag as fine and would quietly leave the
    // group on its default chunk.
    if (s.GetTagType(PString("chunk")) == kZRCNull) return Fail(path, "no chunk");
    std::vector<float> numbers;
    // An entry is five numbers: vertex, weight and the three parts of an offset. So 7 0.5 1 2 3
    // means vertex 7 with weight 0.5 and offset (1, 2, 3).
    if (!Whole(s, path, "chunk", group.chunk) || !Numbers(s, path, "entries", 5, numbers)) return false;
    group.entries.resize(numbers.size() / 5);
    for (size_t i = 0; i < group.entries.size(); ++i) {
        const float* n = &numbers[5 * i];
        // Only the vertex number has to be whole. Weight and offset are taken as they are, already
        // known to be finite.
        if (!IsWhole(n[0])) return Fail(Below(path, "entries"), "a vertex that is not a whole number");
        group.entries[i] = {static_cast<uint32_t>(n[0]), n[1], {n[2], n[3], n[4]}};
    }
    return true;
}

}  // namespace

int32_t KestroIndexedMeshDefinition::ReadText(Qub::Display* display, Qub::MaterialManager* materials,
                                              KestroGeometryBaseResource& resource, const std::string& path,
                                              uint32_t defaultColour) {
    SoupHandle config;
    // A file that can't be loaded is reported as not opened; one that loads but yields no
    // configuration is a bad structure, as tested below.
    if (!LoadSoupFile(path, resource.Subst(), config, "txt")) return kMeshNotOpened;
    // Done before BuildFromConfig, which puts the mesh's name into its fault message.
    NameAfterPath(std::string(resource.Subst().View()), path);
    if (config.IsNull()) return kMeshBadStructure;
    return BuildFromConfig(display, materials, resource, config, defaultColour);
}

// Works in two stages: the text is read into a description and checked, and then the definition is
// filled from it. No member is changed before the description has passed, though a failure while
// making a material or chunk leaves the definition partly built.
int32_t KestroIndexedMeshDefinition::BuildFromConfig(Qub::Display* display, Qub::MaterialManager* materials,
                                                     KestroGeometryBaseResource& resource, const SoupHandle& config,
                                                     uint32_t defaultColour) {
    if (!materials) return kMeshNoMaterialManager;
    GeometryConfigData description;
    DescriptionReader reader;
    int32_t result = reader.Read(config, description);
    // A copy, because Check writes its own reason into it. Either way the log line below has one
    // text to print.
    std::string why = reader.Why();
    if (result == kMeshOk && !description.Check(why)) result = kMeshBadStructure;
    if (result != kMeshOk) {
        Qub::Log::GetClient("Kestro").OutputString("KestroIndexedMeshDefinition::BuildFromConfig> %s: %s",
                                                   name_.c_str(), why.c_str());
        return result;
    }

    // Without a display the capability is off. It is set before the chunk loop, as ReadFile also
    // does before reading its chunks.
    hardwareSkinningCapability_ = display && display->HasCapability(Qub::kCapHardwareSkinning);
    meshPosition_ = description.position;
    meshOrientation_ = description.orientation;
    maxWeightsPerVertex_ = description.maxWeightsPerVertex;
    maxBonesPerChunk_ = description.maxBonesPerChunk;
    // No chunk is dropped in this form, so a chunk keeps its number from the text and bone groups
    // need no renumbering as they do in ReadSkinChunk.
    chunkCount_ = static_cast<uint32_t>(description.chunks.size());
    chunks_ = Qub::AutoReferenceArray<Qub::GeometryChunk>(chunkCount_);
    materials_ = Qub::AutoReferenceArray<Qub::Material>(chunkCount_);
    ReadContext context{display, materials, &resource, defaultColour};
    Bounds bounds;
    for (uint32_t i = 0; i < chunkCount_; ++i) {
        // The material is made first because BuildGeometryChunk passes *materials_[i] to
        // MakeChunk.
        if (int32_t made = CreateMaterial(context, description, i)) return made;
        if (int32_t made = BuildGeometryChunk(context, description, i, bounds)) return made;
    }
    // The influences must be in place before BindInfluences runs, and the skeleton is built
    // between the two steps, the same order as in ReadFile.
    BuildInfluences(description);
    BuildAttachments(description);
    ComputeTotals();
    if (!BuildSkeleton()) return kMeshBadStructure;
    BindInfluences();
    SetBounds(bounds);
    DeferTextureDensity();
    return kMeshOk;
}

// Makes an empty chunk of the right shape and then copies in the lists the chunk has room for. It
// relies on the description having been checked, because the loops run to vertexCount without
// looking at the lengths of the lists.
int32_t KestroIndexedMeshDefinition::BuildGeometryChunk(const ReadContext& context,
                                                        const GeometryConfigData& description, uint32_t i,
                                                        Bounds& bounds) {
    const GeometryConfigData::Chunk& from = description.chunks[i];
    hardwareSkinned_ = hardwareSkinned_ || HardwareSkinningAllowed();
    ChunkShape shape;
    shape.vertices = from.vertexCount;
    shape.faces = from.FaceCount();
    shape.indices = from.indexCount;
    shape.faceNormals = static_cast<uint32_t>(from.faceNormals.size());
    shape.sets = static_cast<uint32_t>(from.texCoords.size());
    shape.weights = from.weights;
    shape.hardwareWeights = static_cast<int32_t>(from.weights);
    // Takes the limit for the whole mesh, so maxBonesPerChunk_ must be set before the first chunk
    // is built.
    shape.hardwareBones = static_cast<int32_t>(maxBonesPerChunk_);
    chunkNames_.push_back(from.name);
    Qub::AutoReference<Qub::GeometryChunk> made;
    if (int32_t result = MakeChunk(context, shape, hardwareSkinned_, *materials_[i], made)) return result;
    Qub::GeometryChunk& chunk = *made;

    // The array tests false when the chunk has no such item, and the copy is then skipped. Bounds
    // grow in the same loop, from the positions as given in the text.
    if (StridedArray<Vector3> positions = chunk.GetVector3Array(Qub::kItemPosition))
        for (uint32_t v = 0; v < from.vertexCount; ++v) {
            positions[v] = from.positions[v];
            bounds.Add(from.positions[v]);
        }
    if (StridedArray<Vector3> normals = chunk.GetVector3Array(Qub::kItemNormal))
        for (uint32_t v = 0; v < from.vertexCount; ++v) normals[v] = from.normals[v];
    // Set t of the description goes to the item t places after kItemTexCoord0; a set the chunk has
    // no item for is passed over.
    for (size_t t = 0; t < from.texCoords.size(); ++t)
        if (StridedArray<Vector2> coords = chunk.GetVector2Array(Qub::kItemTexCoord0 + static_cast<int>(t)))
            for (uint32_t v = 0; v < from.vertexCount; ++v) coords[v] = from.texCoords[t][v];
    const std::pair<int, const std::vector<uint32_t>*> colourItems[] = {{Qub::kItemColour, &from.colours},
                                                                        {Qub::kItemSecondColour, &from.secondColours}};
    // Both colour items follow the same steps. One that the chunk has but the text doesn't give is
    // filled with defaultColour for each vertex.
    for (const auto& [item, given] : colourItems) {
        StridedArray<uint32_t> colours = chunk.GetUDwordArray(item);
        if (!colours) continue;
        std::vector<uint32_t> values =
            given->empty() ? std::vector<uint32_t>(from.vertexCount, context.defaultColour) : *given;
        // The conversion changes the values in place, so it works on a copy and leaves the
        // description alone. defaultColour is written without this conversion.
        if (!given->empty()) Qub::Display::ConvertColorArray(values.data(), values.size());
        for (uint32_t v = 0; v < from.vertexCount; ++v) colours[v] = values[v];
    }
    std::copy(from.indices.begin(), from.indices.end(), chunk.GetIndexArray());
    chunk.SetIndexCount(from.indexCount);
    // Copies no more normals than the chunk holds, and no more than the text gives.
    std::copy_n(from.faceNormals.begin(), std::min<size_t>(from.faceNormals.size(), chunk.GetNumFaceNormals()),
                chunk.GetFaceNormalArray());
    // The definition's array takes the chunk here, after its contents are complete; an earlier
    // return leaves the slot unset.
    chunks_.Set(i, made.Get());
    return kMeshOk;
}

void KestroIndexedMeshDefinition::BuildInfluences(const GeometryConfigData& description) {
    for (const GeometryConfigData::Bone& from : description.bones) {
        InfluenceDefinition& bone = influences_.emplace_back();
        bone.name = from.name;
        bone.parentName = from.parent;
        bone.position = from.position;
        bone.orientation = from.orientation.ToMatrix();
        for (const GeometryConfigData::Group& group : from.groups) {
            // A group without entries affects no vertex and is left out, so a bone can end up with
            // fewer groups than the text lists.
            if (group.entries.empty()) continue;
            InfluenceGroup& to = bone.groups.emplace_back();
            // The number is taken over directly, since chunks keep their text order here.
            to.chunk = group.chunk;
            for (const GeometryConfigData::Entry& entry : group.entries)
                to.entries.push_back({entry.vertex, entry.weight, entry.offset});
        }
    }
}

void KestroIndexedMeshDefinition::BuildAttachments(const GeometryConfigData& description) {
    // The rotation is turned into a matrix because that is how attachment records hold it, the
    // same form that ReadAttachmentChunk reads from a binary file.
    for (const GeometryConfigData::Attachment& from : description.attachments)
        attachments_.push_back({from.orientation.ToMatrix(), from.position, from.name});
}
