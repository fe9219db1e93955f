// The shader texts and the assembler: what the 256 feature texts hold, that every text
// assembles, and that malformed texts fail with their line and column.
#include "Kordwell/pc/PCShaderAssembler.h"
#include "Kordwell/pc/PCShaderTexts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

using namespace PCShader;

namespace {

std::string Feature(uint32_t n)
{
    std::vector<char> buf(32768);
    const size_t len = ExpandFeatureText(g_FeatureTemplate, n, buf.data(), buf.size());
    EXPECT_GT(len, 0u) << n;
    return std::string(buf.data(), len);
}

std::string WithoutComments(const std::string& text)
{
    std::string out, line;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            const size_t first = line.find_first_not_of(" \t");
            if (first != std::string::npos && line[first] != ';') out += line + "\n";
            line.clear();
        } else {
            line += text[i];
        }
    }
    return out;
}

bool Assemble(const char* text, Program* p, Error* e)
{
    return AssembleShaderText(text, std::strlen(text), g_ShaderMacros, kShaderMacroCount, p, e);
}

}  // namespace

TEST(ShaderTexts, FeatureTextsHoldTheBlocksOfTheirBitsOnly)
{
    // A line only each feature's IF block holds, and one only its ELSE block holds.
    struct Signature {
        const char* ifLine;
        const char* elseLine;
    };
    const Signature sig[8] = {
        {"mad r10.xyz, vertDeformer0, deformer_weights.x, r10", nullptr},
        {"mov a0.x, r0.x", "m4x4 oT1, r10, matrixShadow0"},
        {"dp3 r0.x, r7, light_D0_DIR", "mov r1, r8\n"},
        {"add r0.xyz, light_P0_Pos, -r2", nullptr},
        {"add r0.xyz, light_P2_Pos, -r2", nullptr},
        {"add r0.xyz, r2, -light_S0_POS", nullptr},
        {";mad r3.xyz, SpotLightData1, r4.x, r3", nullptr},
        {"dp3 r0.x, r7, matrixENVr0", "add oT0.xy, vertUV, matrixENVr0"},
    };
    std::vector<uint32_t> indices = {0, 255};
    for (uint32_t b = 0; b < 8; ++b) indices.push_back(1u << b);
    for (uint32_t n : indices) {
        const std::string text = Feature(n);
        for (uint32_t b = 0; b < 8; ++b) {
            const bool on = (n >> b) & 1;
            const std::string marker = std::string(";(IF_") + g_ShaderFeatureTags[b] + ")";
            EXPECT_NE(text.find(marker), std::string::npos) << n << " keeps the marker of " << b;
            EXPECT_EQ(text.find(sig[b].ifLine) != std::string::npos, on) << "text " << n << " bit " << b;
            if (sig[b].elseLine) {
                EXPECT_EQ(text.find(sig[b].elseLine) != std::string::npos, !on) << "text " << n << " else " << b;
            }
        }
    }
}

TEST(ShaderTexts, FeatureSixtyFourIsFeatureZeroApartFromComments)
{
    EXPECT_NE(Feature(64), Feature(0));
    EXPECT_EQ(WithoutComments(Feature(64)), WithoutComments(Feature(0)));
}

