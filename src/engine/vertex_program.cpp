/*
 * Compiles vertex program text in the ARB assembly syntax into decoded instructions and runs them
 * on the CPU, one vertex per call. The compile path picks the declaration of the requested entry,
 * filters the body by that declaration's section names and assembles what is left into register
 * indices, so no names need resolving at run time. A parameter register is an index into the list
 * of bindings, and Run turns that list into values afresh on each call, so changed locals and
 * matrices take effect without recompiling. The manager stores texts by name, and a text has to be
 * registered before a program can be created from it. A failed compile is logged and gives an
 * empty reference.
 */
#include "engine/vertex_program.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "engine/creation_faults.h"
#include "engine/program_text.h"
#include "engine/qlog.h"

namespace Qub {

namespace {

using namespace ProgramText;

enum class Op { kMov, kAdd, kSub, kMul, kMad, kDp3, kDp4, kDph, kXpd, kRsq, kRcp, kPow, kMax, kMin, kSge, kSlt, kAbs };

// The parser takes an instruction's shape from here: a statement must have sources + 1 operands,
// the extra one being the destination, so MAD needs four.
struct OpInfo {
    const char* name;
    Op op;
    int sources;
    bool scalar;  // the sources are single components
};

constexpr OpInfo kOps[] = {
    {"MOV", Op::kMov, 1, false}, {"ADD", Op::kAdd, 2, false}, {"SUB", Op::kSub, 2, false},
    {"MUL", Op::kMul, 2, false}, {"MAD", Op::kMad, 3, false}, {"DP3", Op::kDp3, 2, false},
    {"DP4", Op::kDp4, 2, false}, {"DPH", Op::kDph, 2, false}, {"XPD", Op::kXpd, 2, false},
    {"RSQ", Op::kRsq, 1, true},  {"RCP", Op::kRcp, 1, true},  {"POW", Op::kPow, 2, true},
    {"MAX", Op::kMax, 2, false}, {"MIN", Op::kMin, 2, false}, {"SGE", Op::kSge, 2, false},
    {"SLT", Op::kSlt, 2, false}, {"ABS", Op::kAbs, 1, false},
};

// Selects the array that a register index refers to. Inputs and parameters are rejected as
// destinations and outputs as sources, so Run only has to tell three files apart when reading and
// two when writing.
enum class File : uint8_t { kTemp, kInput, kParam, kOutput };

// Input registers: position, normal, colour, texcoord[0..7], attrib[0..15].
constexpr int kInputPosition = 0, kInputNormal = 1, kInputColour = 2, kInputTexCoord = 3, kInputAttrib = 11;
// The attrib block comes last, so this is its start plus its length: 11 + 16 = 27. It sizes the
// register array in Run and must grow with any added input.
constexpr int kInputCount = 27;
// Output registers: position, primary, secondary, texcoord[0..7], fog.
constexpr int kOutputPosition = 0, kOutputPrimary = 1, kOutputSecondary = 2, kOutputTexCoord = 3, kOutputFog = 11;
// Fog is the last output, hence 11 + 1. Run's loop over default values also relies on fog coming
// directly after the eight texture coordinates.
constexpr int kOutputCount = 12;
// State matrices: modelview, projection, mvp, texture[0..7].
constexpr int kMatrixModelView = 0, kMatrixProjection = 1, kMatrixMvp = 2, kMatrixTexture = 3;

// The swizzle holds, for each result component, the component to fetch, and the sign is applied
// after that. The defaults are the identity, so an operand without a suffix needs no further
// setup.
struct Source {
    File file = File::kTemp;
    int index = 0;
    std::array<uint8_t, 4> swizzle{0, 1, 2, 3};
    bool negate = false;
};

// Bit c of the mask allows writing component c. A suffix of .xz gives 1 + 4 = 5, and no suffix
// leaves all four bits set.
struct Dest {
    File file = File::kTemp;
    int index = 0;
    uint8_t mask = 0xF;
};

// Sources beyond the operation's count keep their defaults, which name temporary 0. They must not
// be read, since a program may declare no temporaries.
struct Instruction {
    Op op;
    Dest dst;
    std::array<Source, 3> src;
};

// The kind decides which fields count: value for a constant, local for a program local, matrix and
// row for a matrix row. The position in the params list is the register number that instructions
// carry, so entries must not be reordered or removed once assembled.
struct ParamBinding {
    enum Kind { kConstant, kLocal, kMatrixRow } kind = kConstant;
    Vector4 value;
    int local = 0;
    int matrix = 0;
    int row = 0;
};

}  // namespace

// Defined outside the unnamed namespace because VertexProgram's constructor and
// CompileVertexProgram name it. It is handed out as a pointer to const, so the programs that hold
// it cannot alter it.
struct VertexProgramCode {
    std::vector<Instruction> code;
    std::vector<ParamBinding> params;
    int temps = 0;
};

namespace {

// Keeps the lines of the body that the program's sections switch on.
bool Preprocess(const std::vector<std::string_view>& lines, size_t first,
                const std::unordered_set<std::string_view>& sections, std::string& body, std::string& error) {
    // A stack with one flag per open #if. A line is kept when all flags are true, so an inner true
    // block inside an outer false one is still dropped.
    std::vector<bool> active;
    for (size_t i = first; i < lines.size(); ++i) {
        std::string_view line = Trim(lines[i]);
        if (StartsWith(line, "#if ")) {
            // The rest of the line is looked up whole as one section name; there are no operators
            // or expressions.
            active.push_back(sections.count(Trim(line.substr(4))) != 0);
            continue;
        }
        if (line == "#else") {
            if (active.empty()) return error = "#else without #if", false;
            // Flips the innermost flag alone, leaving the enclosing blocks' decisions in force.
            active.back() = !active.back();
            continue;
        }
        if (line == "#endif") {
            if (active.empty()) return error = "#endif without #if", false;
            active.pop_back();
            continue;
        }
        // This test comes after the directives, so that an #if and its #endif inside a dropped
        // block still push and pop in step.
        if (std::find(active.begin(), active.end(), false) != active.end()) continue;
        // With no # in the line, find gives npos and substr keeps the whole line. The newline
        // added below keeps the last word of one line from joining the first of the next when a
        // statement spans lines.
        size_t comment = line.find('#');
        body.append(line.substr(0, comment));
        body.push_back('\n');
    }
    if (!active.empty()) return error = "#if without #endif", false;
    return true;
}

// Appends to the code object it was given, so that object should start empty and serve one body.
// After a failure it holds the part assembled so far, and the caller has to discard it.
class Assembler {
public:
    explicit Assembler(VertexProgramCode& code) : code_(code) {}

