/*
 * Holds vs.1.1 assembly as string data, plus the small preprocessor that cuts one variant out of a
 * large template. ExpandFeatureText walks the template line by line, LineMarker classifies each
 * line, and a stack of open blocks decides which lines reach the caller's buffer. The special
 * texts are instead joined at compile time from KW_ string macros, which hand values to one
 * another in fixed registers: r10 to r2 to r9, with r7 for a skinned normal. Both kinds of text
 * name their registers through g_ShaderMacros, so a register moved there moves in all of them.
 */
#include "Kordwell/pc/PCShaderTexts.h"

#include <cstring>

// Several names share a register, so one text can use only one meaning of it: v4 is vertWEIGHT1 or
// vertUV1, c4 is light_D0_DIR or ScrollUV, c26 is light_P3_Pos or camera_mat, and c51 is BoneStart
// or matrixShadow0. This is why the template reads matrixShadow0 only in the ELSE branch of AN,
// where no bones are used. Names that map to a single component, such as value1 to c8.y, pack four
// scalars into one constant.
const PCShaderMacro g_ShaderMacros[kShaderMacroCount] = {
    {"vertXYZ", "v0"}, {"vertNORM", "v1"}, {"vertARGB", "v2"}, {"vertUV", "v3"}, {"vertWEIGHT1", "v4"},
    {"vertINDEX", "v5"}, {"vertDeformer0", "v6"}, {"vertDeformer1", "v7"}, {"vertDeformer2", "v8"},
    {"vertDeformer3", "v9"}, {"vertDeformer4", "v10"}, {"vertDeformer5", "v11"}, {"vertDeformer6", "v12"},
    {"vertDeformer7", "v13"}, {"vertARGB2", "v14"}, {"vertUV1", "v4"}, {"vertUV2", "v5"}, {"matrixMCPr0", "c0"},
    {"matrixMCPr1", "c1"}, {"matrixMCPr2", "c2"}, {"matrixMCPr3", "c3"}, {"light_D0_DIR", "c4"},
    {"ScrollUV", "c4"}, {"light_D1_DIR", "c5"}, {"light_D0_RGBA", "c6"}, {"light_D1_RGBA", "c7"},
    {"value0", "c8.x"}, {"value1", "c8.y"}, {"valuem96", "c8.z"}, {"value256", "c8.w"}, {"matrixENVr0", "c9"},
    {"matrixENVr1", "c10"}, {"matrixENVr2", "c11"}, {"globalDiffuse", "c12"}, {"globalAmbient", "c13"},
    {"FogOORange", "c14.x"}, {"FogStartOOR", "c14.y"}, {"ARGBInterp", "c14.z"}, {"light_P0_Pos", "c15"},
    {"light_P0_RGBA", "c16"}, {"light_P0_Range", "c17"}, {"one_over_range_sqred", "c18"}, {"light_P1_Pos", "c19"},
    {"light_P1_RGBA", "c20"}, {"light_P1_Range", "c21"}, {"light_P2_Pos", "c22"}, {"light_P2_RGBA", "c23"},
    {"light_P2_Range", "c24"}, {"valuehalf", "c25.x"}, {"valueNormalScale", "c25.y"}, {"value2", "c25.z"},
    {"valueWFixup", "c25.w"}, {"light_P3_Pos", "c26"}, {"camera_mat", "c26"}, {"light_P3_RGBA", "c27"},
    {"light_P3_Range", "c28"}, {"camera_pos", "c29"}, {"light_D2_DIR", "c30"}, {"light_D2_RGBA", "c31"},
    {"deformer_weights", "c32"}, {"SSFadeEndw", "c33.z"}, {"SSOneOverFadeRange", "c33.w"},
    {"deformer_weights1", "c36"}, {"SpotLightData", "c40"}, {"SpotLightTheta", "c41.x"}, {"SpotLightPhi", "c41.y"},
    {"SpotLightDistSQr", "c41"}, {"SpotLightThetamPhi", "c42"}, {"light_S0_POS", "c43"},
    {"light_SHADOW_Pos", "c43"}, {"light_S0_DIR", "c44"}, {"light_S0_RGB", "c45"}, {"light_S1_POS", "c46"},
    {"light_S1_DIR", "c47"}, {"light_S1_RGB", "c48"}, {"SpotLightData1", "c49"}, {"VertexScale", "c50"},
    {"BoneStart", "c51"}, {"matrixShadow0", "c51"}, {"matrixShadow1", "c52"}, {"matrixShadow2", "c53"},
    {"matrixShadow3", "c54"},
};

