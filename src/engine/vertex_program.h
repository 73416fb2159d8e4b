// Vertex programs of the null display and their manager.
//
// A vertex program text (docs/formats.md, "Vertex program text") declares
// named programs, each a vertex layout and a set of sections switched on in
// one common body written in an assembly language after the ARB vertex
// program extension. The manager keeps registered texts by name and compiles
// a program from one on request. The null display never runs programs while
// drawing; Run evaluates one vertex, so that the texts can be tested.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/matrix.h"
#include "engine/pstring.h"
#include "engine/reference_count.h"

namespace Qub {

class CreationFaults;
class RenderKernel;
struct VertexProgramCode;

class VertexProgram : public ReferenceCount {
public:
    struct Inputs {
        Vector4 position{0, 0, 0, 1};
        Vector4 normal{0, 0, 0, 1};
        Vector4 colour{1, 1, 1, 1};
        std::array<Vector4, 8> texCoord{};  // vertex.texcoord[n]
        std::array<Vector4, 16> attrib{};   // vertex.attrib[n]
    };
    // The state matrices a program reads, in the engine's row-vector form.
    struct State {
        Matrix4 modelView;
        Matrix4 projection;
        std::array<Matrix4, 8> texture{};
    };
    struct Outputs {
        Vector4 position;
        Vector4 primary;    // clamped to [0, 1]
        Vector4 secondary;  // clamped to [0, 1]
        std::array<Vector4, 8> texCoord{};
        float fog = 0;
    };

    VertexProgram(PString name, PString layout, int vertexTypeId, std::shared_ptr<const VertexProgramCode> code);

    const PString& Name() const { return name_; }
    // The vertex layout the text declares for the program ("PNTA").
    const PString& Layout() const { return layout_; }
    int VertexTypeId() const { return vertexTypeId_; }

    // program.local[index]; locals never set read as zero.
    void SetLocal(int index, const Vector4& value);
    Vector4 GetLocal(int index) const;
    const std::vector<Vector4>& Locals() const { return locals_; }

    Outputs Run(const Inputs& inputs, const State& state) const;

private:
    PString name_;
    PString layout_;
    int vertexTypeId_;
    std::shared_ptr<const VertexProgramCode> code_;
    std::vector<Vector4> locals_;
};

class VertexProgramManager {
public:
    explicit VertexProgramManager(CreationFaults& faults) : faults_(faults) {}
    ~VertexProgramManager();

    // Keeps text under textName (a later call replaces it).
    void RegisterBuiltInPrograms(const PString& textName, const char* text);
    // A new program: entry of the text registered as textName, compiled.
    // Null (and a log line) when the text is unknown, declares no such
    // program or does not compile, or when the creation is made to fail.
    AutoReference<VertexProgram> CreateVertexProgram(RenderKernel* kernel, const PString& name, int vertexTypeId,
                                                     int options, const PString& entry, const PString& textName);

    // Counts for tests: texts registered, programs made.
    int RegisterCalls() const { return registerCalls_; }
    int CreatedCount() const { return created_; }

private:
    CreationFaults& faults_;
    std::unordered_map<PString, std::string, PStringHash> texts_;
    int registerCalls_ = 0;
    int created_ = 0;
};

// Compiles program entry of a vertex program text; null with the reason in
// error when the text or the program is malformed.
std::shared_ptr<const VertexProgramCode> CompileVertexProgram(const std::string& text, const std::string& entry,
                                                              std::string& layout, std::string& error);

}  // namespace Qub
