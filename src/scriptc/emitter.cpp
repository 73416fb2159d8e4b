/*
 * Appends byte code instructions to a CodeBuffer and tracks how deep the stack gets while they
 * run. The Emit functions share Begin, which calls the line hook, counts the stack effect and
 * writes the code byte; the operands follow. A forward jump takes two steps: ReserveJump leaves a
 * gap and PatchJump fills it once the target is known.
 */
#include "scriptc/emitter.h"

#include <cstring>

namespace GSCompiler {

int32_t StackEffect(uint8_t code) {
    static const int8_t kEffects[114] = {
        -1, -1, -1, -1, -1, 0,  0,  0,  0,  -1,  // 0-9
        1,  1,  0,  -1, -1, -1, 0,  -1, -1, -1,  // 10-19
        -1, -1, -1, -1, 0,  0,  0,  0,  -1, 0,   // 20-29
        1,  1,  1,  -1, 0,  -1, 0,  -1, -1, 1,   // 30-39
        1,  2,  0,  0,  -1, -1, 0,  0,  -1, -1,  // 40-49
        -1, -1, 0,  0,  0,  0,  0,  0,  0,  0,   // 50-59
        -1, -3, -2, -1, -3, -2, -2, -4, -3, -2,  // 60-69
        -4, -3, 1,  1,  0,  0,  0,  0,  0,  -1,  // 70-79
        -3, -2, -2, -4, -3, -1, -1, 0,  1,  1,   // 80-89
        0,  -1, 0,  0,  0,  0,  0,  0,  0,  -2,  // 90-99
        -1, -2, -1, 1,  1,  -1, -1, 0,  0,  0,   // 100-109
        -1, -1, 0,  -1,                          // 110-113
    };
    // Codes past the table, such as CALL_INHERITED at 114, count as 0. An entry is one byte, so
    // sizeof is also the number of entries.
    return code < sizeof kEffects ? kEffects[code] : 0;
}

void AdjustDepth(CodeBuffer& buffer, int32_t change) {
    buffer.depth += change;
    // The maximum never falls: two pushes and an ADD_I leave depth 1 but maxDepth 2.
    if (buffer.depth > buffer.maxDepth) buffer.maxDepth = buffer.depth;
}

namespace {
void Begin(CodeBuffer& buffer, Opcode code) {
    // Must come before the code byte is written, so that the recorded position is the
    // instruction's start.
    if (buffer.lineHook) buffer.lineHook->RecordLine(buffer.bytes.Position());
    AdjustDepth(buffer, StackEffect(code));
    buffer.bytes.WriteU8(code);
}
}  // namespace

void Emit(CodeBuffer& buffer, Opcode code) { Begin(buffer, code); }

void EmitI32(CodeBuffer& buffer, Opcode code, int32_t value) {
    Begin(buffer, code);
    buffer.bytes.WriteI32(value);
}

void EmitF32(CodeBuffer& buffer, float value) {
    uint32_t bits;
    // Copies the bit pattern; a cast would convert the number, turning 1.5 into 1.
    std::memcpy(&bits, &value, sizeof bits);
    EmitI32(buffer, PUSH, static_cast<int32_t>(bits));
}

void EmitI16(CodeBuffer& buffer, Opcode code, int32_t value) {
    Begin(buffer, code);
    buffer.bytes.WriteI16(value);
}

void EmitI16x2(CodeBuffer& buffer, Opcode code, int32_t first, int32_t second) {
    Begin(buffer, code);
    buffer.bytes.WriteI16(first);
    buffer.bytes.WriteI16(second);
}

size_t ReserveJump(CodeBuffer& buffer, Opcode code) {
    if (buffer.lineHook) buffer.lineHook->RecordLine(buffer.bytes.Position());
    AdjustDepth(buffer, StackEffect(code));
    size_t at = buffer.bytes.Position();
    // One code byte and four for the target: a jump reserved at 10 puts the next instruction at
    // 15.
    buffer.bytes.Reserve(at + 5);
    buffer.bytes.Seek(at + 5);
    return at;
}

void PatchJump(CodeBuffer& buffer, size_t at, Opcode code, int32_t target) {
    ByteBuffer& bytes = buffer.bytes;
    size_t end = bytes.Position();
    if (!bytes.Seek(at)) return;
    // Written without Begin, because ReserveJump has already counted the line and the stack
    // effect.
    bytes.WriteU8(code);
    bytes.WriteI32(target);
    // Returns to the end of the code, or the next instruction would overwrite what follows the
    // jump.
    bytes.Seek(end);
}

}  // namespace GSCompiler