// The position in this array is the bit number in the feature mask, so the order must match
// PCShaderFeature: "DE" at 0 is mask 1 and "EN" at 7 is mask 128. Each tag must have exactly two
// characters, because LineMarker compares just those two.
const char* const g_ShaderFeatureTags[8] = {"DE", "AN", "DR", "PS", "P2", "PD", "D2", "EN"};

// Registers the template keeps: r10 model position before skinning, r2 after it, r7
// the normal, r8 the vertex colour, r9 the clip position, r1 the directional lighting,
// r3 the sum of the positional lights; r0, r4 and r5 are scratch.
const char g_FeatureTemplate[] = R"(vs.1.1
; Feature shader template.
dcl_position vertXYZ
dcl_normal vertNORM
dcl_color vertARGB
dcl_texcoord vertUV
dcl_color1 vertARGB2
;(IF_AN)
dcl_blendweight vertWEIGHT1
dcl_blendindices vertINDEX
;(END__)
;(IF_DE)
dcl_position1 vertDeformer0
dcl_position2 vertDeformer1
dcl_position3 vertDeformer2
dcl_position4 vertDeformer3
dcl_position5 vertDeformer4
dcl_position6 vertDeformer5
dcl_position7 vertDeformer6
dcl_position8 vertDeformer7
;(END__)
; Scaled position with w = 1, and the blend between the two vertex-colour sets.
mul r10.xyz, vertXYZ, VertexScale
mov r10.w, value1
mov r8, vertARGB
add r0, vertARGB2, -r8
mad r8, r0, ARGBInterp, r8
;(IF_DE)
; Deformer positions by their weights.
mad r10.xyz, vertDeformer0, deformer_weights.x, r10
mad r10.xyz, vertDeformer1, deformer_weights.y, r10
mad r10.xyz, vertDeformer2, deformer_weights.z, r10
mad r10.xyz, vertDeformer3, deformer_weights.w, r10
mad r10.xyz, vertDeformer4, deformer_weights1.x, r10
mad r10.xyz, vertDeformer5, deformer_weights1.y, r10
mad r10.xyz, vertDeformer6, deformer_weights1.z, r10
mad r10.xyz, vertDeformer7, deformer_weights1.w, r10
;(END__)
;(IF_AN)
; Four bones: each index byte, in memory order, holds a register offset from BoneStart.
mad r0, vertINDEX.zyxw, value256, valuem96
mov a0.x, r0.x
dp4 r2.x, r10, c[a0.x + 0]
dp4 r2.y, r10, c[a0.x + 1]
dp4 r2.z, r10, c[a0.x + 2]
dp3 r7.x, vertNORM, c[a0.x + 0]
dp3 r7.y, vertNORM, c[a0.x + 1]
dp3 r7.z, vertNORM, c[a0.x + 2]
mul r2.xyz, r2, vertWEIGHT1.x
mov a0.x, r0.y
dp4 r4.x, r10, c[a0.x + 0]
dp4 r4.y, r10, c[a0.x + 1]
dp4 r4.z, r10, c[a0.x + 2]
mad r2.xyz, r4, vertWEIGHT1.y, r2
mov a0.x, r0.z
dp4 r4.x, r10, c[a0.x + 0]
dp4 r4.y, r10, c[a0.x + 1]
dp4 r4.z, r10, c[a0.x + 2]
mad r2.xyz, r4, vertWEIGHT1.z, r2
mov a0.x, r0.w
dp4 r4.x, r10, c[a0.x + 0]
dp4 r4.y, r10, c[a0.x + 1]
dp4 r4.z, r10, c[a0.x + 2]
mad r2.xyz, r4, vertWEIGHT1.w, r2
mov r2.w, value1
mov r7.w, value1
;(ELSE_)
mov r2, r10
mov r7, vertNORM
; Projected-shadow coordinates.
m4x4 oT1, r10, matrixShadow0
;(END__)
mov r3, value0
; Clip position: x.c0 + y.c1 + z.c2 + w.c3.
mul r9, r2.x, matrixMCPr0
mad r9, r2.y, matrixMCPr1, r9
mad r9, r2.z, matrixMCPr2, r9
mad r9, r2.w, matrixMCPr3, r9
mov oPos, r9
;(IF_DR)
; Three directional lights and the global ambient, times the vertex colour.
dp3 r0.x, r7, light_D0_DIR
dp3 r0.y, r7, light_D1_DIR
dp3 r0.z, r7, light_D2_DIR
max r0.xyz, r0, value0
mul r1, r0.x, light_D0_RGBA
mad r1, r0.y, light_D1_RGBA, r1
mad r1, r0.z, light_D2_RGBA, r1
add r1, r1, globalAmbient
mul r1.xyz, r1, r8
mov r1.w, r8.w
;(ELSE_)
mov r1, r8
;(END__)
;(IF_PS)
; Point lights 0 and 1: (1/|L| - 1/range) times N.L, L unnormalised.
add r0.xyz, light_P0_Pos, -r2
dp3 r4.x, r0, r0
rsq r4.x, r4.x
add r4.x, r4.x, -one_over_range_sqred.x
max r4.x, r4.x, value0
dp3 r4.y, r7, r0
max r4.y, r4.y, value0
mul r4.x, r4.x, r4.y
mad r3.xyz, light_P0_RGBA, r4.x, r3
add r0.xyz, light_P1_Pos, -r2
dp3 r4.x, r0, r0
rsq r4.x, r4.x
add r4.x, r4.x, -one_over_range_sqred.y
max r4.x, r4.x, value0
dp3 r4.y, r7, r0
max r4.y, r4.y, value0
mul r4.x, r4.x, r4.y
mad r3.xyz, light_P1_RGBA, r4.x, r3
;(END__)
;(IF_P2)
; Point lights 2 and 3.
add r0.xyz, light_P2_Pos, -r2
dp3 r4.x, r0, r0
rsq r4.x, r4.x
add r4.x, r4.x, -one_over_range_sqred.z
max r4.x, r4.x, value0
dp3 r4.y, r7, r0
max r4.y, r4.y, value0
mul r4.x, r4.x, r4.y
mad r3.xyz, light_P2_RGBA, r4.x, r3
add r0.xyz, light_P3_Pos, -r2
dp3 r4.x, r0, r0
rsq r4.x, r4.x
add r4.x, r4.x, -one_over_range_sqred.w
max r4.x, r4.x, value0
dp3 r4.y, r7, r0
max r4.y, r4.y, value0
mul r4.x, r4.x, r4.y
mad r3.xyz, light_P3_RGBA, r4.x, r3
;(END__)
;(IF_PD)
; Spot lights 0 and 1: full inside the inner cone, a ramp to the outer cone.
add r0.xyz, r2, -light_S0_POS
dp3 r4.x, r0, r0
rsq r4.x, r4.x
dp3 r4.y, light_S0_DIR, r0
mul r4.y, r4.y, SpotLightDistSQr.x
mul r4.y, r4.y, r4.x
sge r5.x, r4.y, SpotLightData.x
sge r5.y, r4.y, SpotLightData.y
add r4.z, r4.y, -SpotLightData.y
mad r4.z, r4.z, SpotLightThetamPhi.x, r5.x
min r4.z, r4.z, value1
dp3 r4.w, r7, -light_S0_DIR
max r4.w, r4.w, value0
mul r4.z, r4.z, r4.w
mul r4.z, r4.z, r5.y
mad r3.xyz, light_S0_RGB, r4.z, r3
add r0.xyz, r2, -light_S1_POS
dp3 r4.x, r0, r0
rsq r4.x, r4.x
dp3 r4.y, light_S1_DIR, r0
mul r4.y, r4.y, SpotLightDistSQr.y
mul r4.y, r4.y, r4.x
sge r5.x, r4.y, SpotLightData.z
sge r5.y, r4.y, SpotLightData.w
add r4.z, r4.y, -SpotLightData.w
mad r4.z, r4.z, SpotLightThetamPhi.y, r5.x
min r4.z, r4.z, value1
dp3 r4.w, r7, -light_S1_DIR
max r4.w, r4.w, value0
mul r4.z, r4.z, r4.w
mul r4.z, r4.z, r5.y
mad r3.xyz, light_S1_RGB, r4.z, r3
;(END__)
;(IF_D2)
; Spot lights 2 and 3 (no registers are uploaded for them).
;add r0.xyz, r2, -SpotLightData1
;dp3 r4.x, r0, r0
;rsq r4.x, r4.x
;mad r3.xyz, SpotLightData1, r4.x, r3
;(END__)
; Colour, with the alpha faded by distance.
mad r0, r1, globalDiffuse, r3
add r4.x, r9.w, -SSFadeEndw
mul r4.x, r4.x, SSOneOverFadeRange
max r4.x, r4.x, value0
min r4.x, r4.x, value1
mul r0.w, r0.w, r4.x
mov oD0, r0
; Fog factor, linear in 1/w; none behind the near plane.
max r4.x, r9.w, value0
rcp r4.x, r4.x
mad r4.x, FogOORange, r4.x, FogStartOOR
max r4.x, r4.x, value0
min r4.x, r4.x, value1
mov oFog, r4.x
;(IF_EN)
; Texture coordinates from the normal.
dp3 r0.x, r7, matrixENVr0
dp3 r0.y, r7, matrixENVr1
add oT0.xy, r0, vertUV
;(ELSE_)
; Texture coordinates with the scroll offset.
add oT0.xy, vertUV, matrixENVr0
;(END__)
)";

