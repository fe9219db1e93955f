/*
 * Builds the text of one ARB vertex program from a key of fixed states, in a fixed order:
 * declarations, position, colour, fog, texture coordinates, END. The key decides which blocks
 * appear, and a block may name only registers that the declarations above it have introduced. T
 * and U are scratch that later blocks overwrite, while LC gathers the light sum. The text goes
 * through one writer, which yields the final length.
 */
#include "Kordwell/pc/PCFixedProgram.h"

#include "Kordwell/pc/PCShaderTranslator.h"
#include "Kordwell/pc/PCProgramWriter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

bool PCFixedProgramKey::operator==(const PCFixedProgramKey& o) const
{
    // Comparing bytes works because each field is a uint8_t or an array of them, so the struct has
    // no padding; a wider field could add padding and make equal keys differ.
    return std::memcmp(this, &o, sizeof *this) == 0;
}

namespace {

using Writer = PCProgramWriter;

// The register a material source reads.
const char* Source(uint8_t source, const PCFixedProgramKey& k, const char* material)
{
    // A source that names a colour the vertices lack falls back to the material register, since C0
    // and C1 are declared only when present.
    if (source == 1 && k.colour0) return "C0";
    if (source == 2 && k.colour1) return "C1";
    return material;
}

}  // namespace

