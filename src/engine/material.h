// The engine's material base: how a surface is drawn. A material is made by
// the plug-in of its type (Material::CreateInstance), builds the geometry
// chunks it draws (CreateGeometryChunk, which picks the vertex format), holds
// textures by slot, sets and puts back display state around its draws, and
// draws chunks directly or hands them to a rendering cache (CacheChunk).
//
// Lifetime: a material keeps a plain pointer to its material manager and may
// point at display-owned texture-stage states; it must be released before
// the render kernel that made it.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/colour.h"
#include "engine/matrix.h"
#include "engine/pstring.h"
#include "engine/reference_count.h"

namespace Qub {

class Display;
class GeometryChunk;
enum class ChunkArrays;
class MaterialManager;
class MaterialPlugin;
class ResourceDatabase;
class Texture;
class VertexProgram;
struct LightList;
struct PrimitiveRange;
struct StandardChunkHint;
struct Viewport;

// Ties an object to the plug-in that made it (one reference).
class PluginInstance {
public:
    void Assign(MaterialPlugin* plugin);
    MaterialPlugin* GetPlugin() const { return plugin_.Get(); }

protected:
    PluginInstance();
    ~PluginInstance();

private:
    AutoReference<MaterialPlugin> plugin_;
};

// A material's lighting colours and specular power (the engine's DisplayMaterial).
struct DisplayMaterial {
    Colour ambient{1, 1, 1, 1};
    Colour diffuse{1, 1, 1, 1};
    Colour specular{0, 0, 0, 1};
    Colour emissive{0, 0, 0, 1};
    float power = 0;
    bool operator==(const DisplayMaterial&) const = default;
};

class Material : public ReferenceCount, public PluginInstance {
public:
    // Results of the texture and load operations.
    enum Result : int { kResultOk = 0, kResultNoSuchTexture = 3, kResultNotLoaded = 4 };
    enum GeometryType : int {
        kTriangleList = 0,
        kTriangleStrip = 1,
        kTriangleFan = 2,
        kLineList = 3,
        kLineStrip = 4,
        kPointList = 5,
    };
    enum AlphaHint : int32_t { kAlphaUnknown = -1, kAlphaOpaque = 0, kAlphaBlended = 1, kAlphaMasked = 2 };
    enum Flags : uint8_t {
        kFlagTwoSided = 1,        // drawn without culling
        kFlagKeepBlendState = 2,  // the material leaves the blend state alone
    };
    struct TextureDefinition {
        PString name;
        float value = 0;
    };

    explicit Material(MaterialManager* manager);

    // A new material of the type (undecorated, e.g. "kbumptex"), made by the
    // type's plug-in and tied to it; null for an unknown type or a failure.
    static AutoReference<Material> CreateInstance(const PString& type, MaterialManager* manager);
    // The creation flags of a chunk (GeometryChunk::CreationFlags) for a
    // geometry type and an optional hint.
    static uint32_t MakeGeometryChunkFlags(int geometryType, const StandardChunkHint* hint);
    // How a chunk made for the hint starts its arrays: unset when the hint
    // says its maker writes them all.
    static ChunkArrays ArraysFor(const StandardChunkHint* hint);

    // A copy of this material: a new material of the same type with the same settings.
    virtual AutoReference<Material> CreateInstance() const = 0;
    // Same type, settings and texture objects.
    virtual bool Equals(const Material& other) const;
    virtual void SetResourcePriority(float priority) { resourcePriority_ = priority; }
    virtual const PString& GetTypeName() const = 0;
    // Marks the material's textures as used at level n.
    virtual void Activate(int) {}
    // A chunk in the material's vertex format: (vertices, faces, indices,
    // face normals). The base makes PNT chunks, and skinned PNT chunks with
    // bone weights and indices when the hint asks for hardware skinning.
    virtual AutoReference<GeometryChunk> CreateGeometryChunk(uint32_t vertexCount, uint32_t faceCount,
                                                             uint32_t indexCount, uint32_t faceNormalCount,
                                                             int geometryType, StandardChunkHint* hint);
    // Replaces the texture of a slot by its own duplicate.
    virtual int DuplicateTexture(int) { return kResultNoSuchTexture; }
    virtual Texture* GetTexture(int) { return nullptr; }
    virtual const Texture* GetTexture(int) const { return nullptr; }
    virtual int SetTexture(int, Texture*, float) { return kResultNoSuchTexture; }
    // Loads the texture by name through the manager's texture manager.
    virtual int SetTexture(int, ResourceDatabase*, const PString&, float) { return kResultNoSuchTexture; }
    virtual int GetNumPasses() const { return 1; }
    virtual void Bind(Display& display, Viewport* viewport, int pass);
    virtual void Unbind(Display& display, Viewport* viewport, int pass);
    // Draws the chunk now, or hands it to the cache that draws it later.
    virtual void CacheChunk(Display& display, Viewport* viewport, GeometryChunk& chunk, const LightList* lights,
                            const Matrix4& transform);
    virtual void RenderChunk(Display&, Viewport*, GeometryChunk&, const LightList*, const Matrix4&) {}
    virtual void RenderNumChunks(Display& display, Viewport* viewport, GeometryChunk* const* chunks,
                                 const LightList* const* lights, const Matrix4* worlds, int count);
    virtual void RenderPrimitives(Display&, Viewport*, GeometryChunk&, const LightList*, const Matrix4&,
                                  const PrimitiveRange&) {}
    virtual void AddProperty(const PString& name, const PString& value);
    // The value of a named property, or the empty string.
    virtual PString GetPropertyString(const PString& name) const;
    // The name of property index, or the empty string.
    virtual PString GetPropertyString(int index) const;
    int GetNumProperties() const { return static_cast<int>(properties_.size()); }
    // Orders materials for drawing: opaque before transparent, then by type and texture.
    virtual uint32_t GetSortKey() const;
    // kResultOk when every texture the material draws with is loaded.
    virtual int IsLoaded() const { return kResultOk; }
    // Works the alpha hint out again (transparent when the opacity is below 1).
    virtual void CacheAlphaHint();
    virtual void SetDisplayState(Display&) {}
    virtual void ClearDisplayState(Display&) {}