namespace {

// kNoMarker covers shader code and ordinary comments alike; such a line is copied or dropped
// purely by the state of the block around it.
enum Marker { kNoMarker, kIf, kElse, kEnd };

// The marker a line holds (leading blanks allowed), with the feature bit of an IF.
Marker LineMarker(const char* s, size_t n, int* bit)
{
    // The scan is bounded by n, not by a terminator, because s points into the middle of the
    // template and the line ends at a newline.
    size_t i = 0;
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    s += i;
    n -= i;
    // Each marker is eight characters long, and the length test keeps the comparison inside the
    // line. Only the start is compared, so text after the closing bracket is ignored.
    if (n >= 8 && std::strncmp(s, ";(ELSE_)", 8) == 0) return kElse;
    if (n >= 8 && std::strncmp(s, ";(END__)", 8) == 0) return kEnd;
    // In ";(IF_AN)" the prefix fills positions 0 to 4, the tag 5 and 6, and the bracket 7.
    if (n >= 8 && std::strncmp(s, ";(IF_", 5) == 0 && s[7] == ')') {
        *bit = -1;
        // Both letters have to match, since DE, DR and D2 share the first one, as do PS, P2 and
        // PD. With no match the bit stays -1.
        for (int b = 0; b < 8; ++b)
            if (s[5] == g_ShaderFeatureTags[b][0] && s[6] == g_ShaderFeatureTags[b][1]) *bit = b;
        // An unknown tag still counts as an IF, so the caller can reject the template instead of
        // copying the line as a harmless comment.
        return kIf;
    }
    return kNoMarker;
}

}  // namespace

