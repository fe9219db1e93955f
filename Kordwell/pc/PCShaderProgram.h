#pragma once
// An assembled vs.1.1 vertex program: what the assembler makes of a shader text and
// what the device layer translates (to an OpenGL vertex program) and the interpreter
// runs. Fixed-size, so that assembling needs no allocation.
#include <cstdint>

namespace PCShader {

// Register files.
enum File : uint8_t { kNone = 0, kTemp, kInput, kConst, kAddress, kOutput };
// Output registers.
enum Output : uint8_t { kOPos = 0, kOD0, kOD1, kOT0, kOT7 = kOT0 + 7, kOFog, kOPts, kOutputCount };
// Operations.
enum Op : uint8_t {
    kMov, kAdd, kSub, kMul, kMad, kDp3, kDp4, kMin, kMax, kSlt, kSge, kRcp, kRsq, kFrc, kM4x4, kM4x3, kM3x3,
    kOpCount
};
// Declaration usages, with Direct3D 9's numbers.
enum Usage : uint8_t {
    kPosition = 0, kBlendWeight = 1, kBlendIndices = 2, kNormal = 3, kPSize = 4, kTexCoord = 5, kTangent = 6,
    kBinormal = 7, kTessFactor = 8, kPositionT = 9, kColor = 10, kFog = 11, kDepth = 12, kSample = 13,
};

constexpr uint32_t kTempCount = 12, kInputCount = 16, kConstCount = 96, kMaxInstructions = 256;

struct Operand {
    uint8_t file = kNone;
    uint8_t index = 0;
    uint8_t negate = 0;
    uint8_t relative = 0;     // constant index is a0.x + offset
    int16_t offset = 0;       // the constant index, or the offset from a0.x
    uint8_t swizzle[4] = {0, 1, 2, 3};
    uint8_t mask = 0xF;       // destination write mask, bit i = component i
};

struct Instruction {
    uint8_t op = kMov;
    uint8_t sourceCount = 0;
    uint16_t line = 0;
    Operand dst;
    Operand src[3];
};

struct Program {
    uint32_t count = 0;
    Instruction code[kMaxInstructions];
    // Declared inputs: bit r of declared = v<r> has a dcl_ line with this usage/index.
    uint16_t declared = 0;
    uint8_t usage[kInputCount] = {};
    uint8_t usageIndex[kInputCount] = {};
    // Written outputs (bit per Output) and temporaries (bit per r<n>).
    uint16_t outputsWritten = 0;
    uint16_t tempsUsed = 0;
    uint8_t usesAddress = 0;
    // The text carries "#pragma screenspace".
    uint8_t screenSpace = 0;
};

// Where and why a text failed to assemble (line and column from 1; message for us).
struct Error {
    int line = 0;
    int column = 0;
    char message[128] = {};
};

}  // namespace PCShader
