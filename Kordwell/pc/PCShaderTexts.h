#pragma once
// The vertex-shader texts of the shader pipeline: the register macro table every text
// is assembled with, the feature template (expanded into one text per feature index)
// and the 14 special texts for primitives, screen-space effects and flat colour.
#include "Kordwell/pc/PCShaderAssembler.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kShaderMacroCount = 82;
extern const PCShaderMacro g_ShaderMacros[kShaderMacroCount];

// Feature bits and the tags their template blocks carry.
enum PCShaderFeature : uint32_t {
    kFeatureDE = 1,    // morph: deformer positions added with weights c32, c36
    kFeatureAN = 2,    // skinning, four bones a vertex
    kFeatureDR = 4,    // three directional lights and global ambient
    kFeaturePS = 8,    // point lights 0 and 1
    kFeatureP2 = 16,   // point lights 2 and 3
    kFeaturePD = 32,   // spot lights 0 and 1
    kFeatureD2 = 64,   // spot lights 2 and 3: a block of comments only
    kFeatureEN = 128,  // texture coordinates from the normal
};
extern const char* const g_ShaderFeatureTags[8];

// The template: blocks opened by ";(IF_<tag>)", with an optional ";(ELSE_)", closed by
// ";(END__)".
extern const char g_FeatureTemplate[];

// Writes the text of a feature index (0-255) into out: the template with the block
// contents of absent features (and the ELSE contents of present ones) left out; the
// marker lines stay as comments. Returns the length, or 0 when the text does not fit
// or the template's blocks are malformed.
size_t ExpandFeatureText(const char* templateText, uint32_t features, char* out, size_t capacity);

// The special texts by table position, and the slot each fills at creation.
constexpr uint32_t kSpecialShaderCount = 14;
extern const char* const g_SpecialShaderTexts[kSpecialShaderCount];
extern const uint8_t g_SpecialShaderSlots[kSpecialShaderCount];