// Works in one pass without allocating. With features 6, for example, the AN and DR blocks keep
// their IF contents, while the EN block keeps its ELSE contents. After a failure the buffer may
// hold a partial text without a terminator, so the caller must test the result before using it.
size_t ExpandFeatureText(const char* text, uint32_t features, char* out, size_t capacity)
{
    // Per open block: whether its current branch is kept, and whether it is in ELSE.
    struct Block {
        // kept already includes the state of all enclosing blocks, so testing the innermost entry
        // is enough to decide a line. present remembers the bare feature bit, which ELSE has to
        // invert without mixing in the parent's state.
        bool kept, inElse, present;
    };
    Block stack[8];
    int depth = 0;
    size_t length = 0;
    const char* p = text;
    while (*p) {
        const char* e = p;
        while (*e && *e != '\n') ++e;
        const size_t n = size_t(e - p);
        // Taken before the marker changes the stack: for an IF line this is the state of the block
        // that will enclose the new one.
        bool outerKept = depth == 0 || stack[depth - 1].kept;
        int bit = -1;
        const Marker m = LineMarker(p, n, &bit);
        bool emit = outerKept;
        if (m == kIf) {
            // The depth test guards the eight-entry stack; a ninth nested block fails the
            // expansion.
            if (bit < 0 || depth == 8) return 0;
            // Bit 2 is DR, so features 5 (binary 101) gives present = 1 for DR and 0 for AN, which
            // is bit 1.
            const bool present = (features >> bit) & 1;
            stack[depth++] = {outerKept && present, false, present};
        } else if (m == kElse) {
            // An ELSE needs an open block and may appear once in it.
            if (depth == 0 || stack[depth - 1].inElse) return 0;
            Block& b = stack[depth - 1];
            // The entry on top is the block itself, so its parent lies one below; a block at depth
            // 1 has no parent and counts as enclosed by kept text.
            const bool parentKept = depth == 1 || stack[depth - 2].kept;
            b.inElse = true;
            // Without the parent test, an ELSE nested in a dropped block would bring its lines
            // back. At top level with AN absent this gives true && !false, so the rigid branch is
            // kept.
            b.kept = parentKept && !b.present;
            // The marker line follows the parent rather than either branch, so IF, ELSE and END of
            // one block are all written or all dropped.
            emit = parentKept;
        } else if (m == kEnd) {
            if (depth == 0) return 0;
            // Popping first makes the top entry the parent, whose state decides the END line just
            // as it did the IF line.
            --depth;
            emit = depth == 0 || stack[depth - 1].kept;
        }
        if (emit) {
            // The 2 stands for the newline added below and the final terminator, so a line that
            // passes leaves room for both.
            if (length + n + 2 > capacity) return 0;
            std::memcpy(out + length, p, n);
            length += n;
            // The newline is written even when the last template line lacks one, so the output can
            // be one character longer than that input.
            out[length++] = '\n';
        }
        // Steps over the newline but stays on the terminator, which then ends the loop.
        p = *e ? e + 1 : e;
    }
    // A block left open is an error. The capacity test matters when nothing was written, as with
    // an empty text and a zero-sized buffer; an empty text that fits also returns 0, the same
    // value as a failure.
    if (depth != 0 || length + 1 > capacity) return 0;
    out[length] = 0;
    return length;
}

