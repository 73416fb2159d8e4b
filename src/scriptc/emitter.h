// The byte code of compiled script functions: instruction codes, their
// stack effects, and the emitter that appends instructions to a function's
// code while it keeps the stack depth and calls the line hook.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scriptc/byte_buffer.h"

namespace GSCompiler {

enum Opcode : uint8_t {
    ADD_I = 0, SUB_I = 1, MUL_I = 2, DIV_I = 3, MOD_I = 4, NEG_I = 5, INC_I = 6, DEC_I = 7, I2F = 8, CMP_I = 9,
    PUSH_0 = 10, PUSH_1 = 11, NOT = 12, AND_I = 13, OR_I = 14, XOR_I = 15, INV_I = 16, SHL = 17, SHR = 18,
    ADD_F = 19, SUB_F = 20, MUL_F = 21, DIV_F = 22, MOD_F = 23, NEG_F = 24, INC_F = 25, DEC_F = 26, F2I = 27,
    CMP_F = 28, NOT_F = 29, PUSH = 30, LOAD_LOCAL = 31, LOAD_LOCAL_REF = 32, STORE_LOCAL = 33,
    STORE_LOCAL_KEEP = 34, STORE_LOCAL_REF = 35, STORE_LOCAL_REF_KEEP = 36, POP = 37, POP_REF = 38, DUP = 39,
    DUP_REF = 40, DUP2 = 41, JUMP = 43, JUMP_FALSE = 44, AND_JUMP = 46, OR_JUMP = 47, LT_0 = 52, LE_0 = 53,
    GT_0 = 54, GE_0 = 55, NEW_ARRAY = 56, NEW_REF_ARRAY = 57, ARRAY_SIZE = 58, ARRAY_COPY = 59, LOAD_ELEM = 60,
    STORE_ELEM = 61, STORE_ELEM_KEEP = 62, LOAD_REF_ELEM = 63, STORE_REF_ELEM = 64, STORE_REF_ELEM_KEEP = 65,
    RANGE = 66, STORE_RANGE = 67, STORE_RANGE_KEEP = 68, REF_RANGE = 69, STORE_REF_RANGE = 70,
    STORE_REF_RANGE_KEEP = 71, NEW_STRING = 72, PUSH_STRING = 73, I2S = 74, B2S = 75, F2S = 76, STRING_COPY = 77,
    STRING_LENGTH = 78, LOAD_CHAR = 79, STORE_CHAR = 80, STORE_CHAR_KEEP = 81, SUBSTRING = 82,
    STORE_SUBSTRING = 83, STORE_SUBSTRING_KEEP = 84, CMP_S = 85, CONCAT = 86, IS_CLASS = 87, NEW_OBJECT = 88,
    STATIC_CLASS = 89, CAST = 90, CMP_REF = 91, REF_NOT = 92, REF_BOOL = 93, CALL = 94, CALL_NATIVE = 95,
    CALL_THREAD = 96, LOAD_FIELD = 97, LOAD_FIELD_REF = 98, STORE_FIELD = 99, STORE_FIELD_KEEP = 100,
    STORE_FIELD_REF = 101, STORE_FIELD_REF_KEEP = 102, LOAD_MEMBER = 103, LOAD_MEMBER_REF = 104,
    STORE_MEMBER = 105, STORE_MEMBER_REF = 106, STORE_MEMBER_KEEP = 107, STORE_MEMBER_REF_KEEP = 108,
    RETURN = 109, RETURN_VALUE = 110, RETURN_REF = 111, WAIT = 112, SWITCH = 113, CALL_INHERITED = 114,
    NOT_ZERO = 115,
};

// The change of the stack depth an instruction makes; calls count 0 (their
// effect depends on the callee and is added by the compiler).
int32_t StackEffect(uint8_t code);

// Called with the write position before each instruction is written.
class LineHook {
public:
    virtual void RecordLine(size_t position) = 0;

protected:
    ~LineHook() = default;
};

struct CodeBuffer {
    explicit CodeBuffer(uint32_t growth = 1024) : bytes(growth) {}
    ByteBuffer bytes;
    LineHook* lineHook = nullptr;
    int32_t depth = 0;
    int32_t maxDepth = 0;
};

void AdjustDepth(CodeBuffer& buffer, int32_t change);
void Emit(CodeBuffer& buffer, Opcode code);
void EmitI32(CodeBuffer& buffer, Opcode code, int32_t value);
void EmitF32(CodeBuffer& buffer, float value);  // PUSH with the float's bits
void EmitI16(CodeBuffer& buffer, Opcode code, int32_t value);
void EmitI16x2(CodeBuffer& buffer, Opcode code, int32_t first, int32_t second);
// A jump whose target is not known yet: the instruction's place is kept
// (line and stack effect counted now) and its 5 bytes are written by PatchJump.
size_t ReserveJump(CodeBuffer& buffer, Opcode code);
void PatchJump(CodeBuffer& buffer, size_t at, Opcode code, int32_t target);
// The position of the next instruction.
inline int32_t Here(const CodeBuffer& buffer) { return static_cast<int32_t>(buffer.bytes.Position()); }

}  // namespace GSCompiler
