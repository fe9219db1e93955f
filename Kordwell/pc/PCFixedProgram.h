#pragma once
// The OpenGL vertex program that stands for Direct3D 9's fixed-function vertex
// processing where OpenGL's own differs: lighting in world space with the four
// material sources (a vertex colour may be emissive as well as ambient and diffuse),
// lights that end at their range, spots by Direct3D's cone rule, linear vertex fog as
// a factor, and the texture-0 transform with Direct3D's rule for two coordinates
// (translation in the third row). Generated per combination of the fixed states.
//
// Inputs: position (or pre-transformed position) attribute 0, normal 2, colour 0 and 1
// attributes 3 and 4, texture coordinate set n attribute 8 + n. Environment
// parameters from kFixedEnvBase (see the layout below), and 96 and 98 as for the
// translated shaders (clip fix-up and pixel mapping).
#include <cstddef>
#include <cstdint>

struct PCFixedProgramKey {
    uint8_t pretransformed = 0;
    uint8_t lighting = 0;        // LIGHTING on and the vertices have normals
    uint8_t colour0 = 0, colour1 = 0;
    uint8_t fog = 0;             // linear vertex fog
    uint8_t textureTransform0 = 0;  // stage 0 transforms two coordinates
    uint8_t lightType[8] = {};   // 0 off, else PCDev::LIGHT_*
    uint8_t diffuseSource = 0, ambientSource = 0, emissiveSource = 0;  // 0 material, 1 colour 0, 2 colour 1
    uint8_t stageCoordinates[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // set each stage reads, 0xFF none
    bool operator==(const PCFixedProgramKey& o) const;
};

// Environment layout (registers from kFixedEnvBase):
//   +0..3  world x view x projection rows      +4..7  world rows
//   +8..10 rows of the normal matrix (inverse transpose of the world 3 x 3)
//   +11    the view-space z column of world x view (z = position . it)
//   +12    fog (end, 1 / (end - start), 0, 0)     +13 ambient (render state)
//   +14    material diffuse, +15 ambient, +16 emissive
//   +17, +18 texture-0 transform: (m00, m10, m20, 0), (m01, m11, m21, 0)
//   light i at +20 + 5i: position (w 1), direction (unit), diffuse colour,
//   (range, attenuation 0, 1, 2), (cos theta/2, cos phi/2, 1 / (cos theta/2 - cos phi/2), falloff)
constexpr uint32_t kFixedEnvBase = 100, kFixedEnvCount = 60, kFixedAttribNormal = 2, kFixedAttribColour0 = 3,
                   kFixedAttribColour1 = 4, kFixedAttribTexCoord0 = 8;

// The program text into out; its length, or 0 when it does not fit.
size_t GenerateFixedProgram(const PCFixedProgramKey& key, char* out, size_t capacity);
