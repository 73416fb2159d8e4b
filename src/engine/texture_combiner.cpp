/*
 * Compiles texture combiner texts and runs them on the CPU for one set of inputs at a time. The
 * manager keeps the texts by name and compiles one whenever a combiner is created. The compiler
 * reads a version line, then named constants, then ps.1.1 instructions, and turns them into a list
 * of parsed instructions. A combiner holds that code unchanged along with its own constant values,
 * which start at the text's defaults. Run executes the list in order, and the result is what
 * register r0 holds at the end.
 */
#include "engine/texture_combiner.h"

#include <algorithm>

#include "engine/creation_faults.h"
#include "engine/display.h"
#include "engine/program_text.h"
#include "engine/qlog.h"

namespace Qub {

namespace {

using namespace ProgramText;

// kTex and kTexCoord are missing from kOps because they take a single texture register, which
// ParseInstruction handles on its own.
enum class Op { kTex, kTexCoord, kMov, kAdd, kSub, kMul, kMad, kLrp, kDp3, kDp4 };

struct OpInfo {
    const char* name;
    Op op;
    // Operands after the destination: "mad r0, t0, v0, c0" has 3.
    int sources;
};

constexpr OpInfo kOps[] = {
    {"mov", Op::kMov, 1}, {"add", Op::kAdd, 2}, {"sub", Op::kSub, 2}, {"mul", Op::kMul, 2},
    {"mad", Op::kMad, 3}, {"lrp", Op::kLrp, 3}, {"dp3", Op::kDp3, 2}, {"dp4", Op::kDp4, 2},
};

enum class File : uint8_t { kConstant, kColour, kTexture, kTemp };
constexpr int kTempCount = 4;

struct Register {
    File file = File::kTemp;
    int index = 0;
};

// One operand with its modifiers, kept in parsed form; read() in Run fixes the order in which they
// apply.
struct Source {
    Register reg;
    int select = -1;  // a replicated component, or -1 for rgba
    enum Modifier : uint8_t { kNone, kBias, kSignedScale } modifier = kNone;
    bool negate = false;
    bool complement = false;
};

// The defaults describe an instruction without suffixes: write all four channels, unscaled and
// unclamped.
struct Instruction {
    Op op;
    Register dst;
    uint8_t mask = 0xF;  // bits r, g, b, a
    float scale = 1;
    bool saturate = false;
    std::array<Source, 3> src;
};

}  // namespace

struct CombinerCode {
    // A slot with no constant line keeps an empty name, which FindConstant never matches.
    std::array<PString, TextureCombiner::kConstantCount> names;
    std::array<Colour, TextureCombiner::kConstantCount> defaults{};
    std::vector<Instruction> code;
};

namespace {

// Takes exactly a letter and one digit: "t3" is texture register 3, while "t4" and "r10" are
// refused. The range checks here are what let Run index its arrays without checking. reg may be
// changed even when the result is false.
bool ParseRegister(std::string_view text, Register& reg) {
    if (text.size() != 2) return false;
    int n = text[1] - '0';
    switch (text[0]) {
        case 'c': reg = {File::kConstant, n}; return n >= 0 && n < TextureCombiner::kConstantCount;
        case 'v': reg = {File::kColour, n}; return n >= 0 && n < 2;
        case 't': reg = {File::kTexture, n}; return n >= 0 && n < 4;
        case 'r': reg = {File::kTemp, n}; return n >= 0 && n < kTempCount;
        default: return false;
    }
}

int ComponentOf(char c) {
    switch (c) {
        case 'r': return 0;
        case 'g': return 1;
        case 'b': return 2;
        case 'a': return 3;
        default: return -1;
    }
}

// Strips the operand from the outside in. For "1-r0_bx2.a" it takes the "1-" prefix, then the
// component a (3), then the modifier _bx2, and leaves "r0" for ParseRegister. The two prefixes
// exclude each other: "1--r0" fails, since what remains after "1-" is no valid register.
bool ParseSource(std::string_view text, Source& src) {
    if (StartsWith(text, "1-")) {
        src.complement = true;
        text = Trim(text.substr(2));
    } else if (StartsWith(text, "-")) {
        src.negate = true;
        text = Trim(text.substr(1));
    }
    size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
        std::string_view select = text.substr(dot + 1);
        if (select.size() != 1 || ComponentOf(select[0]) < 0) return false;
        src.select = ComponentOf(select[0]);
        text = text.substr(0, dot);
    }
    if (text.size() > 2) {
        std::string_view modifier = text.substr(2);
        if (modifier == "_bx2") src.modifier = Source::kSignedScale;
        else if (modifier == "_bias") src.modifier = Source::kBias;
        else return false;
        text = text.substr(0, 2);
    }
    return ParseRegister(text, src.reg);
}

bool ParseDest(std::string_view text, Instruction& ins) {
    size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
        std::string_view mask = text.substr(dot + 1);
        if (mask == "rgb") ins.mask = 0x7;
        else if (mask == "a") ins.mask = 0x8;
        else if (mask == "rgba") ins.mask = 0xF;
        else return false;
        text = text.substr(0, dot);
    }
    // Constants and colours cannot be written, so reg() in Run never gets one of them as a
    // destination.
    return ParseRegister(text, ins.dst) && (ins.dst.file == File::kTemp || ins.dst.file == File::kTexture);
}