    bool Assemble(std::string_view body, std::string& error) {
        body = Trim(body);
        if (!StartsWith(body, "!!ARBvp1.0")) return error = "the body does not begin with !!ARBvp1.0", false;
        // Ten is the length of the !!ARBvp1.0 mark just checked. The mark has no semicolon after
        // it, so left in place it would become part of the first statement.
        body.remove_prefix(10);
        bool ended = false;
        for (std::string_view statement : Split(body, ';')) {
            if (statement.empty()) continue;
            if (ended) return error = "text after END", false;
            if (StartsWith(statement, "END")) {
                if (Trim(statement) != "END") return error = "text after END", false;
                ended = true;
                continue;
            }
            if (!Statement(statement)) {
                // The helpers leave a bare reason in error_; the statement's text is added once
                // here, so they need not know it.
                error = error_ + " in \"" + std::string(statement) + "\"";
                return false;
            }
        }
        if (!ended) return error = "the body has no END", false;
        return true;
    }

private:
    // A nonzero count makes a subscript compulsory wherever the name is used, and also serves as
    // its upper limit.
    struct Symbol {
        File file;
        int index;
        int count;  // array size, 0 for a single register
    };

    bool Fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    // The keyword runs up to the first blank, so the text must not begin with one. Matching is
    // exact and case-sensitive.
    bool Statement(std::string_view text) {
        size_t space = text.find_first_of(" \t\n");
        std::string_view keyword = text.substr(0, space);
        std::string_view rest = space == std::string_view::npos ? std::string_view() : Trim(text.substr(space));
        if (keyword == "TEMP") return Temps(rest);
        if (keyword == "ATTRIB") return Binding(rest, File::kInput);
        if (keyword == "OUTPUT") return Binding(rest, File::kOutput);
        if (keyword == "PARAM") return Param(rest);
        for (const OpInfo& info : kOps)
            if (keyword == info.name) return Operation(info, rest);
        return Fail("unknown statement");
    }

