#pragma once
// Translates an assembled vs.1.1 program into an OpenGL vertex program (the
// ARB_vertex_program assembly language), keeping Direct3D 9's results:
// - c0-c95 are the environment parameters 0-95, shared by every program; v0-v15 are
//   the generic attributes of the same numbers;
// - environment parameter 96 holds the clip-space fix-up applied at the end: x and y
//   move by half a pixel so that pixel centres lie on whole coordinates, y follows the
//   target's row order, and depth 0..w becomes OpenGL's -w..w;
// - parameter 97 holds, per texture stage 0-3, 1 when the stage divides its
//   coordinates by w (projected) and 0 when w is taken as 1;
// - parameter 98 maps pre-transformed pixels to clip space (x scale, x offset, y scale,
//   y offset): a pre-transformed program takes its position from the input declared
//   positiont (else v0) with depth clamped to 0..1, never clipped;
// - texture outputs start at (0, 0, 0, 1), oFog goes to the fog coordinate (1 = no
//   fog, drawn under linear fog from 1 to 0);
// - rcp and rsq results are held within +-FLT_MAX, as the interpreter does (constants
//   are held when they are uploaded).
#include "Kordwell/pc/PCShaderProgram.h"

#include <cstddef>

namespace PCShader {
constexpr uint32_t kEnvClipFix = 96, kEnvProjected = 97, kEnvPixelMap = 98, kEnvCount = 99;
}

// The program text into out (NUL-terminated); the length, or 0 when it does not fit
// or the program cannot be expressed (a relative offset outside -64..63).
size_t TranslateShaderProgram(const PCShader::Program& program, bool pretransformed, char* out, size_t capacity);

// ---- Pre-transformed (screen-space) positions: one rule for every path ----
// x and y are pixels of the target with their centres on whole coordinates; z is depth
// 0..1, clamped and never clipped (screen quads sit at z 100); rhw places nothing. The
// vertex-format path converts on the CPU (ScreenToClip), the translated shaders and
// the fixed-function programs run the same lines (ScreenPositionText), all from one
// pixel map (environment parameter 98).

// The pixel map of a target of width x height: clip x = x * map[0] + map[1], clip y =
// y * map[2] + map[3]. topDown: the target's first row is OpenGL's first; otherwise y
// turns over and moves up by tieShift pixels (the window's own buffer).
void ScreenPixelMap(uint32_t width, uint32_t height, bool topDown, float tieShift, float map[4]);
// The clip position (w 1) of a screen-space position (x, y, z) under the map.
void ScreenToClip(const float map[4], const float position[3], float clip[4]);
// The program lines that write result.position from the attribute named input, with
// the map parameter named PIX, a parameter K = {0, 1, 2, ...} and the temporary named
// temp; the length written (NUL-terminated), 0 when it does not fit.
size_t ScreenPositionText(const char* input, const char* temp, char* out, size_t capacity);
