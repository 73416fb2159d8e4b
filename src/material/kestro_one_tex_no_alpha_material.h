// The one-texture-no-alpha material (type "konetexnoalpha"): a ground-base
// material that always counts as opaque and draws with colour-material mode
// 5. Its chunks hold packed position-normal-texture vertices, or, when the
// mesh wants vertex colours, position-colour-texture vertices with a
// separate normal array.
#pragma once

#include "material/kestro_ground_base_material.h"

namespace Qub {

struct TextureStageState;

class KestroOneTexNoAlphaMaterial : public KestroGroundBaseMaterial {
public:
    static const PString& TypeName();  // "konetexnoalpha"
    static constexpr int kColourMaterialMode = 5;

    // stageState may be null; it stays owned by the caller's display.
    KestroOneTexNoAlphaMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache,
                                AlphaBlendCache* alphaBlendCache, const TextureStageState* stageState);

    // The copy keeps its own (start) depth-write and alpha-test settings.
    AutoReference<Material> CreateInstance() const override;
    bool Equals(const Material& other) const override;
    const PString& GetTypeName() const override { return TypeName(); }
    AutoReference<GeometryChunk> CreateGeometryChunk(uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount,
                                                     uint32_t faceNormalCount, int geometryType,
                                                     StandardChunkHint* hint) override;
    void CacheAlphaHint() override { SetAlphaHint(kAlphaOpaque); }
    void SetDisplayState(Display& display) override;
    void ClearDisplayState(Display& display) override;
};

}  // namespace Qub
