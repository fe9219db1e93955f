#pragma once
// The lights a draw record carries to the fixed-function path: the spot, point and
// directional lights chosen for one mesh, its ambient colour, and the colour block
// and alpha that its flags pass on. The mesh drawing fills it from the light
// manager's choice; SetFixedLights reads it.
#include "Kordwell/render/KWLight.h"

#include <cstdint>

struct KWDrawLightBlock {
    uint32_t flags = 0;           // 0x2: the alpha value applies (blending); 0x4: the colour block applies
    float colour[4] = {};         // the colour block
    float alpha = 1.0f;
    float ambient[4] = {};        // taken as the current ambient when its sum exceeds 0.00001
    int32_t spotCount = 0;
    const KWLight* spots[4] = {};
    int32_t pointCount = 0;
    const KWLight* points[4] = {};
    // Directional lights: records of 16 floats, the direction in the first three and
    // the colour (r, g, b, a) in the last four.
    int32_t directionalCount = 0;
    const float (*directions)[16] = nullptr;
};
