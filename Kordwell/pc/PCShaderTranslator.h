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