TEST(ShaderTexts, MalformedTemplatesAndSmallBuffersExpandToNothing)
{
    char buf[64];
    EXPECT_EQ(ExpandFeatureText(";(IF_XX)\nmov r0, r1\n;(END__)\n", 0, buf, sizeof buf), 0u);  // unknown tag
    EXPECT_EQ(ExpandFeatureText(";(IF_AN)\nmov r0, r1\n", 0, buf, sizeof buf), 0u);            // not closed
    EXPECT_EQ(ExpandFeatureText(";(END__)\n", 0, buf, sizeof buf), 0u);                        // nothing open
    EXPECT_EQ(ExpandFeatureText(g_FeatureTemplate, 0, buf, sizeof buf), 0u);                   // does not fit
    EXPECT_GT(ExpandFeatureText(";(IF_AN)\na\n;(ELSE_)\nb\n;(END__)\n", 2, buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, ";(IF_AN)\na\n;(ELSE_)\n;(END__)\n");
}

TEST(ShaderAssembler, EveryTextAssembles)
{
    Program p;
    Error e;
    for (uint32_t n = 0; n < 256; ++n) {
        const std::string text = Feature(n);
        ASSERT_TRUE(Assemble(text.c_str(), &p, &e)) << n << ": " << e.line << ":" << e.column << " " << e.message;
        EXPECT_TRUE(p.outputsWritten & (1u << kOPos));
    }
    for (uint32_t i = 0; i < kSpecialShaderCount; ++i)
        ASSERT_TRUE(Assemble(g_SpecialShaderTexts[i], &p, &e))
            << "special " << i << ": " << e.line << ":" << e.column << " " << e.message;
    // Table position 3 (slot 0) is the screen-space text.
    ASSERT_TRUE(Assemble(g_SpecialShaderTexts[3], &p, &e));
    EXPECT_EQ(p.screenSpace, 1);
    EXPECT_EQ(p.usage[0], kPositionT);
}

TEST(ShaderAssembler, MacrosCommentsAndOperandForms)
{
    Program p;
    Error e;
    const char* text =
        "vs.1.1 // version\n"
        "dcl_blendindices v5\n"
        "; a comment line\n"
        "mov a0.x, r1.y\n"
        "mad r0.xz, -vertINDEX.zyxw, value256, c[a0.x + 3]  ; macros\n"
        "m4x4 oPos, r0, c[2 + a0.x]\n"
        "rcp oFog, r0.w\n";
    ASSERT_TRUE(Assemble(text, &p, &e)) << e.line << ":" << e.column << " " << e.message;
    ASSERT_EQ(p.count, 4u);
    EXPECT_EQ(p.usage[5], kBlendIndices);
    EXPECT_EQ(p.code[0].dst.file, kAddress);
    const Instruction& mad = p.code[1];
    EXPECT_EQ(mad.op, kMad);
    EXPECT_EQ(mad.dst.mask, 0x5);
    EXPECT_EQ(mad.src[0].file, kInput);
    EXPECT_EQ(mad.src[0].negate, 1);
    EXPECT_EQ(mad.src[0].swizzle[0], 2);
    EXPECT_EQ(mad.src[0].swizzle[2], 0);
    EXPECT_EQ(mad.src[1].file, kConst);
    EXPECT_EQ(mad.src[1].offset, 8);
    EXPECT_EQ(mad.src[1].swizzle[1], 3);
    EXPECT_TRUE(mad.src[2].relative);
    EXPECT_EQ(mad.src[2].offset, 3);
    EXPECT_EQ(p.code[2].src[1].offset, 2);
    EXPECT_EQ(p.code[3].dst.index, kOFog);
    EXPECT_EQ(p.code[3].line, 7);
}

TEST(ShaderAssembler, MalformedTextsFailWithLineAndColumn)
{
    struct Case {
        const char* text;
        int line, column;
    };
    const Case cases[] = {
        {"mov r0, r1\n", 1, 1},                               // no version first
        {"", 1, 1},                                           // empty text
        {"vs.1.10\nmov oPos, r0\n", 1, 1},                   // the version with more after it
        {"vs_2_0\nmov oPos, r0\n", 1, 1},                    // another version of the same length
        {"vs.1.1\nfoo r0, r1\n", 2, 1},                       // unknown instruction
        {"vs.1.1\n  rcp r0, r1\n", 2, 11},                    // scalar source without a component
        {"vs.1.1\nrsq r0, r1.xy\n", 2, 9},                    // scalar source with two
        {"vs.1.1\nmov r0, v0\n", 2, 9},                       // undeclared input
        {"vs.1.1\nmov r12, r0\n", 2, 5},                      // temporary out of range
        {"vs.1.1\nmov r0, c96\n", 2, 9},                      // constant out of range
        {"vs.1.1\nmov r0.yx, r1\n", 2, 9},                    // mask out of order
        {"vs.1.1\nmov r0.q, r1\n", 2, 8},                     // bad component
        {"vs.1.1\nmov r0, c[a0.x + ]\n", 2, 18},              // missing term
        {"vs.1.1\nmov r0, c[a0.x + a0.x]\n", 2, 18},          // a0.x twice
        {"vs.1.1\nmov r0, c[a0.x\n", 2, 15},                  // no ']' after a0.x ending the line
        {"vs.1.1\nmov r0, c[100]\n", 2, 14},                 // a fixed index out of range: at its ']'
        {"vs.1.1\nmov r0, c[a0.x - 97]\n", 2, 20},           // an offset out of range: at its ']'
        {"vs.1.1\nadd r0, r1\n", 2, 11},                      // missing source
        {"vs.1.1\nmov r0, r1, r2\n", 2, 11},                  // extra source
        {"vs.1.1\n#pragma foo\n", 2, 9},                      // unknown pragma
        {"vs.1.1\n#define x\n", 2, 1},                        // unknown directive
        {"vs.1.1\nmov oPos, r0\n#pragma\n", 3, 8},           // a pragma with no name, after a longer line
        {"vs.1.1\nmov c0, r1\n", 2, 5},                       // constant written
        {"vs.1.1\nmov r0, oD0\n", 2, 9},                      // output read
        {"vs.1.1\nm4x4 r0, r1, c94\n", 2, 14},                // matrix past the last register
        {"vs.1.1\nm4x4 r0, r1, -c4\n", 2, 14},                // negated matrix
        {"vs.1.1\nadd a0.x, r0, r1\n", 2, 1},                 // address written by add
        {"vs.1.1\ndcl_foo v0\n", 2, 5},                       // unknown usage
        {"vs.1.1\ndcl_x v0\n", 2, 5},                         // a one-letter usage is still a declaration
        {"vs.1.1\n   dcl_foo v0\n", 2, 8},                    // an indented declaration's usage: its column
        {"vs.1.1\ndcl_position v0\ndcl_normal v0\n", 3, 12},  // declared twice
        {"vs.1.1\ndcl_position r0\n", 2, 14},                 // not an input
        {"vs.1.1\nmov r0, value0.x\n", 2, 15},                // macro text plus a component
        {"vs.1.1\nmov r0, vertINDEX\n", 2, 9},                // a macro for an undeclared input: its column
        {"vs.1.1\nmov r0, \x01\n", 2, 9},                     // a control byte
        {"vs.1.1\nmov -r0, r1\n", 2, 5},                      // negated destination
        {"vs.1.1\nmov r0, r\n", 2, 9},                        // a register letter without its number
        {"vs.1.1\nmov r0, c\n", 2, 9},                        // the same for a constant
        {"vs.1.1\nmov r0, r1000\n", 2, 9},                    // a register number of four digits
        {"vs.1.1\nmov r0, r1 / r2\n", 2, 12},                 // one '/' starts no comment
        {"vs.1.1\nmov oD2, r0\n", 2, 5},                      // past the two colour outputs
        {"vs.1.1\nmov xt5, r0\n", 2, 5},                      // a texture output's letters without its 'o'
        {"vs.1.1\nfoobar r0, r1\n", 2, 1},                    // a long unknown name is no declaration
    };
    for (const Case& c : cases) {
        Program p;
        Error e;
        EXPECT_FALSE(Assemble(c.text, &p, &e)) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text << " " << e.message;
        EXPECT_EQ(e.column, c.column) << c.text << " " << e.message;
        EXPECT_NE(e.message[0], 0) << c.text;
    }
    // A text longer than a line buffer, and one with no end of line, fail or pass cleanly.
    std::string longLine = "vs.1.1\nmov r0, r1" + std::string(5000, ' ') + "\n";
    Program p;
    Error e;
    EXPECT_FALSE(Assemble(longLine.c_str(), &p, &e));
    EXPECT_EQ(e.line, 2);
    EXPECT_EQ(e.column, 1025);  // the first character past the 1024 a line holds
    // A name that runs past the end of the line buffer is blamed as a whole, at its start.
    const std::string longName = "vs.1.1\nmov r0, " + std::string(1100, 'x') + "\n";
    EXPECT_FALSE(Assemble(longName.c_str(), &p, &e));
    EXPECT_EQ(e.line, 2);
    EXPECT_EQ(e.column, 9);
    EXPECT_TRUE(Assemble("vs.1.1\nmov oPos, r0", &p, &e));
}

// Every instruction name, in lower and upper case, becomes its operation with its
// number of sources read in order.
TEST(ShaderAssembler, InstructionNamesBecomeTheirOperations)
{
    struct Case {
        const char* name;
        uint8_t op;
        uint32_t sources;
        const char* operands;
    };
    const Case cases[] = {
        {"mov", kMov, 1, "r0, r1"},           {"add", kAdd, 2, "r0, r1, r2"},
        {"sub", kSub, 2, "r0, r1, r2"},       {"mul", kMul, 2, "r0, r1, r2"},
        {"mad", kMad, 3, "r0, r1, r2, r3"},   {"dp3", kDp3, 2, "r0, r1, r2"},
        {"dp4", kDp4, 2, "r0, r1, r2"},       {"min", kMin, 2, "r0, r1, r2"},
        {"max", kMax, 2, "r0, r1, r2"},       {"slt", kSlt, 2, "r0, r1, r2"},
        {"sge", kSge, 2, "r0, r1, r2"},       {"rcp", kRcp, 1, "r0, r1.w"},
        {"rsq", kRsq, 1, "r0, r1.y"},         {"frc", kFrc, 1, "r0, r1"},
        {"m4x4", kM4x4, 2, "r0, r1, r2"},     {"m4x3", kM4x3, 2, "r0, r1, r2"},
        {"m3x3", kM3x3, 2, "r0, r1, r2"},
    };
    for (const Case& c : cases) {
        for (bool upper : {false, true}) {
            std::string name = c.name;
            if (upper)
                for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            const std::string text = "vs.1.1\n" + name + " " + c.operands + "\n";
            Program p;
            Error e;
            ASSERT_TRUE(Assemble(text.c_str(), &p, &e)) << text << e.message;
            ASSERT_EQ(p.count, 1u) << text;
            const Instruction& ins = p.code[0];
            EXPECT_EQ(ins.op, c.op) << text;
            EXPECT_EQ(ins.sourceCount, c.sources) << text;
            EXPECT_EQ(ins.line, 2) << text;
            EXPECT_EQ(ins.dst.file, kTemp) << text;
            EXPECT_EQ(ins.dst.index, 0) << text;
            EXPECT_EQ(ins.dst.mask, 0xF) << text;
            for (uint32_t i = 0; i < c.sources; ++i) {
                EXPECT_EQ(ins.src[i].file, kTemp) << text << " source " << i;
                EXPECT_EQ(ins.src[i].index, i + 1) << text << " source " << i;
                EXPECT_EQ(ins.src[i].negate, 0) << text << " source " << i;
            }
            // The scalar operations read the one component named.
            if (c.op == kRcp) {
                EXPECT_EQ(ins.src[0].swizzle[0], 3);
            }
            if (c.op == kRsq) {
                EXPECT_EQ(ins.src[0].swizzle[0], 1);
            }
            // Each register the instruction names is a temporary it uses: r0 to r<sources>.
            EXPECT_EQ(p.tempsUsed, (1u << (c.sources + 1)) - 1) << text;
            EXPECT_EQ(p.outputsWritten, 0) << text;
            EXPECT_EQ(p.usesAddress, 0) << text;
            EXPECT_EQ(p.screenSpace, 0) << text;
        }
    }
}

// dcl_<usage>[index] v<n>: the usage with Direct3D 9's numbers, its index (0 when none is
// written, at most 15) and the input's bit.
TEST(ShaderAssembler, DeclarationsRecordUsageAndIndex)
{
    struct Case {
        const char* usage;
        uint8_t number;
    };
    const Case cases[] = {
        {"position", 0}, {"blendweight", 1}, {"blendindices", 2}, {"normal", 3}, {"psize", 4},
        {"texcoord", 5}, {"tangent", 6},     {"binormal", 7},     {"tessfactor", 8}, {"positiont", 9},
        {"color", 10},   {"fog", 11},        {"depth", 12},       {"sample", 13},
    };
    std::string text = "vs.1.1\n";
    const uint32_t count = sizeof cases / sizeof cases[0];
    for (uint32_t i = 0; i < count; ++i) {
        text += std::string("dcl_") + cases[i].usage;
        if (i % 3 == 1) text += std::to_string(i);
        if (i == 2) text += "15";
        text += " v" + std::to_string(i + 2) + "\n";
    }
    text += "dcl_NORMAL v0\n";
    Program p;
    Error e;
    ASSERT_TRUE(Assemble(text.c_str(), &p, &e)) << e.line << ":" << e.column << " " << e.message;
    EXPECT_EQ(p.count, 0u);
    EXPECT_EQ(p.declared, 0xFFFDu);
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].usage);
        EXPECT_EQ(p.usage[i + 2], cases[i].number);
        EXPECT_EQ(p.usageIndex[i + 2], i == 2 ? 15u : i % 3 == 1 ? i : 0u);
    }
    EXPECT_EQ(p.usage[0], 3);
    EXPECT_EQ(p.usageIndex[0], 0);
    // A declared input reads; one not declared does not.
    EXPECT_TRUE(Assemble("vs.1.1\ndcl_color v15\nmov r0, v15\n", &p, &e)) << e.message;
    EXPECT_EQ(p.code[0].src[0].file, kInput);
    EXPECT_EQ(p.code[0].src[0].index, 15);
    EXPECT_FALSE(Assemble("vs.1.1\ndcl_color v15\nmov r0, v14\n", &p, &e));
    EXPECT_FALSE(Assemble("vs.1.1\ndcl_texcoord16 v1\n", &p, &e));
    EXPECT_FALSE(Assemble("vs.1.1\ndcl_texcoordx v1\n", &p, &e));
    EXPECT_FALSE(Assemble("vs.1.1\ndcl_ v1\n", &p, &e));
    // Declarations may be indented like instructions, with spaces or a tab.
    for (const char* indented : {"vs.1.1\n  dcl_normal v1\n", "vs.1.1\n\tdcl_normal v1\n", "vs.1.1\n \t dcl_normal v1\n"}) {
        ASSERT_TRUE(Assemble(indented, &p, &e)) << indented << e.line << ":" << e.column << " " << e.message;
        EXPECT_EQ(p.declared, 1u << 1) << indented;
        EXPECT_EQ(p.usage[1], 3) << indented;
    }
}

