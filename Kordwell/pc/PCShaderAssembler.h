#pragma once
// The vs.1.1 assembler: turns a vertex-shader text into a PCShader::Program.
//
// What it reads, line by line:
// - comments from ';' or "//" to the end of the line;
// - the macros: every identifier that names a macro is replaced by its text (plain
//   token substitution, so "value0" becomes "c8.x");
// - the version "vs.1.1" (or "vs_1_1") before anything else, "#pragma screenspace";
// - "dcl_<usage>[index] v<n>" for the inputs the program reads;
// - the instructions mov add sub mul mad dp3 dp4 min max slt sge rcp rsq frc m4x4 m4x3
//   m3x3 over r0-r11, v0-v15, c0-c95 (and c[a0.x + n]), a0.x and the outputs oPos,
//   oD0, oD1, oT0-oT7, oFog, oPts, with write masks, swizzles and negation.
// Anything else, an undeclared input, or a scalar source (rcp, rsq) without a
// component is an error with its line and column.
#include "Kordwell/pc/PCShaderProgram.h"

#include <cstddef>

struct PCShaderMacro {
    const char* name;
    const char* value;
};

// True when the text assembles; otherwise false with *error filled (when given).
bool AssembleShaderText(const char* text, size_t length, const PCShaderMacro* macros, uint32_t macroCount,
                        PCShader::Program* out, PCShader::Error* error);
