#pragma once
// Runs an assembled vertex program on the CPU for one vertex: the reference the
// OpenGL translation is checked against, and a way to see what a shader computes.
//
// Non-finite values follow one rule here and in the OpenGL translation: constants are
// read held within +-FLT_MAX (a NaN constant reads 0), and the results of rcp and rsq
// are held within +-FLT_MAX too, so that a fog constant of e = d or the reciprocal of
// a zero w (fog behind the camera) stays finite and 0 times it stays 0. Everything
// else is IEEE single precision.
// Registers start at zero, texture outputs at (0, 0, 0, 1), a0.x at 0; a0.x takes the
// floor of its source; a relative constant outside c0-c95 reads (0, 0, 0, 0).
#include "Kordwell/pc/PCShaderProgram.h"

struct PCShaderVertexOutput {
    float o[PCShader::kOutputCount][4];
};

void RunShaderProgram(const PCShader::Program& program, const float constants[PCShader::kConstCount][4],
                      const float inputs[PCShader::kInputCount][4], PCShaderVertexOutput* out);

// A value held within +-FLT_MAX (NaN as 0): the rule for constants and rcp/rsq results.
float HoldShaderValue(float x);