// Pieces the special texts share.
#define KW_VS "vs.1.1\n"
// Declarations come before the arithmetic in every text, as vs.1.1 requires, so the KW_DCL_ pieces
// go directly after KW_VS and its comment.
#define KW_DCL_MESH "dcl_position vertXYZ\ndcl_normal vertNORM\ndcl_color vertARGB\ndcl_texcoord vertUV\n"
// Takes v4 and v5, which the screen quad uses for its extra coordinate sets; a text cannot have
// both.
#define KW_DCL_SKIN "dcl_blendweight vertWEIGHT1\ndcl_blendindices vertINDEX\n"
// Occupies v6 to v13. KW_MORPH reads all eight, so the two pieces belong together.
#define KW_DCL_MORPH                                                                                         \
    "dcl_position1 vertDeformer0\ndcl_position2 vertDeformer1\ndcl_position3 vertDeformer2\n"                \
    "dcl_position4 vertDeformer3\ndcl_position5 vertDeformer4\ndcl_position6 vertDeformer5\n"                \
    "dcl_position7 vertDeformer6\ndcl_position8 vertDeformer7\n"
// r10 = the position as it is.
#define KW_RIGID "mov r10.xyz, vertXYZ\nmov r10.w, value1\n"
// r10 = the scaled position plus the weighted deformers.
#define KW_MORPH                                                                                             \
    "mul r10.xyz, vertXYZ, VertexScale\nmov r10.w, value1\n"                                                 \
    "mad r10.xyz, vertDeformer0, deformer_weights.x, r10\nmad r10.xyz, vertDeformer1, deformer_weights.y, r10\n" \
    "mad r10.xyz, vertDeformer2, deformer_weights.z, r10\nmad r10.xyz, vertDeformer3, deformer_weights.w, r10\n" \
    "mad r10.xyz, vertDeformer4, deformer_weights1.x, r10\nmad r10.xyz, vertDeformer5, deformer_weights1.y, r10\n" \
    "mad r10.xyz, vertDeformer6, deformer_weights1.z, r10\nmad r10.xyz, vertDeformer7, deformer_weights1.w, r10\n"
