/*
 * Runs a vertex program for one vertex by taking its instructions in order: sources are fetched
 * with swizzle and negation, a four-component result is computed, and the destination mask decides
 * which parts of it are stored. The registers live in a Machine on the stack, so runs share no
 * state. Constants are copied into it already held finite, while inputs are read in place and
 * output goes straight to the caller's struct.
 */
#include "Kordwell/pc/PCShaderInterpreter.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace PCShader;

namespace {

struct Machine {
    float held[kConstCount][4];
    const float (*v)[4];
    float r[kTempCount][4];
    PCShaderVertexOutput* out;
    int a0 = 0;

    const float* Register(const Operand& op, int row) const
    {
        static const float kZero[4] = {0, 0, 0, 0};
        switch (op.file) {
        case kTemp: return op.index + row < int(kTempCount) ? r[op.index + row] : kZero;
        case kInput: return v[op.index];
        case kConst: {
            // The sum is taken before the range test, so only the final register matters: a0 = 3,
            // offset 51 and row 2 read c56, and a negative offset is fine if a0 makes up for it.
            const long index = (op.relative ? long(a0) : 0L) + op.offset + row;
            return index >= 0 && index < long(kConstCount) ? held[index] : kZero;
        }
        default: return kZero;
        }
    }

    void Source(const Operand& op, float out4[4], int row = 0) const
    {
        const float* reg = Register(op, row);
        for (int i = 0; i < 4; ++i) {
            const float x = reg[op.swizzle[i]];
            out4[i] = op.negate ? -x : x;
        }
    }

    void Write(const Operand& dst, const float value[4])
    {
        float* target = nullptr;
        if (dst.file == kTemp) target = r[dst.index];
        else if (dst.file == kOutput) target = out->o[dst.index];
        if (dst.file == kAddress) {
            const double f = std::floor(double(value[0]));
            // Converting NaN or a huge float to int is undefined in C++, so such values become 1
            // << 20, which puts any relative read out of range and yields zeros. Ordinary values
            // round down: -1.5 gives -2.
            a0 = f > 1e6 || f < -1e6 || f != f ? 1 << 20 : int(f);
            return;
        }
        if (!target) return;
        for (int i = 0; i < 4; ++i)
            if (dst.mask & (1u << i)) target[i] = value[i];
    }
};

float Dot(const float a[4], const float b[4], int n)
{
    float sum = a[0] * b[0];
    for (int i = 1; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

}  // namespace

float HoldShaderValue(float x)
{
    if (x != x) return 0.0f;
    const float limit = std::numeric_limits<float>::max();
    return x > limit ? limit : x < -limit ? -limit : x;
}

void RunShaderProgram(const Program& program, const float constants[kConstCount][4],
                      const float inputs[kInputCount][4], PCShaderVertexOutput* out)
{
    Machine m;
    for (uint32_t i = 0; i < kConstCount; ++i)
        for (int k = 0; k < 4; ++k) m.held[i][k] = HoldShaderValue(constants[i][k]);
    m.v = inputs;
    m.out = out;
    std::memset(m.r, 0, sizeof m.r);
    std::memset(out, 0, sizeof *out);
    // Must follow the memset, which would clear the w of 1 again.
    for (int t = kOT0; t <= kOT7; ++t) out->o[t][3] = 1.0f;
    for (uint32_t n = 0; n < program.count; ++n) {
        const Instruction& ins = program.code[n];
        float a[4] = {}, b[4] = {}, c[4] = {}, res[4] = {};
        if (ins.sourceCount > 0) m.Source(ins.src[0], a);
        // The matrix operations skip this fetch because their second source is a run of registers,
        // read row by row in the switch.
        if (ins.sourceCount > 1 && ins.op != kM4x4 && ins.op != kM4x3 && ins.op != kM3x3) m.Source(ins.src[1], b);
        if (ins.sourceCount > 2) m.Source(ins.src[2], c);
        switch (ins.op) {
        case kMov: std::memcpy(res, a, 16); break;
        case kAdd: for (int i = 0; i < 4; ++i) res[i] = a[i] + b[i]; break;
        case kSub: for (int i = 0; i < 4; ++i) res[i] = a[i] - b[i]; break;
        case kMul: for (int i = 0; i < 4; ++i) res[i] = a[i] * b[i]; break;
        case kMad: for (int i = 0; i < 4; ++i) res[i] = a[i] * b[i] + c[i]; break;
        case kDp3: res[0] = res[1] = res[2] = res[3] = Dot(a, b, 3); break;
        case kDp4: res[0] = res[1] = res[2] = res[3] = Dot(a, b, 4); break;
        case kMin: for (int i = 0; i < 4; ++i) res[i] = b[i] < a[i] ? b[i] : a[i]; break;
        case kMax: for (int i = 0; i < 4; ++i) res[i] = b[i] > a[i] ? b[i] : a[i]; break;
        case kSlt: for (int i = 0; i < 4; ++i) res[i] = a[i] < b[i] ? 1.0f : 0.0f; break;
        case kSge: for (int i = 0; i < 4; ++i) res[i] = a[i] >= b[i] ? 1.0f : 0.0f; break;
        case kRcp: res[0] = res[1] = res[2] = res[3] = HoldShaderValue(1.0f / a[0]); break;
        // The absolute value lets a negative source work: -4 gives 0.5. Zero divides to infinity,
        // which is then held at FLT_MAX.
        case kRsq: res[0] = res[1] = res[2] = res[3] = HoldShaderValue(1.0f / std::sqrt(std::fabs(a[0]))); break;
        case kFrc: for (int i = 0; i < 4; ++i) res[i] = a[i] - std::floor(a[i]); break;
        case kM4x4:
        case kM4x3:
        case kM3x3: {
            // m4x3 makes three dot products of width 4, m3x3 three of width 3; in both, res[3]
            // stays 0.
            const int rows = ins.op == kM4x4 ? 4 : 3, width = ins.op == kM3x3 ? 3 : 4;
            for (int row = 0; row < rows; ++row) {
                m.Source(ins.src[1], b, row);
                res[row] = Dot(a, b, width);
            }
            break;
        }
        default: break;
        }
        // Storing only after the whole result is known lets an instruction overwrite its own
        // source, as in a matrix product from r0 into r0.
        m.Write(ins.dst, res);
    }
}
