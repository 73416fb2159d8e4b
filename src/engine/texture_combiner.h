// Texture combiners (pixel programs) of the null display and their manager.
//
// A combiner text (docs/formats.md, "Texture combiner text") names constant
// registers with their defaults and holds one pixel program in an assembly
// language after pixel shader 1.1. A combiner keeps its own copy of the
// constants, so two combiners made from one text hold separate values. Run
// evaluates one pixel from given texture colours, coordinates and vertex
// colours, so that the texts can be tested.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/colour.h"
#include "engine/matrix.h"
#include "engine/pstring.h"
#include "engine/reference_count.h"

namespace Qub {

class CreationFaults;
class Display;
class RenderKernel;
struct CombinerCode;

class TextureCombiner : public ReferenceCount {
public:
    static constexpr int kConstantCount = 8;

    struct Inputs {
        std::array<Colour, 4> texture{};   // what stages 0 to 3 sample
        std::array<Vector4, 4> texCoord{};  // texture coordinates 0 to 3
        Colour primary;                     // v0
        Colour secondary;                   // v1
    };

    TextureCombiner(PString name, std::shared_ptr<const CombinerCode> code);

    const PString& Name() const { return name_; }
    // The register of a named constant, or -1.
    int FindConstant(const PString& name) const;
    const PString& ConstantName(int index) const;
    // Ignored for an index outside 0..kConstantCount-1.
    void SetConstant(int index, const Colour& value);
    Colour GetConstant(int index) const;
    const std::vector<Colour>& Constants() const { return constants_; }

    // Makes this the combiner the display draws with, or none.
    void Enable(Display& display) const;
    void Disable(Display& display) const;

    // The pixel colour (register r0), clamped to [0, 1].
    Colour Run(const Inputs& inputs) const;

private:
    PString name_;
    std::shared_ptr<const CombinerCode> code_;
    std::vector<Colour> constants_;
};

class TextureCombinerManager {
public:
    explicit TextureCombinerManager(CreationFaults& faults) : faults_(faults) {}
    ~TextureCombinerManager();

    // Keeps text under name (a later call replaces it).
    void RegisterBuiltInPrograms(const PString& name, const char* text);
    // A new combiner from the text registered as name; null (and a log line)
    // when there is none, it does not compile, or the creation is made to fail.
    AutoReference<TextureCombiner> CreateTextureCombiner(RenderKernel* kernel, const PString& name, int options);

    int RegisterCalls() const { return registerCalls_; }
    int CreatedCount() const { return created_; }

private:
    CreationFaults& faults_;
    std::unordered_map<PString, std::string, PStringHash> texts_;
    int registerCalls_ = 0;
    int created_ = 0;
};

// Compiles a combiner text; null with the reason in error when it is malformed.
std::shared_ptr<const CombinerCode> CompileTextureCombiner(const std::string& text, std::string& error);

}  // namespace Qub