// Expects r0 to hold the four register offsets and r10 the model position. Each use overwrites r4,
// so op must consume it before the next bone: the x bone starts the sum in r2 with mul and the
// others add to it with mad, which fixes x as the first.
#define KW_BONE(component, op)                                                                      \
    "mov a0.x, r0." component "\n"                                                                          \
    "dp4 r4.x, r10, c[a0.x + 0]\ndp4 r4.y, r10, c[a0.x + 1]\ndp4 r4.z, r10, c[a0.x + 2]\n" op
// r2 = r10 skinned by four bones, r7 = the normal by the first bone.
#define KW_SKIN4                                                                                             \
    "mad r0, vertINDEX.zyxw, value256, valuem96\nmov a0.x, r0.x\n"                                           \
    "dp3 r7.x, vertNORM, c[a0.x + 0]\ndp3 r7.y, vertNORM, c[a0.x + 1]\ndp3 r7.z, vertNORM, c[a0.x + 2]\n"    \
    KW_BONE("x", "mul r2.xyz, r4, vertWEIGHT1.x\n")                                                          \
    KW_BONE("y", "mad r2.xyz, r4, vertWEIGHT1.y, r2\n")                                                      \
    KW_BONE("z", "mad r2.xyz, r4, vertWEIGHT1.z, r2\n")                                                      \
    KW_BONE("w", "mad r2.xyz, r4, vertWEIGHT1.w, r2\n")                                                      \
    "mov r2.w, value1\n"
// r2 = r10 by the first bone alone, weight 1.
#define KW_SKIN1                                                                                             \
    "mad r0, vertINDEX.zyxw, value256, valuem96\nmov a0.x, r0.x\n"                                           \
    "dp4 r2.x, r10, c[a0.x + 0]\ndp4 r2.y, r10, c[a0.x + 1]\ndp4 r2.z, r10, c[a0.x + 2]\nmov r2.w, value1\n"
