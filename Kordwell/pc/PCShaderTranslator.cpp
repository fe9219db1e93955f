/*
 * Writes an ARB vertex program in one pass: declarations and start values, then the instructions,
 * then an ending that turns the output registers into OpenGL results. Shader outputs live in
 * temporaries until then, because the ending must read and adjust them and ARB result registers
 * cannot be read. Small helpers spell the operands, and range errors are collected in a flag
 * tested at the end. The screen functions hold the pre-transformed position rule in a CPU and a
 * GPU form, which must change together.
 */
#include "Kordwell/pc/PCShaderTranslator.h"
#include "Kordwell/pc/PCProgramWriter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace PCShader;

namespace {

using Writer = PCProgramWriter;

const char kComp[4] = {'x', 'y', 'z', 'w'};
// Indexed by output register number, so the order must follow the output enumeration.
const char* const kOutputNames[kOutputCount] = {"OP", "OD0", "OD1", "OT0", "OT1", "OT2", "OT3",
                                                "OT4", "OT5", "OT6", "OT7", "OF", "OS"};

// Register name with a row added (matrix rows).
void RegisterName(const Operand& op, int row, char* out, size_t n, bool* ok)
{
    // The row is added to temporaries and constants only; an input keeps its name whatever row is
    // asked for.
    switch (op.file) {
    case kTemp: std::snprintf(out, n, "R%d", op.index + row); break;
    case kInput: std::snprintf(out, n, "V%d", op.index); break;
    case kConst:
        if (op.relative) {
            const int offset = op.offset + row;
            // ARB limits relative offsets to this range. The text is still written, and the
            // cleared flag makes the whole translation return 0.
            if (offset < -64 || offset > 63) *ok = false;
            if (offset >= 0) std::snprintf(out, n, "c[A0.x + %d]", offset);
            else std::snprintf(out, n, "c[A0.x - %d]", -offset);
        } else {
            std::snprintf(out, n, "c[%d]", op.offset + row);
        }
        break;
    case kOutput: std::snprintf(out, n, "%s", kOutputNames[op.index]); break;
    default: std::snprintf(out, n, "K"); break;
    }
}

// ARB accepts a swizzle of one or four components, so anything but identity and replication is
// spelled in full: {2,1,0,3} gives ".zyxw" and {1,1,1,1} gives ".y". The buffer needs six bytes.
void SwizzleText(const uint8_t s[4], char* out)
{
    if (s[0] == 0 && s[1] == 1 && s[2] == 2 && s[3] == 3) {
        out[0] = 0;
    } else if (s[0] == s[1] && s[1] == s[2] && s[2] == s[3]) {
        out[0] = '.', out[1] = kComp[s[0]], out[2] = 0;
    } else {
        out[0] = '.';
        for (int i = 0; i < 4; ++i) out[1 + i] = kComp[s[i]];
        out[5] = 0;
    }
}

// A full mask becomes an empty string, and 0x5 becomes ".xz".
void MaskText(uint8_t mask, char* out)
{
    if (mask == 0xF) {
        out[0] = 0;
        return;
    }
    int n = 0;
    out[n++] = '.';
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i)) out[n++] = kComp[i];
    out[n] = 0;
}

// A parameter or attribute key, for the one-of-each-per-instruction rule.
int ReadPortKey(const Operand& op)
{
    // The separate number ranges keep the kinds of register apart; -1 marks files such as
    // temporaries, which have no read limit.
    if (op.file == kInput) return 1000 + op.index;
    if (op.file == kConst) return op.relative ? 2000 : 3000 + op.offset;
    return -1;
}

}  // namespace