// The outputs each name writes, the write masks and swizzles, the address register and
// the constant forms; and the register ranges: r0-r11, v0-v15, c0-c95.
TEST(ShaderAssembler, RegistersMasksAndSwizzles)
{
    Program p;
    Error e;
    const char* outputs =
        "vs_1_1\n"
        "#pragma screenspace\n"
        "mov oPos, r11\n"
        "mov oD0.xw, r0\n"
        "mov oD1, r0\n"
        "mov oT0.xy, r0\n"
        "mov oT7, r0\n"
        "mov oFog, r0.z\n"
        "mov oPts.y, r0\n"
        "mov OT3, c95\n";
    ASSERT_TRUE(Assemble(outputs, &p, &e)) << e.line << ":" << e.column << " " << e.message;
    ASSERT_EQ(p.count, 8u);
    EXPECT_EQ(p.screenSpace, 1);
    const uint8_t index[8] = {0, 1, 2, 3, 10, 11, 12, 6};
    const uint8_t mask[8] = {0xF, 0x9, 0xF, 0x3, 0xF, 0x1, 0x2, 0xF};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(p.code[i].dst.file, kOutput) << i;
        EXPECT_EQ(p.code[i].dst.index, index[i]) << i;
        EXPECT_EQ(p.code[i].dst.mask, mask[i]) << i;
        EXPECT_EQ(p.code[i].line, i + 3) << i;
    }
    EXPECT_EQ(p.outputsWritten, 0x1C4Fu);
    EXPECT_EQ(p.tempsUsed, 0x801u);
    EXPECT_EQ(p.code[7].src[0].file, kConst);
    EXPECT_EQ(p.code[7].src[0].offset, 95);
    EXPECT_EQ(p.code[5].src[0].swizzle[0], 2);
    EXPECT_EQ(p.usesAddress, 0);

    // Sources: a swizzle of fewer than four letters repeats its last; rgba name xyzw.
    struct Swizzle {
        const char* source;
        uint8_t expect[4];
    };
    const Swizzle swizzles[] = {
        {"r1", {0, 1, 2, 3}},    {"r1.x", {0, 0, 0, 0}},   {"r1.wz", {3, 2, 2, 2}},
        {"r1.yzx", {1, 2, 0, 0}}, {"r1.wzyx", {3, 2, 1, 0}}, {"r1.abgr", {3, 2, 1, 0}},
        {"R1.RGBA", {0, 1, 2, 3}}, {"-r1.zw", {2, 3, 3, 3}},
    };
    for (const Swizzle& s : swizzles) {
        const std::string text = std::string("vs.1.1\nmov r0, ") + s.source + "\n";
        ASSERT_TRUE(Assemble(text.c_str(), &p, &e)) << text << e.message;
        const Operand& src = p.code[0].src[0];
        EXPECT_EQ(src.file, kTemp) << s.source;
        EXPECT_EQ(src.index, 1) << s.source;
        EXPECT_EQ(src.negate, s.source[0] == '-') << s.source;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(src.swizzle[i], s.expect[i]) << s.source << " " << i;
    }
    // Destination masks in order, by either set of letters.
    struct Mask {
        const char* dst;
        uint8_t expect;
    };
    const Mask masks[] = {{"r0.x", 1}, {"r0.y", 2}, {"r0.z", 4}, {"r0.w", 8}, {"r0.xzw", 0xD}, {"r0.ga", 0xA},
                          {"r0.xyzw", 0xF}};
    for (const Mask& m : masks) {
        const std::string text = std::string("vs.1.1\nmov ") + m.dst + ", r1\n";
        ASSERT_TRUE(Assemble(text.c_str(), &p, &e)) << text << e.message;
        EXPECT_EQ(p.code[0].dst.mask, m.expect) << m.dst;
    }

    // Constants: c[n + m] is a plain constant; c[a0.x +- n] is relative, offsets from
    // -96 to 95; the address register is written by mov a0.x only.
    struct Constant {
        const char* source;
        bool ok;
        uint8_t relative;
        int offset;
    };
    const Constant constants[] = {
        {"c[5 + 3]", true, 0, 8},       {"c[95]", true, 0, 95},          {"c[96]", false, 0, 0},
        {"c[2 - 3]", false, 0, 0},      {"c[a0.x]", true, 1, 0},         {"c[a0.x - 2]", true, 1, -2},
        {"c[4 + a0.x + 1]", true, 1, 5}, {"c[a0.x + 95]", true, 1, 95},   {"c[a0.x + 96]", false, 0, 0},
        {"c[a0.x - 96]", true, 1, -96}, {"c[a0.x - 97]", false, 0, 0},   {"c[3 - a0.x]", false, 0, 0},
        {"c[a0.x + 1", false, 0, 0},    {"c[A0.X + 7]", true, 1, 7},     {"c0", true, 0, 0},
        {"r12", false, 0, 0},           {"r11", true, 0, 0},             {"c[a0.y]", false, 0, 0},
    };
    for (const Constant& c : constants) {
        const std::string text = std::string("vs.1.1\nmov a0.x, r0.x\nmov r0, ") + c.source + "\n";
        const bool ok = Assemble(text.c_str(), &p, &e);
        EXPECT_EQ(ok, c.ok) << c.source << " " << e.message;
        if (!ok || !c.ok) continue;
        EXPECT_EQ(p.code[0].dst.file, kAddress);
        EXPECT_EQ(p.code[0].dst.mask, 1);
        EXPECT_EQ(p.usesAddress, 1) << c.source;
        const Operand& src = p.code[1].src[0];
        EXPECT_EQ(src.relative, c.relative) << c.source;
        if (src.file == kConst) {
            EXPECT_EQ(src.offset, c.offset) << c.source;
        }
    }
    // Relative reads alone mark the address register used; plain constants do not.
    ASSERT_TRUE(Assemble("vs.1.1\nadd r0, c[a0.x + 4], c7\n", &p, &e)) << e.message;
    EXPECT_EQ(p.usesAddress, 1);
    EXPECT_EQ(p.code[0].src[1].relative, 0);
    EXPECT_EQ(p.code[0].src[1].offset, 7);
    ASSERT_TRUE(Assemble("vs.1.1\nadd r0, c[4], c7\n", &p, &e)) << e.message;
    EXPECT_EQ(p.usesAddress, 0);
    for (const char* bad : {"mov a0, r0.x\n", "mov a0.y, r0.x\n", "mov a0.xy, r0\n", "mul a0.x, r0, r1\n"}) {
        const std::string text = std::string("vs.1.1\n") + bad;
        EXPECT_FALSE(Assemble(text.c_str(), &p, &e)) << bad;
    }
}