bool ParseInstruction(std::string_view line, Instruction& ins, std::string& error) {
    size_t space = line.find_first_of(" \t");
    std::string_view word = line.substr(0, space);
    std::string_view rest = space == std::string_view::npos ? std::string_view() : Trim(line.substr(space));
    if (word == "tex" || word == "texcoord") {
        ins.op = word == "tex" ? Op::kTex : Op::kTexCoord;
        // The comma expression sets the message and returns false; the other failures below use
        // the same form.
        if (!ParseRegister(rest, ins.dst) || ins.dst.file != File::kTexture) return error = "bad texture register", false;
        return true;
    }
    // The suffixes follow the name: "mul_x2_sat" splits into mul, x2 and sat.
    std::vector<std::string_view> parts = Split(word, '_');
    const OpInfo* info = nullptr;
    for (const OpInfo& candidate : kOps)
        if (parts[0] == candidate.name) info = &candidate;
    if (!info) return error = "unknown instruction", false;
    ins.op = info->op;
    // A later scale replaces an earlier one instead of multiplying it, so x2 followed by x4 gives
    // 4.
    for (size_t i = 1; i < parts.size(); ++i) {
        if (parts[i] == "x2") ins.scale = 2;
        else if (parts[i] == "x4") ins.scale = 4;
        else if (parts[i] == "d2") ins.scale = 0.5f;
        else if (parts[i] == "sat") ins.saturate = true;
        else return error = "unknown instruction modifier", false;
    }
    std::vector<std::string_view> operands = Split(rest, ',');
    // The extra operand is the destination. The check also keeps the indexing below within the
    // list.
    if (static_cast<int>(operands.size()) != info->sources + 1) return error = "wrong operand count", false;
    if (!ParseDest(operands[0], ins)) return error = "bad destination", false;
    for (int i = 0; i < info->sources; ++i)
        if (!ParseSource(operands[i + 1], ins.src[i])) return error = "bad source", false;
    return true;
}

Colour Splat(float f) { return {f, f, f, f}; }

}  // namespace