    // Temporaries, bindings and parameters share one table, so a name can be declared once in the
    // whole program, whatever its kind. Names must be declared before use, as statements are
    // handled in a single pass.
    bool Declare(std::string_view name, Symbol symbol) {
        if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
            return Fail("bad name");
        if (!symbols_.emplace(std::string(name), symbol).second) return Fail("name declared twice");
        return true;
    }

    // The running count is also the next free register: TEMP a, b; in a fresh program gives a
    // register 0 and b register 1 and leaves temps at 2, the size Run allocates.
    bool Temps(std::string_view rest) {
        for (std::string_view name : Split(rest, ','))
            if (!Declare(name, {File::kTemp, code_.temps++, 0})) return false;
        return true;
    }

    // The register readers strip what they recognise from the front of the text, so anything left
    // over is an error. For example, vertex.normal.x leaves .x and is refused, as a binding names
    // a whole register.
    bool Binding(std::string_view rest, File file) {
        size_t eq = rest.find('=');
        if (eq == std::string_view::npos) return Fail("missing =");
        std::string_view name = Trim(rest.substr(0, eq));
        std::string_view what = Trim(rest.substr(eq + 1));
        int index = 0;
        bool found = file == File::kInput ? InputRegister(what, index) : OutputRegister(what, index);
        if (!found || !what.empty()) return Fail("unknown binding");
        return Declare(name, {file, index, 0});
    }

    bool Param(std::string_view rest) {
        size_t eq = rest.find('=');
        if (eq == std::string_view::npos) return Fail("missing =");
        std::string_view name = Trim(rest.substr(0, eq));
        std::string_view value = Trim(rest.substr(eq + 1));
        size_t bracket = name.find('[');
        if (bracket != std::string_view::npos) {
            // PARAM m[4] = { state.matrix.X };
            int rows = 0;
            // The length drops the part before the bracket and both brackets: m[4] has size 4 and
            // its bracket at 1, so one character, the 4, is parsed. The check on the last
            // character comes first and keeps this subtraction from going below zero.
            if (name.back() != ']' || !ParseInt(name.substr(bracket + 1, name.size() - bracket - 2), rows) || rows != 4)
                return Fail("only four-row matrix arrays are supported");
            name = Trim(name.substr(0, bracket));
            if (value.size() < 2 || value.front() != '{' || value.back() != '}') return Fail("missing { }");
            std::string_view matrix = Trim(value.substr(1, value.size() - 2));
            int id = 0;
            if (!MatrixName(matrix, id) || !matrix.empty()) return Fail("unknown matrix");
            int first = static_cast<int>(code_.params.size());
            // The four rows must be adjacent, because a subscript is simply added to the first
            // index. If two parameters exist already, the array starts at 2 and m[3] is parameter
            // 5.
            for (int row = 0; row < 4; ++row) code_.params.push_back({ParamBinding::kMatrixRow, {}, 0, id, row});
            return Declare(name, {File::kParam, first, 4});
        }
        ParamBinding binding;
        if (!ParamValue(value, binding)) return false;
        code_.params.push_back(binding);
        return Declare(name, {File::kParam, static_cast<int>(code_.params.size() - 1), 0});
    }

