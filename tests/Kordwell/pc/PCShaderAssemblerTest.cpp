// The shader texts and the assembler: what the 256 feature texts hold, that every text
// assembles, and that malformed texts fail with their line and column.
#include "Kordwell/pc/PCShaderAssembler.h"
#include "Kordwell/pc/PCShaderTexts.h"

#include <gtest/gtest.h>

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
        {"vs.1.1\nadd r0, r1\n", 2, 11},                      // missing source
        {"vs.1.1\nmov r0, r1, r2\n", 2, 11},                  // extra source
        {"vs.1.1\n#pragma foo\n", 2, 9},                      // unknown pragma
        {"vs.1.1\n#define x\n", 2, 1},                        // unknown directive
        {"vs.1.1\nmov c0, r1\n", 2, 5},                       // constant written
        {"vs.1.1\nmov r0, oD0\n", 2, 9},                      // output read
        {"vs.1.1\nm4x4 r0, r1, c94\n", 2, 14},                // matrix past the last register
        {"vs.1.1\nm4x4 r0, r1, -c4\n", 2, 14},                // negated matrix
        {"vs.1.1\nadd a0.x, r0, r1\n", 2, 1},                 // address written by add
        {"vs.1.1\ndcl_foo v0\n", 2, 5},                       // unknown usage
        {"vs.1.1\ndcl_position v0\ndcl_normal v0\n", 3, 12},  // declared twice
        {"vs.1.1\ndcl_position r0\n", 2, 14},                 // not an input
        {"vs.1.1\nmov r0, value0.x\n", 2, 15},                // macro text plus a component
        {"vs.1.1\nmov r0, \x01\n", 2, 9},                     // a control byte
        {"vs.1.1\nmov -r0, r1\n", 2, 5},                      // negated destination
        {"vs.1.1\nmov r0, r\n", 2, 9},                        // a register letter without its number
        {"vs.1.1\nmov r0, c\n", 2, 9},                        // the same for a constant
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
    EXPECT_TRUE(Assemble("vs.1.1\nmov oPos, r0", &p, &e));
}