std::shared_ptr<const CombinerCode> CompileTextureCombiner(const std::string& text, std::string& error) {
    auto code = std::make_shared<CombinerCode>();
    // The parts can only move forward, so a constant line after "ps.1.1" is parsed as an
    // instruction and refused.
    enum { kVersion, kHeader, kBody } part = kVersion;
    for (std::string_view raw : Lines(text)) {
        // Cuts at whichever comment mark comes first. With neither mark both searches give npos,
        // and the whole line stays.
        std::string_view line = Trim(raw.substr(0, std::min(raw.find(';'), raw.find("//"))));
        if (line.empty()) continue;
        if (part == kVersion) {
            if (line != "version 1.1") return error = "the text does not begin with \"version 1.1\"", nullptr;
            part = kHeader;
        } else if (part == kHeader) {
            if (line == "ps.1.1") {
                part = kBody;
                continue;
            }
            std::vector<std::string_view> words = Words(line);
            int index = -1;
            Colour value;
            // Seven words: "constant 0 glow 1 0.5 0 1" names slot 0 glow with the default (1, 0.5,
            // 0, 1). The index is checked before it is used, and a second line for the same slot
            // replaces the first.
            if (words.size() != 7 || words[0] != "constant" || !ParseInt(words[1], index) || index < 0 ||
                index >= TextureCombiner::kConstantCount || !ParseFloat(words[3], value.r) ||
                !ParseFloat(words[4], value.g) || !ParseFloat(words[5], value.b) || !ParseFloat(words[6], value.a))
                return error = "bad constant \"" + std::string(line) + "\"", nullptr;
            code->names[index] = PString(words[2]);
            code->defaults[index] = value;
        } else {
            Instruction ins{};
            // ParseInstruction has set the reason; the line is appended so that the log shows
            // where it happened.
            if (!ParseInstruction(line, ins, error)) return error += " in \"" + std::string(line) + "\"", nullptr;
            code->code.push_back(ins);
        }
    }
    // Catches a text that ends before its program starts. A "ps.1.1" line with nothing after it
    // still compiles, to an empty program.
    if (part != kBody) return error = "the text has no \"ps.1.1\" program", nullptr;
    return code;
}

// The defaults are read through code_, because the parameter has been moved from by then. This
// needs a non-null code, and code_ declared ahead of constants_, since members are initialized in
// declaration order.
TextureCombiner::TextureCombiner(PString name, std::shared_ptr<const CombinerCode> code)
    : name_(std::move(name)), code_(std::move(code)), constants_(code_->defaults.begin(), code_->defaults.end()) {}

// An empty name gives -1 instead of the first unnamed slot. If two slots share a name, the lower
// index wins.
int TextureCombiner::FindConstant(const PString& name) const {
    for (int i = 0; i < kConstantCount; ++i)
        if (!name.IsEmpty() && code_->names[i] == name) return i;
    return -1;
}

const PString& TextureCombiner::ConstantName(int index) const {
    // The function returns a reference, so an index out of range needs an object that outlives the
    // call.
    static const PString none;
    return index >= 0 && index < kConstantCount ? code_->names[index] : none;
}

void TextureCombiner::SetConstant(int index, const Colour& value) {
    if (index >= 0 && index < kConstantCount) constants_[index] = value;
}

Colour TextureCombiner::GetConstant(int index) const {
    return index >= 0 && index < kConstantCount ? constants_[index] : Colour{};
}

void TextureCombiner::Enable(Display& display) const { display.EnableCombiner(this); }

void TextureCombiner::Disable(Display& display) const { display.DisableCombiner(); }