    // A braced list fills from the left over (0, 0, 0, 1), so {2, 3} becomes (2, 3, 0, 1). A bare
    // number goes to all four components instead, so 2 becomes (2, 2, 2, 2).
    bool ParamValue(std::string_view value, ParamBinding& binding) {
        if (!value.empty() && value.front() == '{') {
            if (value.back() != '}') return Fail("missing }");
            std::vector<std::string_view> parts = Split(value.substr(1, value.size() - 2), ',');
            if (parts.empty() || parts.size() > 4) return Fail("bad constant");
            Vector4 v{0, 0, 0, 1};
            for (size_t i = 0; i < parts.size(); ++i)
                if (!ParseFloat(parts[i], v[static_cast<int>(i)])) return Fail("bad constant");
            binding = {ParamBinding::kConstant, v, 0, 0, 0};
            return true;
        }
        float scalar = 0;
        if (ParseFloat(value, scalar)) {
            binding = {ParamBinding::kConstant, {scalar, scalar, scalar, scalar}, 0, 0, 0};
            return true;
        }
        int local = 0;
        if (LocalRegister(value, local) && value.empty()) {
            binding = {ParamBinding::kLocal, {}, local, 0, 0};
            return true;
        }
        return Fail("unknown parameter binding");
    }

    // Reads "[n]" with n below limit.
    static bool Subscript(std::string_view& text, int limit, int& n) {
        // The text moves forward only on success, but n may already hold a rejected number by
        // then, so callers must not use n after a failure.
        if (text.empty() || text[0] != '[') return false;
        size_t close = text.find(']');
        if (close == std::string_view::npos || !ParseInt(Trim(text.substr(1, close - 1)), n) || n < 0 || n >= limit)
            return false;
        text.remove_prefix(close + 1);
        return true;
    }

    static bool Consume(std::string_view& text, std::string_view word) {
        if (!StartsWith(text, word)) return false;
        // A word that ends in a letter must end here too ("color", not "colorx").
        if (std::isalnum(static_cast<unsigned char>(word.back())) && text.size() > word.size() &&
            std::isalnum(static_cast<unsigned char>(text[word.size()])))
            return false;
        text.remove_prefix(word.size());
        return true;
    }

    static bool InputRegister(std::string_view& text, int& index) {
        if (!Consume(text, "vertex.")) return false;
        int n = 0;
        if (Consume(text, "position")) return index = kInputPosition, true;
        if (Consume(text, "normal")) return index = kInputNormal, true;
        if (Consume(text, "color")) {
            // The suffix is optional, so the result is ignored: both spellings mean the same
            // register.
            Consume(text, ".primary");
            return index = kInputColour, true;
        }
        if (Consume(text, "texcoord")) {
            // No subscript means set 0. An invalid one, such as [9], also lands here, but it stays
            // in the text and the caller then rejects it as leftover characters.
            if (!Subscript(text, 8, n)) n = 0;
            return index = kInputTexCoord + n, true;
        }
        if (Consume(text, "attrib") && Subscript(text, 16, n)) return index = kInputAttrib + n, true;
        return false;
    }

    static bool OutputRegister(std::string_view& text, int& index) {
        if (!Consume(text, "result.")) return false;
        int n = 0;
        if (Consume(text, "position")) return index = kOutputPosition, true;
        if (Consume(text, "color")) {
            // Secondary has to be tried before falling back to primary, since a plain color with
            // no suffix is also primary.
            if (Consume(text, ".secondary")) return index = kOutputSecondary, true;
            Consume(text, ".primary");
            return index = kOutputPrimary, true;
        }
        if (Consume(text, "texcoord")) {
            if (!Subscript(text, 8, n)) n = 0;
            return index = kOutputTexCoord + n, true;
        }
        if (Consume(text, "fogcoord")) return index = kOutputFog, true;
        return false;
    }

    // The limit of 96 matches the range SetLocal accepts, so each local a program can name can
    // also be set.
    static bool LocalRegister(std::string_view& text, int& index) {
        return Consume(text, "program.local") && Subscript(text, 96, index);
    }

    static bool MatrixName(std::string_view& text, int& id) {
        if (!Consume(text, "state.matrix.")) return false;
        int n = 0;
        if (Consume(text, "modelview")) return id = kMatrixModelView, true;
        if (Consume(text, "projection")) return id = kMatrixProjection, true;
        if (Consume(text, "mvp")) return id = kMatrixMvp, true;
        // Texture matrices have consecutive ids from kMatrixTexture, so texture[2] is 3 + 2 = 5,
        // and Run subtracts the base again to index the state's array.
        if (Consume(text, "texture") && Subscript(text, 8, n)) return id = kMatrixTexture + n, true;
        return false;
    }