size_t TranslateShaderProgram(const Program& p, bool pretransformed, char* out, size_t capacity)
{
    if (!out || capacity == 0) return 0;
    Writer w(out, capacity);
    bool ok = true;
    w.Add("!!ARBvp1.0\n");
    // The ending relies on these components: K.x is 0, K.y 1, K.z 2 and K.w the largest finite
    // float.
    w.Add("PARAM K = {0, 1, 2, 3.40282347e+38};\n");
    w.Add("PARAM c[96] = { program.env[0..95] };\n");
    w.Add("PARAM FIX = program.env[%u];\nPARAM PRJ = program.env[%u];\nPARAM PIX = program.env[%u];\n",
          kEnvClipFix, kEnvProjected, kEnvPixelMap);
    for (uint32_t r = 0; r < kInputCount; ++r)
        if (p.declared & (1u << r)) w.Add("ATTRIB V%u = vertex.attrib[%u];\n", r, r);
    w.Add("TEMP X0, X1, X2");
    for (uint32_t r = 0; r < kTempCount; ++r)
        if (p.tempsUsed & (1u << r)) w.Add(", R%u", r);
    for (uint32_t o = 0; o < kOutputCount; ++o) w.Add(", %s", kOutputNames[o]);
    w.Add(";\n");
    if (p.usesAddress) w.Add("ADDRESS A0;\nARL A0.x, K.x;\n");
    // ARB temporaries start undefined, so each is cleared in case the shader reads a component it
    // has not written.
    for (uint32_t r = 0; r < kTempCount; ++r)
        if (p.tempsUsed & (1u << r)) w.Add("MOV R%u, K.x;\n", r);
    for (uint32_t o = 0; o < kOutputCount; ++o)
        w.Add(o >= kOT0 && o <= kOT7 ? "MOV %s, K.xxxy;\n" : "MOV %s, K.x;\n", kOutputNames[o]);

    // Indexed by opcode. Matrix instructions are expanded and leave the loop body before this
    // table is consulted.
    static const char* const kOpNames[kOpCount] = {"MOV", "ADD", "SUB", "MUL", "MAD", "DP3", "DP4", "MIN", "MAX",
                                                   "SLT", "SGE", "RCP", "RSQ", "FRC", "", "", ""};
    for (uint32_t n = 0; n < p.count; ++n) {
        const Instruction& ins = p.code[n];
        char src[3][48];
        const bool matrix = ins.op == kM4x4 || ins.op == kM4x3 || ins.op == kM3x3;
        // At most one distinct attribute and one distinct parameter an instruction:
        // later ones are copied to scratch registers first.
        int inputKey = -1, paramKey = -1;
        for (uint32_t i = 0; i < ins.sourceCount; ++i) {
            const Operand& s = ins.src[i];
            char name[32];
            RegisterName(s, 0, name, sizeof name, &ok);
            const int key = ReadPortKey(s);
            int& seen = s.file == kInput ? inputKey : paramKey;
            // The matrix operand is exempt because its rows are read one at a time by separate dot
            // products.
            if (key >= 0 && !(matrix && i == 1)) {
                // The whole register is copied, with swizzle and sign applied to the copy. In "mad
                // r0, vertINDEX.zyxw, value256, valuem96" both constants are c8, key 3008, so
                // nothing is copied.
                if (seen >= 0 && seen != key) {
                    w.Add("MOV X%u, %s;\n", i, name);
                    std::snprintf(name, sizeof name, "X%u", i);
                } else {
                    seen = key;
                }
            }
            char swz[8];
            SwizzleText(s.swizzle, swz);
            std::snprintf(src[i], sizeof src[i], "%s%s%s", s.negate ? "-" : "", name, swz);
        }
        char dst[32], mask[8];
        RegisterName(ins.dst, 0, dst, sizeof dst, &ok);
        MaskText(ins.dst.mask, mask);
        if (ins.dst.file == kAddress) {
            // The first component of the source's swizzle is the one taken.
            char name[32];
            RegisterName(ins.src[0], 0, name, sizeof name, &ok);
            w.Add("ARL A0.x, %s%s.%c;\n", ins.src[0].negate ? "-" : "", name, kComp[ins.src[0].swizzle[0]]);
            continue;
        }
        if (matrix) {
            const int rows = ins.op == kM4x4 ? 4 : 3;
            const char* op = ins.op == kM3x3 ? "DP3" : "DP4";
            // Rows collect in X2 so that a destination that is also the source is not overwritten
            // halfway. An m4x4 by c51 reads c51 to c54.
            for (int row = 0; row < rows; ++row) {
                char m[32];
                RegisterName(ins.src[1], row, m, sizeof m, &ok);
                w.Add("%s X2.%c, %s, %s;\n", op, kComp[row], src[0], m);
            }
            // Three-row forms cannot write w: a mask of 0xF becomes 0x7, or ".xyz".
            uint8_t keep = ins.dst.mask & uint8_t(rows == 4 ? 0xF : 0x7);
            if (keep) {
                char km[8];
                MaskText(keep, km);
                w.Add("MOV %s%s, X2;\n", dst, km);
            }
            continue;
        }
        if (ins.op == kRcp || ins.op == kRsq) {
            w.Add("%s %s%s, %s;\n", kOpNames[ins.op], dst, mask, src[0]);
            // The reciprocal of 0 would be infinite; these two lines hold it to the largest finite
            // float of either sign.
            w.Add("MIN %s%s, %s, K.w;\nMAX %s%s, %s, -K.w;\n", dst, mask, dst, dst, mask, dst);
            continue;
        }
        w.Add("%s %s%s", kOpNames[ins.op], dst, mask);
        for (uint32_t i = 0; i < ins.sourceCount; ++i) w.Add(", %s", src[i]);
        w.Add(";\n");
    }

    // Position.
    if (pretransformed) {
        // Register 0 is the fallback, and it gets its ATTRIB line below if the shader did not
        // declare it.
        int reg = 0;
        for (uint32_t r = 0; r < kInputCount; ++r)
            if ((p.declared & (1u << r)) && p.usage[r] == kPositionT) {
                reg = int(r);
                break;
            }
        if (!(p.declared & (1u << reg))) w.Add("ATTRIB V%d = vertex.attrib[%d];\n", reg, reg);
        char input[8], lines[256];
        std::snprintf(input, sizeof input, "V%d", reg);
        if (!ScreenPositionText(input, "X0", lines, sizeof lines)) w.Fail();
        w.Add("%s", lines);
    } else {
        // The offsets are multiplied by w so that they stay constant after the perspective divide.
        // Depth becomes 2z - w, taking 0 to -w and w to w.
        w.Add("MAD result.position.x, OP.w, FIX.x, OP.x;\n");
        w.Add("MUL X0.y, OP.y, FIX.y;\nMAD result.position.y, OP.w, FIX.z, X0.y;\n");
        w.Add("MAD result.position.z, OP.z, K.z, -OP.w;\nMOV result.position.w, OP.w;\n");
    }
    w.Add("MOV result.color, OD0;\n");
    if (p.outputsWritten & (1u << kOD1)) w.Add("MOV result.color.secondary, OD1;\n");
    for (uint32_t t = 0; t < 8; ++t) {
        if (!(p.outputsWritten & (1u << (kOT0 + t)))) continue;
        w.Add("MOV result.texcoord[%u].xyz, OT%u;\n", t, t);
        if (t < 4) {
            // Computes (w - 1) * PRJ + 1: with w = 4 the result is 4 when the stage is projected
            // and 1 when it is not.
            w.Add("SUB X0.w, OT%u.w, K.y;\nMAD result.texcoord[%u].w, X0.w, PRJ.%c, K.y;\n", t, t, kComp[t]);
        } else {
            w.Add("MOV result.texcoord[%u].w, K.y;\n", t);
        }
    }
    w.Add((p.outputsWritten & (1u << kOFog)) ? "MOV result.fogcoord.x, OF.x;\n" : "MOV result.fogcoord.x, K.y;\n");
    if (p.outputsWritten & (1u << kOPts)) w.Add("MOV result.pointsize.x, OS.x;\n");
    w.Add("END\n");
    if (!ok) return 0;
    return w.Finish();
}