// Works on local registers, so one run leaves nothing behind for the next; only the constants
// persist between runs.
Colour TextureCombiner::Run(const Inputs& inputs) const {
    std::array<Colour, 4> textures{};
    std::array<Colour, kTempCount> temps{};
    // Gives a reference so that the same function serves reads and writes of the texture and
    // temporary registers.
    auto reg = [&](const Register& r) -> Colour& {
        switch (r.file) {
            case File::kTexture: return textures[r.index];
            case File::kTemp: return temps[r.index];
            default: return temps[0];  // constants and colours are read through value()
        }
    };
    auto value = [&](const Register& r) -> Colour {
        switch (r.file) {
            case File::kConstant: return constants_[r.index];
            case File::kColour: return r.index == 0 ? inputs.primary : inputs.secondary;
            default: return reg(r);
        }
    };
    // The order matters: component first, then _bias or _bx2, then the sign or complement. With
    // "1-r0_bx2" a channel of 0.25 becomes -0.5 and then 1.5; nothing is clamped on the way.
    auto read = [&](const Source& s) {
        Colour c = value(s.reg);
        // Indexing from r relies on Colour storing r, g, b and a next to each other in that order,
        // as does the masked write below.
        if (s.select >= 0) c = Splat((&c.r)[s.select]);
        if (s.modifier == Source::kBias) c = c + Splat(-0.5f);
        if (s.modifier == Source::kSignedScale) c = c * 2.0f + Splat(-1.0f);
        if (s.negate) c = c * -1.0f;
        if (s.complement) c = Splat(1.0f) + c * -1.0f;
        return c;
    };
    auto dot3 = [](const Colour& a, const Colour& b) { return a.r * b.r + a.g * b.g + a.b * b.b; };

    for (const Instruction& ins : code_->code) {
        if (ins.op == Op::kTex) {
            // A texture register receives its sample only here, so a program must run tex before
            // it reads that register as a texture colour.
            textures[ins.dst.index] = inputs.texture[ins.dst.index];
            continue;
        }
        if (ins.op == Op::kTexCoord) {
            const Vector4& t = inputs.texCoord[ins.dst.index];
            textures[ins.dst.index] = Colour{t.x, t.y, t.z, 1}.Clamped();
            continue;
        }
        Colour a = read(ins.src[0]);
        // mov has one operand, and src[1] holds just its default register.
        Colour b = ins.op == Op::kMov ? Colour{} : read(ins.src[1]);
        Colour r;
        switch (ins.op) {
            case Op::kMov: r = a; break;
            case Op::kAdd: r = a + b; break;
            case Op::kSub: r = a + b * -1.0f; break;
            case Op::kMul: r = a * b; break;
            case Op::kMad: r = a * b + read(ins.src[2]); break;
            // The first operand is the weight of the second: 0.25, 0.8 and 0.4 give 0.2 + 0.75 *
            // 0.4 = 0.5.
            case Op::kLrp: r = a * b + (Splat(1.0f) + a * -1.0f) * read(ins.src[2]); break;
            // The sum goes to all four channels, alpha included, unless the destination mask
            // limits it.
            case Op::kDp3: r = Splat(dot3(a, b)); break;
            case Op::kDp4: r = Splat(dot3(a, b) + a.a * b.a); break;
            case Op::kTex:
            case Op::kTexCoord: break;
        }
        // Scaling comes before saturation, so 0.4 with x4 is clamped as 1.6. In the other order
        // the scaled value could leave the range again.
        r = r * ins.scale;
        if (ins.saturate) r = r.Clamped();
        // The operands were copied and r is complete, so the destination may also be a source, as
        // in "mul r0, r0, c0".
        Colour& d = reg(ins.dst);
        for (int c = 0; c < 4; ++c)
            if (ins.mask & (1 << c)) (&d.r)[c] = (&r.r)[c];
    }
    return temps[0].Clamped();
}

TextureCombinerManager::~TextureCombinerManager() = default;

// Nothing is compiled here, so a faulty text shows up when a combiner is created. Registering a
// name again replaces its text, while combiners already made keep their compiled code.
void TextureCombinerManager::RegisterBuiltInPrograms(const PString& name, const char* text) {
    ++registerCalls_;
    texts_[name] = text ? text : "";
}

// The kernel and the last argument are ignored. Each call compiles the text afresh, so combiners
// of one name share neither code nor constants.
AutoReference<TextureCombiner> TextureCombinerManager::CreateTextureCombiner(RenderKernel*, const PString& name, int) {
    if (faults_.ShouldFail(Creation::kTextureCombiner)) return {};
    auto it = texts_.find(name);
    // Stays as the logged reason when the name is unknown; a failed compile overwrites it.
    std::string error = "no text is registered under that name";
    std::shared_ptr<const CombinerCode> code;
    if (it != texts_.end()) code = CompileTextureCombiner(it->second, error);
    if (!code) {
        Log::GetClient("Kestro").OutputString("TextureCombinerManager::CreateTextureCombiner> %s: %s", name.c_str(),
                                              error.c_str());
        return {};
    }
    // Counts successes only: a made failure or a text that does not compile has returned before
    // this.
    ++created_;
    return AutoReference<TextureCombiner>::Adopt(new TextureCombiner(name, std::move(code)));
}

}  // namespace Qub
