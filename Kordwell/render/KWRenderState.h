#pragma once
// The render-state record: how something is to be drawn (colour multiplier, alpha,
// lighting block, animation key pairs, flag bits). Items, maps and effects carry
// one; before each object draws it is combined with the global parent state into the
// current state. Also the global fog state and the render defaults that set it.
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

struct KWRenderState {
    float colour[4];     // r, g, b, a multiplier
    uint32_t texture;    // with flag 0x40: the lighting block (KWDrawLighting) the draw takes its
                         // lights from, a 32-bit engine address
    uint32_t value;      // secondary override word (flag 0x80)
    uint16_t flags;
    uint8_t mode;        // combined by maximum
    uint8_t mode2;       // flag 0x8000
    int16_t alpha;       // 0..0x7fff
    uint8_t reserved0[2];
    uint16_t keyA[2];    // flag 0x800
    uint16_t keyB[2];    // flag 0x1000
    uint8_t blendA;
    uint8_t blendB;
    uint8_t reserved1[6];

    // White, alpha 0x7fff, everything else 0.
    static KWRenderState Default();

    static KWRenderState* Combine(KWRenderState* out, const KWRenderState* parent, const KWRenderState* own);
    // The current state = Combine(parent, own), with the alpha and fog adjustments.
    static void SetCurrent(const KWRenderState* own);
    // Applies the watched debug mode to the parent state when it changed.
    static void ApplyDebugMode();
};
static_assert(sizeof(KWRenderState) == 48);

extern KWRenderState g_ParentRenderState;
extern KWRenderState g_CurrentRenderState;
// The watched render debug mode (0 unless a developer tool sets it) and the last applied.
extern int32_t g_RenderDebugMode;
extern int32_t g_AppliedRenderDebugMode;

struct KWFogState {
    uint32_t colour;  // bytes r, g, b, a in memory order
    float start;
    float end;
    float farAmount;
    float nearAmount;
    uint8_t on;
};
extern KWFogState g_FogState;

// Fog that replaces the fog state in SetCurrent while its switch is on. Nothing in the
// engine turns it on.
struct KWFogOverride {
    uint8_t on;
    uint32_t colour;
    float start;
    float end;
    float farAmount;   // watch item "Far Fog"
    float nearAmount;  // watch item "Near Fog"
};
extern KWFogOverride g_FogOverride;

class KWRenderDefaults {
public:
    KWRenderDefaults();
    virtual ~KWRenderDefaults() = default;
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    // Sets the fog state and the fog override to their start values.
    static void SetStartValues();
};

class PCRenderDefaults : public KWRenderDefaults {
public:
    // Adds the float items "Near Fog" and "Far Fog" under the watch section "Fog".
    void RegisterWatchItems();
};
extern PCRenderDefaults g_RenderDefaults;