    // The lighting the next draws use: this material's colours, the lights,
    // the camera (view may be null) and the opacity.
    void SetLightingState(Display& display, const Matrix4* view, const GeometryChunk& chunk,
                          const VertexProgram* program, const LightList* lights, const Matrix4& world,
                          float opacity) const;

    MaterialManager* GetMaterialManager() const { return manager_; }
    void SetDisplayMaterialProperties(const DisplayMaterial& colours);
    DisplayMaterial GetDisplayMaterial() const;
    float GetPower() const { return power_; }
    // A value a mesh gives its material, kept for whoever reads it back.
    float GetValue() const { return value_; }
    void SetValue(float value) { value_ = value; }
    // The type a material made without a manager stands for.
    const PString& GetCreationType() const { return creationType_; }
    void SetCreationType(const PString& type) { creationType_ = type; }
    const Colour& GetAmbientColor() const { return ambient_; }
    void SetAmbientColor(const Colour& c) { ambient_ = c; }
    const Colour& GetDiffuseColor() const { return diffuse_; }
    void SetDiffuseColor(const Colour& c) { diffuse_ = c; }
    const Colour& GetSpecularColor() const { return specular_; }
    void SetSpecularColor(const Colour& c) { specular_ = c; }
    const Colour& GetEmissiveColor() const { return emissive_; }
    void SetEmissiveColor(const Colour& c) { emissive_ = c; }
    float GetOpacity() const { return opacity_; }
    void SetOpacity(float opacity) { opacity_ = opacity; }
    float GetResourcePriority() const { return resourcePriority_; }
    int32_t GetAlphaHint() const { return alphaHint_; }
    void SetAlphaHint(int32_t hint) { alphaHint_ = hint; }
    uint8_t GetFlags() const { return flags_; }
    void SetFlags(uint8_t flags) { flags_ = flags; }
    void SetBlendFactors(int source, int dest) {
        sourceBlend_ = source;
        destBlend_ = dest;
    }
    int GetSourceBlend() const { return sourceBlend_; }
    int GetDestBlend() const { return destBlend_; }
    // The name the material was loaded by.
    const PString& GetRequestName() const { return requestName_; }
    void SetRequestName(const PString& name) { requestName_ = name; }

    // What texture (file name and value) a slot was given, for saving and copying.
    void SetTextureDefinition(int slot, const PString& name, float value);
    const TextureDefinition* GetTextureDefinition(int slot) const;
    const std::map<int, TextureDefinition>& GetTextureDefinitions() const { return definitions_; }

protected:
    ~Material() override;
    // Copies the engine settings of from into to (colours, flags, blend,
    // priority, texture definitions, properties).
    static void InitInstance(const Material& from, Material& to);
    // Remembers the display's blend enable and factors, and puts them back.
    void SaveBlendState(const Display& display);
    void RestoreBlendState(Display& display) const;

private:
    MaterialManager* manager_;
    Colour ambient_{1, 1, 1, 1};
    Colour diffuse_{1, 1, 1, 1};
    Colour specular_{0, 0, 0, 1};
    Colour emissive_{0, 0, 0, 1};
    float power_ = 0;
    float value_ = 1;
    PString creationType_;
    float opacity_ = 1;
    float resourcePriority_ = 0;
    int32_t alphaHint_ = kAlphaUnknown;
    uint8_t flags_ = 0;
    int sourceBlend_ = 1;
    int destBlend_ = 0;
    bool savedBlendEnable_ = false;
    int savedSourceBlend_ = 1;
    int savedDestBlend_ = 0;
    PString requestName_;
    std::map<int, TextureDefinition> definitions_;
    std::vector<std::pair<PString, PString>> properties_;
};

}  // namespace Qub