// r9 and oPos = r2 through c0-c3.
#define KW_TRANSFORM                                                                                         \
    "mul r9, r2.x, matrixMCPr0\nmad r9, r2.y, matrixMCPr1, r9\nmad r9, r2.z, matrixMCPr2, r9\n"               \
    "mad r9, r2.w, matrixMCPr3, r9\nmov oPos, r9\n"
// Screen-distortion coordinates from r9 and the normal register given.
#define KW_DISTORTION(normal, offset)                                                                        \
    "mul oD0, vertARGB, globalDiffuse\n"                                                                     \
    "mul r0, r9, valueWFixup\nrcp r1.x, r0.z\nmul r0.xy, r0, r1.x\nadd r0.xy, r0, value1\n"                  \
    "mul r0.xy, r0, valuehalf\nadd r0.y, value1, -r0.y\n" offset                                             \
    "dp3 r1.x, " normal ", camera_pos\nmax r1.x, r1.x, value0\nadd r1.x, value1, -r1.x\n"                   \
    "mad oT0.xy, r1.x, valueNormalScale, r0\n"
// Facing ramp from the normal register given.
#define KW_FACING(normal)                                                                                    \
    "mov oD0, globalDiffuse\ndp3 r0.x, " normal ", camera_pos\nmax r0.x, r0.x, value0\nmin oT0.x, r0.x, value1\n"