    // A register reference; text keeps what follows it.
    bool Reference(std::string_view& text, File& file, int& index) {
        if (InputRegister(text, index)) return file = File::kInput, true;
        if (OutputRegister(text, index)) return file = File::kOutput, true;
        if (LocalRegister(text, index)) {
            // A local used directly in an operand gets a parameter entry of its own at each use.
            // Repeats cost an entry but read the same value. The local's number is stored before
            // index is overwritten with the parameter's position.
            code_.params.push_back({ParamBinding::kLocal, {}, index, 0, 0});
            index = static_cast<int>(code_.params.size() - 1);
            return file = File::kParam, true;
        }
        // Stops at the first character that cannot be in a name, leaving a subscript or a
        // component suffix for the code that follows.
        size_t end = 0;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
        auto it = symbols_.find(std::string(text.substr(0, end)));
        if (it == symbols_.end()) return Fail("unknown register");
        text.remove_prefix(end);
        file = it->second.file;
        index = it->second.index;
        if (it->second.count) {
            int n = 0;
            if (!Subscript(text, it->second.count, n)) return Fail("missing or bad array index");
            index += n;
        }
        return true;
    }

    static int Component(char c) {
        switch (c) {
            case 'x': return 0;
            case 'y': return 1;
            case 'z': return 2;
            case 'w': return 3;
            default: return -1;
        }
    }

    // Fills only what the text states, so src must arrive with its default swizzle and sign.
    // Operation passes in a value-initialised instruction for this reason.
    bool Src(std::string_view text, bool scalar, Source& src) {
        if (!text.empty() && text[0] == '-') {
            src.negate = true;
            text = Trim(text.substr(1));
        }
        if (!Reference(text, src.file, src.index)) return false;
        if (src.file == File::kOutput) return Fail("outputs cannot be read");
        if (text.empty()) return scalar ? Fail("a scalar operand needs one component") : true;
        if (text[0] != '.') return Fail("bad operand");
        text.remove_prefix(1);
        // One letter is repeated in all four places, so .y gives {1, 1, 1, 1}; four letters are
        // taken in order. Two or three are refused, unlike in a write mask.
        if (text.size() != 1 && text.size() != 4) return Fail("bad swizzle");
        if (scalar && text.size() != 1) return Fail("a scalar operand needs one component");
        for (size_t i = 0; i < 4; ++i) {
            int c = Component(text[text.size() == 1 ? 0 : i]);
            if (c < 0) return Fail("bad swizzle");
            src.swizzle[i] = static_cast<uint8_t>(c);
        }
        return true;
    }

    bool Dst(std::string_view text, Dest& dst) {
        if (!Reference(text, dst.file, dst.index)) return false;
        if (dst.file == File::kInput || dst.file == File::kParam) return Fail("inputs and parameters cannot be written");
        if (text.empty()) return true;
        if (text[0] != '.') return Fail("bad destination");
        text.remove_prefix(1);
        dst.mask = 0;
        // Components must rise strictly in the order x, y, z, w, which also rules out repeats: in
        // .zx, 0 is not above 2. Starting at -1 makes an unknown letter, also -1, fail the same
        // comparison.
        int last = -1;
        for (char c : text) {
            int component = Component(c);
            if (component <= last) return Fail("bad write mask");
            dst.mask |= static_cast<uint8_t>(1 << component);
            last = component;
        }
        // A dot with no letters skips the loop and leaves the mask at 0, which would make the
        // instruction write nothing.
        return dst.mask != 0 || Fail("bad write mask");
    }