size_t GenerateFixedProgram(const PCFixedProgramKey& k, char* out, size_t capacity)
{
    if (!out || !capacity) return 0;
    Writer w(out, capacity);
    w.Add("!!ARBvp1.0\nPARAM K = {0, 1, 2, 3.40282347e+38};\n");
    // With base 100 and count 60 this binds E[0..59] to env[100..159], so E[n] is offset n of the
    // layout in the header.
    w.Add("PARAM E[%u] = { program.env[%u..%u] };\n", kFixedEnvCount, kFixedEnvBase, kFixedEnvBase + kFixedEnvCount - 1);
    w.Add("PARAM FIX = program.env[%u];\nPARAM PIX = program.env[%u];\n", PCShader::kEnvClipFix, PCShader::kEnvPixelMap);
    w.Add("ATTRIB P = vertex.attrib[0];\n");
    const bool lit = k.lighting && !k.pretransformed;
    if (lit) w.Add("ATTRIB N = vertex.attrib[%u];\n", kFixedAttribNormal);
    if (k.colour0) w.Add("ATTRIB C0 = vertex.attrib[%u];\n", kFixedAttribColour0);
    if (k.colour1) w.Add("ATTRIB C1 = vertex.attrib[%u];\n", kFixedAttribColour1);
    for (uint32_t s = 0; s < 4; ++s) {
        const uint8_t set = k.stageCoordinates[s];
        // Sets 0 to 7 land on attributes 8 to 15. The output loop at the end skips the same
        // values, so no undeclared T is read.
        if (set < 8) w.Add("ATTRIB T%u = vertex.attrib[%u];\n", s, kFixedAttribTexCoord0 + set);
    }
    w.Add("TEMP H, W, NW, L, LC, T, U, V, D, A;\n");
    if (k.pretransformed) {
        char lines[256];
        if (!ScreenPositionText("P", "T", lines, sizeof lines)) return 0;
        w.Add("%s", lines);
    } else {
        w.Add("MUL H, P.x, E[0];\nMAD H, P.y, E[1], H;\nMAD H, P.z, E[2], H;\nMAD H, P.w, E[3], H;\n");
        w.Add("MAD result.position.x, H.w, FIX.x, H.x;\nMUL T.y, H.y, FIX.y;\n");
        // Depth becomes 2z - w, which takes Direct3D's range 0..w to OpenGL's -w..w: z = 0 gives
        // -w and z = w gives w.
        w.Add("MAD result.position.y, H.w, FIX.z, T.y;\nMAD result.position.z, H.z, K.z, -H.w;\n");
        w.Add("MOV result.position.w, H.w;\n");
    }
    if (lit) {
        const char* diffuse = Source(k.diffuseSource, k, "E[14]");
        const char* ambient = Source(k.ambientSource, k, "E[15]");
        const char* emissive = Source(k.emissiveSource, k, "E[16]");
        w.Add("MUL W, P.x, E[4];\nMAD W, P.y, E[5], W;\nMAD W, P.z, E[6], W;\nMAD W, P.w, E[7], W;\n");
        w.Add("MUL NW, N.x, E[8];\nMAD NW, N.y, E[9], NW;\nMAD NW, N.z, E[10], NW;\n");
        // Emissive plus ambient times the ambient state.
        w.Add("MOV D, %s;\nMOV A, %s;\nMOV V, %s;\nMAD LC, A, E[13], V;\n", diffuse, ambient, emissive);
        for (uint32_t i = 0; i < 8; ++i) {
            const uint8_t type = k.lightType[i];
            if (!type) continue;
            // Each light takes five registers: light 0 starts at E[20], and light 7 at E[55],
            // ending on E[59], the last one bound.
            const uint32_t b = 20 + 5 * i;
            if (type == 3) {
                w.Add("DP3 T.x, NW, -E[%u];\nMAX T.x, T.x, K.x;\n", b + 1);
            } else {
                // Unit vector to the light, distance, attenuation, range.
                w.Add("SUB L, E[%u], W;\nDP3 T.y, L, L;\nRSQ T.z, T.y;\nMUL L.xyz, L, T.z;\nMUL T.w, T.y, T.z;\n", b);
                // T.y is the squared distance and T.w the distance d, so U.x becomes 1 / (a0 + a1
                // d + a2 d²). The SLT that follows makes it zero from the range outwards.
                w.Add("MUL U.x, T.y, E[%u].w;\nMAD U.x, T.w, E[%u].z, U.x;\nADD U.x, U.x, E[%u].y;\nRCP U.x, U.x;\n",
                      b + 3, b + 3, b + 3);
                w.Add("SLT U.y, T.w, E[%u].x;\nMUL U.x, U.x, U.y;\n", b + 3);
                w.Add("DP3 T.x, NW, L;\nMAX T.x, T.x, K.x;\nMUL T.x, T.x, U.x;\n");
                if (type == 2) {
                    // Spot: none outside the outer cone, full inside the inner one,
                    // ((rho - cos phi/2) / (cos theta/2 - cos phi/2)) ^ falloff between.
                    w.Add("DP3 U.z, -L, E[%u];\nSUB U.z, U.z, E[%u].y;\nMUL U.z, U.z, E[%u].z;\n", b + 1, b + 4,
                          b + 4);
                    // With cosines 0.9 and 0.7 the stored reciprocal is 5, so rho 0.8 gives 0.5.
                    // U.w is 0 outside the cone and masks the power, as zero raised to a zero
                    // falloff need not give 0.
                    w.Add("MAX U.z, U.z, K.x;\nMIN U.z, U.z, K.y;\nSLT U.w, K.x, U.z;\n");
                    w.Add("POW U.z, U.z, E[%u].w;\nMUL U.z, U.z, U.w;\nMUL T.x, T.x, U.z;\n", b + 4);
                }
            }
            // Only xyz is summed, because alpha comes from the diffuse source alone.
            w.Add("MUL U, D, E[%u];\nMAD LC.xyz, U, T.x, LC;\n", b + 2);
        }
        w.Add("MOV LC.w, D.w;\n");
        w.Add("MAX LC, LC, K.x;\nMIN result.color, LC, K.y;\n");
    } else {
        w.Add(k.colour0 ? "MOV result.color, C0;\n" : "MOV result.color, K.y;\n");
    }
    if (k.fog && !k.pretransformed) {
        // The factor is (end - z) / (end - start): with start 50 and end 100, a depth of 75 gives
        // 0.5. The other branch writes 1, the value at the fog's start.
        w.Add("DP4 T.x, P, E[11];\nSUB T.x, E[12].x, T.x;\nMUL result.fogcoord.x, T.x, E[12].y;\n");
    } else {
        w.Add("MOV result.fogcoord.x, K.y;\n");
    }
    for (uint32_t s = 0; s < 4; ++s) {
        if (k.stageCoordinates[s] >= 8) continue;
        if (s == 0 && k.textureTransform0 && !k.pretransformed) {
            // Setting V.z to 1 makes the third matrix row act as the translation: x = u m00 + v
            // m10 + m20.
            w.Add("MOV V, T0;\nMOV V.z, K.y;\nDP3 result.texcoord[0].x, V, E[17];\nDP3 result.texcoord[0].y, V, E[18];\n");
            w.Add("MOV result.texcoord[0].zw, K.xxxy;\n");
        } else {
            w.Add("MOV result.texcoord[%u].xy, T%u;\nMOV result.texcoord[%u].zw, K.xxxy;\n", s, s, s);
        }
    }
    w.Add("END\n");
    return w.Finish();
}