void ScreenPixelMap(uint32_t width, uint32_t height, bool topDown, float tieShift, float map[4])
{
    // A zero size counts as 1, which avoids dividing by zero.
    const float w = float(width ? width : 1), h = float(height ? height : 1);
    map[0] = 2.0f / w;
    // Half a pixel is 1/w in clip units: at width 640, pixel 0 lands at -639/640 and pixel 639 at
    // 639/640.
    map[1] = 1.0f / w - 1.0f;
    map[2] = topDown ? 2.0f / h : -2.0f / h;
    map[3] = topDown ? 1.0f / h - 1.0f : 1.0f - (1.0f - 2.0f * tieShift) / h;
}

void ScreenToClip(const float map[4], const float position[3], float clip[4])
{
    // A screen quad at z 100 is clamped to 1 and so lands on the far plane instead of being
    // clipped.
    const float z = position[2] < 0.0f ? 0.0f : position[2] > 1.0f ? 1.0f : position[2];
    clip[0] = position[0] * map[0] + map[1];
    clip[1] = position[1] * map[2] + map[3];
    clip[2] = z * 2.0f - 1.0f;
    clip[3] = 1.0f;
}

size_t ScreenPositionText(const char* input, const char* temp, char* out, size_t capacity)
{
    // Numbered arguments let input and temp repeat; they are a POSIX extension to printf, and
    // every conversion in the string must use them.
    const int n = std::snprintf(out, capacity,
                                "MAD result.position.x, %1$s.x, PIX.x, PIX.y;\n"
                                "MAD result.position.y, %1$s.y, PIX.z, PIX.w;\n"
                                "MAX %2$s.z, %1$s.z, K.x;\nMIN %2$s.z, %2$s.z, K.y;\n"
                                "MAD result.position.z, %2$s.z, K.z, -K.y;\nMOV result.position.w, K.y;\n",
                                input, temp);
    // snprintf returns the length it wanted, so a value of capacity or more means the text was
    // cut.
    return n > 0 && size_t(n) < capacity ? size_t(n) : 0;
}