    bool Operation(const OpInfo& info, std::string_view rest) {
        std::vector<std::string_view> operands = Split(rest, ',');
        if (static_cast<int>(operands.size()) != info.sources + 1) return Fail("wrong operand count");
        Instruction instruction{};
        instruction.op = info.op;
        if (!Dst(operands[0], instruction.dst)) return false;
        for (int i = 0; i < info.sources; ++i)
            if (!Src(operands[i + 1], info.scalar, instruction.src[i])) return false;
        // Added only after each operand has parsed, so no half-filled instruction enters the list.
        // List order is execution order, as there are no jumps.
        code_.code.push_back(instruction);
        return true;
    }

    VertexProgramCode& code_;
    std::unordered_map<std::string, Symbol> symbols_;
    std::string error_;
};

Vector4 Column(const Matrix4& m, int column) { return {m(0, column), m(1, column), m(2, column), m(3, column)}; }

}  // namespace

// Returns null and sets error on failure; layout may have been changed by then. In the header, a
// line such as "program main PNT FOG" declares entry main with layout PNT and section FOG, and
// further words are more sections. The section set holds views into text, which is fine because it
// does not outlive this call.
std::shared_ptr<const VertexProgramCode> CompileVertexProgram(const std::string& text, const std::string& entry,
                                                              std::string& layout, std::string& error) {
    std::vector<std::string_view> lines = Lines(text);
    size_t i = 0;
    auto skipBlank = [&] {
        while (i < lines.size() && (Trim(lines[i]).empty() || StartsWith(Trim(lines[i]), "//"))) ++i;
    };
    skipBlank();
    if (i == lines.size() || Trim(lines[i]) != "version 2.0") {
        error = "the text does not begin with \"version 2.0\"";
        return nullptr;
    }
    ++i;
    std::unordered_set<std::string_view> sections;
    bool declared = false;
    // Stops on the !! line, which begins the body. If there is none, i reaches the end, the body
    // is empty and the assembler reports the missing mark.
    for (skipBlank(); i < lines.size() && !StartsWith(Trim(lines[i]), "!!"); ++i, skipBlank()) {
        std::vector<std::string_view> words = Words(Trim(lines[i]));
        if (words.size() < 3 || words[0] != "program") {
            error = "bad declaration \"" + std::string(Trim(lines[i])) + "\"";
            return nullptr;
        }
        // Other entries are skipped only after their form was checked, so one malformed
        // declaration fails every entry of the text. If the entry is declared more than once, the
        // last layout wins and the sections add up.
        if (words[1] != entry) continue;
        declared = true;
        layout = std::string(words[2]);
        sections.insert(words.begin() + 3, words.end());
    }
    if (!declared) {
        error = "the text declares no program \"" + entry + "\"";
        return nullptr;
    }
    std::string body;
    if (!Preprocess(lines, i, sections, body, error)) return nullptr;
    auto code = std::make_shared<VertexProgramCode>();
    if (!Assembler(*code).Assemble(body, error)) return nullptr;
    return code;
}

// The code must not be null, because Run dereferences it unchecked. The manager builds a program
// only after a successful compile.
VertexProgram::VertexProgram(PString name, PString layout, int vertexTypeId,
                             std::shared_ptr<const VertexProgramCode> code)
    : name_(std::move(name)), layout_(std::move(layout)), vertexTypeId_(vertexTypeId), code_(std::move(code)) {}

// An index outside 0 to 95 is ignored. The list grows on demand: setting 5 on an empty one makes
// six entries, and the five skipped ones are value-initialised, which is also what GetLocal gives
// for a local past the end.
void VertexProgram::SetLocal(int index, const Vector4& value) {
    if (index < 0 || index >= 96) return;
    if (static_cast<size_t>(index) >= locals_.size()) locals_.resize(index + 1);
    locals_[index] = value;
}

Vector4 VertexProgram::GetLocal(int index) const {
    return index >= 0 && static_cast<size_t>(index) < locals_.size() ? locals_[index] : Vector4{};
}

// Works on registers local to the call and changes no member, so nothing carries over from one
// vertex to the next.
VertexProgram::Outputs VertexProgram::Run(const Inputs& inputs, const State& state) const {
    const VertexProgramCode& code = *code_;
    std::array<Vector4, kInputCount> in{};
    in[kInputPosition] = inputs.position;
    in[kInputNormal] = inputs.normal;
    in[kInputColour] = inputs.colour;
    for (int n = 0; n < 8; ++n) in[kInputTexCoord + n] = inputs.texCoord[n];
    // Generic attributes have registers of their own here: vertex.attrib[0] does not see the
    // position unless the caller fills both.
    for (int n = 0; n < 16; ++n) in[kInputAttrib + n] = inputs.attrib[n];

    // Vectors are rows in this matrix convention, so the transform applied first stands on the
    // left.
    Matrix4 mvp = state.modelView * state.projection;
    std::vector<Vector4> params;
    params.reserve(code.params.size());
    // Values are pushed in binding order, one per binding, which keeps each parameter index in the
    // instructions valid.
    for (const ParamBinding& p : code.params) {
        switch (p.kind) {
            case ParamBinding::kConstant: params.push_back(p.value); break;
            case ParamBinding::kLocal: params.push_back(GetLocal(p.local)); break;
            case ParamBinding::kMatrixRow: {
                // Row r in the column-vector convention: column r of ours.
                const Matrix4& m = p.matrix == kMatrixModelView    ? state.modelView
                                   : p.matrix == kMatrixProjection ? state.projection
                                   : p.matrix == kMatrixMvp        ? mvp
                                                                   : state.texture[p.matrix - kMatrixTexture];
                // The assembly multiplies a matrix by a column vector with one DP4 per row. With
                // row vectors the same result component is a dot product with a column, so column
                // r must be supplied as row r. Passing our rows would transform by the transpose.
                params.push_back(Column(m, p.row));
                break;
            }
        }
    }
    std::vector<Vector4> temps(code.temps);
    std::array<Vector4, kOutputCount> out{};
    // Colours and texture coordinates that the program leaves unwritten, or writes in part, keep
    // (0, 0, 0, 1). Position and fog are outside this range and keep their initial value.
    for (int o = kOutputPrimary; o < kOutputFog; ++o) out[o] = {0, 0, 0, 1};

    // Returns a copy, so an instruction may read and write the same register: MOV a, a.yxzw; swaps
    // x and y correctly. The last case can only be a parameter, as outputs were refused as
    // sources.
    auto read = [&](const Source& s) {
        const Vector4& r = s.file == File::kTemp    ? temps[s.index]
                           : s.file == File::kInput ? in[s.index]
                                                    : params[s.index];
        Vector4 v{r[s.swizzle[0]], r[s.swizzle[1]], r[s.swizzle[2]], r[s.swizzle[3]]};
        return s.negate ? v * -1.0f : v;
    };
    auto dot3 = [](const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto each = [](const Vector4& a, const Vector4& b, auto f) {
        return Vector4{f(a.x, b.x), f(a.y, b.y), f(a.z, b.z), f(a.w, b.w)};
    };
    auto splat = [](float f) { return Vector4{f, f, f, f}; };

    for (const Instruction& ins : code.code) {
        Vector4 a = read(ins.src[0]);
        // These operations have no second operand, and its default names temporary 0. Reading it
        // would index an empty vector in a program without TEMP. A new one-source operation must
        // be added to this test.
        Vector4 b = ins.op == Op::kMov || ins.op == Op::kAbs || ins.op == Op::kRsq || ins.op == Op::kRcp
                        ? Vector4{}
                        : read(ins.src[1]);
        Vector4 r;
        switch (ins.op) {
            case Op::kMov: r = a; break;
            case Op::kAdd: r = a + b; break;
            case Op::kSub: r = a - b; break;
            case Op::kMul: r = each(a, b, [](float x, float y) { return x * y; }); break;
            case Op::kMad: {
                Vector4 c = read(ins.src[2]);
                r = each(each(a, b, [](float x, float y) { return x * y; }), c, [](float x, float y) { return x + y; });
                break;
            }
            case Op::kDp3: r = splat(dot3(a, b)); break;
            case Op::kDp4: r = splat(dot3(a, b) + a.w * b.w); break;
            // Treats the first operand's w as 1 whatever it holds, so a position can be
            // transformed without setting its w.
            case Op::kDph: r = splat(dot3(a, b) + b.w); break;
            // With a = (1, 0, 0) and b = (0, 1, 0) this gives (0, 0, 1); w is set to 0.
            case Op::kXpd: r = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0}; break;
            // The scalar operations use x alone, as the one-letter swizzle has copied the chosen
            // component there. The absolute value lets a negative input work: -4 gives 1 / 2 =
            // 0.5.
            case Op::kRsq: r = splat(1.0f / std::sqrt(std::fabs(a.x))); break;
            case Op::kRcp: r = splat(1.0f / a.x); break;
            case Op::kPow: r = splat(std::pow(a.x, b.x)); break;
            // A comparison with NaN is false, so if either operand is NaN the second one is
            // returned; MIN behaves the same way.
            case Op::kMax: r = each(a, b, [](float x, float y) { return x > y ? x : y; }); break;
            case Op::kMin: r = each(a, b, [](float x, float y) { return x < y ? x : y; }); break;
            case Op::kSge: r = each(a, b, [](float x, float y) { return x >= y ? 1.0f : 0.0f; }); break;
            case Op::kSlt: r = each(a, b, [](float x, float y) { return x < y ? 1.0f : 0.0f; }); break;
            case Op::kAbs: r = each(a, a, [](float x, float) { return std::fabs(x); }); break;
        }
        // The full result is ready before the first write, and components outside the mask keep
        // their earlier value, so a register can be built up over several instructions.
        Vector4& d = ins.dst.file == File::kTemp ? temps[ins.dst.index] : out[ins.dst.index];
        for (int c = 0; c < 4; ++c)
            if (ins.dst.mask & (1 << c)) d[c] = r[c];
    }

    auto clamp = [](Vector4 v) {
        for (int c = 0; c < 4; ++c) v[c] = std::clamp(v[c], 0.0f, 1.0f);
        return v;
    };
    Outputs result;
    result.position = out[kOutputPosition];
    // Only the two colours are limited to 0 to 1, and only at the end, so values outside that
    // range survive in the registers while the program runs.
    result.primary = clamp(out[kOutputPrimary]);
    result.secondary = clamp(out[kOutputSecondary]);
    for (int n = 0; n < 8; ++n) result.texCoord[n] = out[kOutputTexCoord + n];
    result.fog = out[kOutputFog].x;
    return result;
}

VertexProgramManager::~VertexProgramManager() = default;

// Registering a name again replaces its text. Programs created earlier are unaffected, since they
// hold compiled code and not the text. Null is stored as an empty string, and the call counter
// rises in either case.
void VertexProgramManager::RegisterBuiltInPrograms(const PString& textName, const char* text) {
    ++registerCalls_;
    texts_[textName] = text ? text : "";
}

AutoReference<VertexProgram> VertexProgramManager::CreateVertexProgram(RenderKernel*, const PString& name,
                                                                       int vertexTypeId, int, const PString& entry,
                                                                       const PString& textName) {
    // A forced failure returns before the lookup, so it logs nothing and does not count as a
    // creation.
    if (faults_.ShouldFail(Creation::kVertexProgram)) return {};
    auto it = texts_.find(textName);
    std::string layout;
    // Prepared in advance for the case of an unknown name; when the text is found, a failing
    // compile overwrites it with its own reason.
    std::string error = "no text \"" + std::string(textName.View()) + "\" is registered";
    std::shared_ptr<const VertexProgramCode> code;
    if (it != texts_.end()) code = CompileVertexProgram(it->second, std::string(entry.View()), layout, error);
    if (!code) {
        Log::GetClient("Kestro").OutputString("VertexProgramManager::CreateVertexProgram> %s: %s", name.c_str(),
                                              error.c_str());
        return {};
    }
    // Reached only after a successful compile, so failed attempts are not counted.
    ++created_;
    return AutoReference<VertexProgram>::Adopt(new VertexProgram(name, PString(layout), vertexTypeId, std::move(code)));
}

}  // namespace Qub
