// opcodes.cpp -- opcode descriptions for the loader's checks, the compiler and the disassembler.
#include "vm/opcodes.h"
#include <cstring>

// One instruction list feeds both the description lookup and the mapping to plain dispatch codes;
// a description's form then tells OperandSize how many bytes follow.
static const OpcodeInfo kOpcodes[] = {
#define VELKIN_OP_INFO(name, code, form) {#name, code, form},
    VELKIN_OPCODES(VELKIN_OP_INFO)
#undef VELKIN_OP_INFO
};

// Static storage starts as null, so codes absent from the list yield null. Listed codes must stay
// below 0x900; the highest is 0x850.
const OpcodeInfo* FindOpcode(uint16_t code)
{
    // A direct table over the opcode range keeps this O(1) for the loader's scan.
    static const OpcodeInfo* table[0x900];
    static bool built = false;
    if (!built) {
        for (const OpcodeInfo& info : kOpcodes) table[info.code] = &info;
        built = true;
    }
    return code < 0x900 ? table[code] : nullptr;
}

uint16_t PlainXop(uint16_t opcode)
{
    switch (opcode) {
// Case labels must be unique, so two list entries sharing a code fail to compile here.
#define VELKIN_OP_XOP(name, code, form) case code: return XOP_##name;
    VELKIN_OPCODES(VELKIN_OP_XOP)
#undef VELKIN_OP_XOP
    default: return XOP_UNKNOWN;
    }
}

static int16_t ReadI16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

int OperandSize(OperandForm form, const uint8_t* p, const uint8_t* end)
{
    long left = end - p;
    long need = 0;
    switch (form) {
    case OPF_NONE: need = 0; break;
    case OPF_I16: need = 2; break;
    case OPF_I32: case OPF_F32: case OPF_REL: need = 4; break;
    case OPF_VAR: need = 8; break;
    case OPF_CALL: need = 10; break;
    case OPF_BUILTIN: need = 6; break;
    case OPF_STR: case OPF_TYPES:
        if (left < 2) return -1;
        need = ReadI16(p);
        // The length is signed: bytes FF FF read as -1 and are rejected.
        if (need < 0) return -1;
        need += 2;
        break;
    case OPF_TABLE:
        if (left < 2) return -1;
        need = ReadI16(p);
        if (need < 0) return -1;
        // Three offsets need 3 * 4 + 2 = 14 bytes, count included; with 13 left the result is -1.
        need = need * 4 + 2;
        break;
    }
    return need <= left ? static_cast<int>(need) : -1;
}