namespace {

// KW_TRANSFORM reads r2, so rigid texts copy r10 there themselves, while skinned texts get r2 from
// their skinning piece. Fog is FogOORange / z + FogStartOOR, held at 0 from below. There is no
// directional light here, which leaves c4 free to serve as ScrollUV.
const char kType5[] = KW_VS "; Coloured mesh: colour by the global diffuse, fog in 1/z, scrolled coordinates.\n"
    KW_DCL_MESH KW_RIGID "mov r2, r10\n" KW_TRANSFORM
    "mul oD0, vertARGB, globalDiffuse\n"
    "rcp r0.x, r9.z\nmad r0.x, FogOORange, r0.x, FogStartOOR\nmax oFog, r0.x, value0\n"
    "add oT0.xy, vertUV, ScrollUV\n";
// Declares its position as positiont, the usage TranslateShaderProgram looks for when asked for a
// pre-transformed program; that path takes the position from the input and ignores oPos.
const char kType4[] = KW_VS "; Screen quad: pre-transformed, three coordinate sets.\n"
    "dcl_positiont vertXYZ\ndcl_color vertARGB\ndcl_texcoord vertUV\ndcl_texcoord1 vertUV1\ndcl_texcoord2 vertUV2\n"
    "mov oPos.xyz, vertXYZ\nmov oPos.w, vertXYZ.z\nmov oD0, vertARGB\nadd oT0.xy, vertUV, ScrollUV\n"
    "mov oT1.xy, vertUV1\nmov oT2.xy, vertUV2\n";
// The quad's instructions without the two extra coordinate sets, so its vertices need no v4 or v5.
const char kType3[] = KW_VS "; Screen sprite: pre-transformed, scrolled coordinates.\n"
    "dcl_positiont vertXYZ\ndcl_color vertARGB\ndcl_texcoord vertUV\n"
    "mov oPos.xyz, vertXYZ\nmov oPos.w, vertXYZ.z\nmov oD0, vertARGB\nadd oT0.xy, vertUV, ScrollUV\n";
const char kType2[] = KW_VS "; Screen lines: position and colour as they are.\n#pragma screenspace\n"
    "dcl_positiont vertXYZ\ndcl_color vertARGB\nmov oPos, vertXYZ\nmov oD0, vertARGB\n";
// Copies the whole input register into r2, so w comes from the vertex and not from value1 as in
// the mesh texts.
const char kType1[] = KW_VS "; World lines.\n"
    "dcl_position vertXYZ\ndcl_color vertARGB\nmov r2, vertXYZ\n" KW_TRANSFORM "mov oD0, vertARGB\n";
// The distortion coordinates are clip x and y divided by clip z, shifted and scaled by value1 and
// valuehalf, with y turned over. The second macro argument is spliced in before the facing term is
// added; here it shifts x by camera_mat.x. A rigid mesh passes its raw normal, as no bone turns
// it.
const char kType9[] = KW_VS "; Screen distortion, rigid.\n" KW_DCL_MESH KW_RIGID "mov r2, r10\n" KW_TRANSFORM
    KW_DISTORTION("vertNORM", "add r0.x, r0.x, camera_mat.x\n");
// Writes only oT0.x, the dot product of normal and camera_pos held between 0 and value1, so the
// ramp is looked up along one axis.
const char kType12[] = KW_VS "; Facing ramp, rigid.\n" KW_DCL_MESH KW_RIGID "mov r2, r10\n" KW_TRANSFORM
    KW_FACING("vertNORM");
// The order matters: KW_MORPH builds r10, KW_SKIN4 turns it into r2 and fills r7, and only then
// can KW_FACING read r7.
const char kType13[] = KW_VS "; Facing ramp, morphed and skinned.\n" KW_DCL_MESH KW_DCL_SKIN KW_DCL_MORPH
    KW_MORPH KW_SKIN4 KW_TRANSFORM KW_FACING("r7");
// Uses KW_RIGID for r10, so unlike the morphed texts it does not apply VertexScale.
const char kType14[] = KW_VS "; Facing ramp, skinned.\n" KW_DCL_MESH KW_DCL_SKIN KW_RIGID KW_SKIN4 KW_TRANSFORM
    KW_FACING("r7");
// KW_SKIN1 ignores the blend weights and produces no normal, which is enough because the colour is
// a constant.
const char kFlatSkinned[] = KW_VS "; Flat colour, skinned by the first bone.\n" KW_DCL_MESH KW_DCL_SKIN KW_RIGID
    KW_SKIN1 KW_TRANSFORM "mov oD0, globalDiffuse\n";
// Skins with all four bones, unlike the unmorphed flat text above, so the two can place the same
// vertex differently.
const char kFlatMorphSkinned[] = KW_VS "; Flat colour, morphed and skinned.\n" KW_DCL_MESH KW_DCL_SKIN KW_DCL_MORPH
    KW_MORPH KW_SKIN4 KW_TRANSFORM "mov oD0, globalDiffuse\n";
const char kFlatRigid[] = KW_VS "; Flat colour, rigid.\n" KW_DCL_MESH KW_RIGID "mov r2, r10\n" KW_TRANSFORM
    "mov oD0, globalDiffuse\n";
// Passes an empty offset, so the shift by camera_mat.x in the rigid version is left out.
const char kType10[] = KW_VS "; Screen distortion, skinned.\n" KW_DCL_MESH KW_DCL_SKIN KW_RIGID KW_SKIN4
    KW_TRANSFORM KW_DISTORTION("r7", "");
const char kType11[] = KW_VS "; Screen distortion, morphed and skinned.\n" KW_DCL_MESH KW_DCL_SKIN KW_DCL_MORPH
    KW_MORPH KW_SKIN4 KW_TRANSFORM KW_DISTORTION("r7", "");

}  // namespace

// Paired by position with g_SpecialShaderSlots; inserting or moving a text here requires the same
// change there.
const char* const g_SpecialShaderTexts[kSpecialShaderCount] = {
    kType5, kType4, kType3, kType2, kType1, kType9, kType12, kType13, kType14, kFlatSkinned, kFlatMorphSkinned,
    kFlatRigid, kType10, kType11,
};
// Entry i is the slot for text i: kType3 at position 2 goes to slot 13 and kType2 at position 3 to
// slot 0. The values are 0 to 13 with no repeats, so no text displaces another.
const uint8_t g_SpecialShaderSlots[kSpecialShaderCount] = {2, 3, 13, 0, 1, 4, 7, 9, 8, 11, 12, 10, 5, 6};