// The matrix operations read consecutive registers from their second source: four for
// m4x4, three for m4x3 and m3x3, and the last of them must exist.
TEST(ShaderAssembler, MatrixSourcesStayInsideTheirFile)
{
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"m4x4 r0, r1, c92", true},  {"m4x4 r0, r1, c93", false},  {"m4x3 r0, r1, c93", true},
        {"m4x3 r0, r1, c94", false}, {"m3x3 r0, r1, c93", true},   {"m3x3 r0, r1, c94", false},
        {"m4x4 r0, r1, r8", true},   {"m4x4 r0, r1, r9", false},   {"m3x3 r0, r1, r9", true},
        {"m3x3 r0, r1, r10", false}, {"m4x4 r0, c95, c0", true},   {"m4x4 r0, r1, c[a0.x + 94]", true},
        {"m4x4 r0, r1, c4.x", false}, {"m4x4 r0, v0, c4", true},    {"m4x4 r0, r1, v0", false},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("vs.1.1\ndcl_position v0\n") + c.text + "\n";
        Program p;
        Error e;
        EXPECT_EQ(Assemble(text.c_str(), &p, &e), c.ok) << c.text << " " << e.message;
    }
}

// Lines end at '\n', at a NUL or at the given length; carriage returns and tabs are spaces.
TEST(ShaderAssembler, LinesEndingsAndTheLengthGiven)
{
    Program p;
    Error e;
    const char crlf[] = "vs.1.1\r\n\tmov r0,\tr1\r\nmov r2, r0\r\n";
    ASSERT_TRUE(Assemble(crlf, &p, &e)) << e.line << ":" << e.column << " " << e.message;
    EXPECT_EQ(p.count, 2u);
    EXPECT_EQ(p.code[1].line, 3);
    // Text after a NUL, or past the length given, is not read.
    const char withNul[] = "vs.1.1\nmov r0, r1\n\0garbage here\n";
    ASSERT_TRUE(AssembleShaderText(withNul, sizeof withNul - 1, g_ShaderMacros, kShaderMacroCount, &p, &e));
    EXPECT_EQ(p.count, 1u);
    const char cut[] = "vs.1.1\nmov r0, r1\nmov r2, r1\ngarbage";
    ASSERT_TRUE(AssembleShaderText(cut, std::strlen(cut) - 7, g_ShaderMacros, kShaderMacroCount, &p, &e));
    EXPECT_EQ(p.count, 2u);
    // The version's other spelling, followed by a comment; either spelling indented.
    EXPECT_TRUE(Assemble("vs_1_1 // version\nmov oPos, r0\n", &p, &e)) << e.line << ":" << e.column << " " << e.message;
    for (const char* indented : {"  vs.1.1\nmov oPos, r0\n", "\tvs_1_1\nmov oPos, r0\n", "   vs.1.1  \nmov oPos, r0\n"})
        EXPECT_TRUE(Assemble(indented, &p, &e)) << indented << e.line << ":" << e.column << " " << e.message;
    // A second assembly starts from an empty program.
    ASSERT_TRUE(Assemble("vs.1.1\nmov oPos, r3\n", &p, &e));
    EXPECT_EQ(p.count, 1u);
    EXPECT_EQ(p.tempsUsed, 0x8u);
    EXPECT_EQ(p.outputsWritten, 0x1u);
    // A failure leaves the error filled; a success clears it.
    EXPECT_FALSE(Assemble("vs.1.1\nfoo\n", &p, &e));
    EXPECT_EQ(e.line, 2);
    EXPECT_TRUE(Assemble("vs.1.1\n", &p, &e));
    EXPECT_EQ(e.line, 0);
    EXPECT_EQ(e.message[0], 0);
    // Without a program nothing is assembled.
    EXPECT_FALSE(AssembleShaderText("vs.1.1\n", 7, nullptr, 0, nullptr, &e));
    EXPECT_FALSE(AssembleShaderText(nullptr, 0, nullptr, 0, &p, &e));
    // Without macros the macro names are unknown registers; with them, plain text.
    EXPECT_FALSE(AssembleShaderText("vs.1.1\nmov r0, value1\n", 22, nullptr, 0, &p, &e));
    const PCShaderMacro macros[] = {{"two", "c8.z"}, {"tw", "c9"}};
    ASSERT_TRUE(AssembleShaderText("vs.1.1\nmov r0, two\n", 19, macros, 2, &p, &e)) << e.message;
    EXPECT_EQ(p.code[0].src[0].offset, 8);
    EXPECT_EQ(p.code[0].src[0].swizzle[0], 2);
}
