/*
 * Merges the render state of the thing about to be drawn with the global parent state and keeps
 * the global fog in step. SetCurrent runs Combine into the current state, folds colour alpha into
 * the alpha value, then adjusts the fog, so the parent state must be set up before it is called.
 * ApplyDebugMode changes only the parent, and its effect shows from the next SetCurrent on. The
 * defaults object at the end fills in the fog values when it is constructed.
 */
#include "Kordwell/render/KWRenderState.h"

#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/render/KWDisplayWatch.h"

#include <cfloat>
#include <cstring>

KWRenderState KWRenderState::Default()
{
    KWRenderState s;
    std::memset(&s, 0, sizeof s);
    s.colour[0] = s.colour[1] = s.colour[2] = s.colour[3] = 1.0f;
    s.alpha = 0x7fff;
    return s;
}

KWRenderState g_ParentRenderState = KWRenderState::Default();
KWRenderState g_CurrentRenderState = KWRenderState::Default();
int32_t g_RenderDebugMode = 0;
// Differs from the start mode 0, so the first ApplyDebugMode call takes effect.
int32_t g_AppliedRenderDebugMode = -1;
KWFogState g_FogState;
KWFogOverride g_FogOverride;

KWRenderState* KWRenderState::Combine(KWRenderState* out, const KWRenderState* parent, const KWRenderState* own)
{
    KWRenderState r = *own;
    r.mode = own->mode > parent->mode ? own->mode : parent->mode;
    uint16_t c = own->flags | parent->flags;

    // Bits 0x0006 say that a state brings a colour; without them the own colour is ignored and the
    // parent's is used.
    if (!(own->flags & 0x0006)) {
        std::memcpy(r.colour, parent->colour, sizeof r.colour);
    } else if (parent->flags & 0x0008) {
        std::memcpy(r.colour, parent->colour, sizeof r.colour);
        // Parent flag 0x0008 forces the parent's colour, so the own colour bits are dropped too:
        // own 0x0002 with parent 0x000c gives 0x000c, not 0x000e.
        c = static_cast<uint16_t>((c & ~0x0006) | (parent->flags & 0x0006));
    } else if (parent->flags & 0x0006) {
        for (int i = 0; i < 4; ++i) r.colour[i] = own->colour[i] * parent->colour[i];
    }

    // The mask is the union of the five flags tested below; for each one set, the parent's value
    // replaces the own one.
    if (parent->flags & 0x98c0) {
        if (parent->flags & 0x0800) {
            r.keyA[0] = parent->keyA[0];
            r.keyA[1] = parent->keyA[1];
            r.blendA = parent->blendA;
            c |= 0x0800;
        }
        if (parent->flags & 0x1000) {
            r.keyB[0] = parent->keyB[0];
            r.keyB[1] = parent->keyB[1];
            r.blendB = parent->blendB;
            c |= 0x1000;
        }
        if (parent->flags & 0x0040) {
            r.texture = parent->texture;
            c |= 0x0040;
        }
        if (parent->flags & 0x0080) {
            r.value = parent->value;
            c |= 0x0080;
        }
        if (parent->flags & 0x8000) r.mode2 = parent->mode2;
    }
    r.flags = c;

    if (own->flags & 0x0200) {
        // Fixed-point product with 0x7fff as one: 0x4000 times 0x4000 gives 0x2000, half of a
        // half. The product of two 16-bit values fits in 32 bits.
        int32_t a = int32_t(parent->alpha) * int32_t(own->alpha) / 0x7fff;
        r.alpha = static_cast<int16_t>(a < 0 ? 0 : a > 0x7fff ? 0x7fff : a);
    } else {
        r.alpha = parent->alpha;
    }
    *out = r;
    return out;
}

static int32_t ClampInt(float v, int32_t hi)
{
    if (!(v > 0.0f)) return 0;  // also NaN
    // Tested before the cast, since converting an out-of-range float to an integer is undefined.
    if (v > float(hi)) return hi;
    return static_cast<int32_t>(v);
}

void KWRenderState::SetCurrent(const KWRenderState* own)
{
    Combine(&g_CurrentRenderState, &g_ParentRenderState, own);
    KWRenderState& cur = g_CurrentRenderState;
    // Full alpha 32767 with a colour alpha of 0.5 becomes 16383, the fraction being cut off.
    if (cur.flags & 0x0002) cur.alpha = static_cast<int16_t>(ClampInt(float(cur.alpha) * cur.colour[3], 32767));
    // The values are written into the fog state itself, so they stay there after the override is
    // switched off.
    if (g_FogOverride.on) {
        g_FogState.colour = g_FogOverride.colour;
        g_FogState.start = g_FogOverride.start;
        g_FogState.end = g_FogOverride.end;
        g_FogState.farAmount = g_FogOverride.farAmount;
        g_FogState.nearAmount = g_FogOverride.nearAmount;
    }
    if (g_ParentRenderState.flags & 0x0004) {
        uint8_t bytes[4];
        std::memcpy(bytes, &g_FogState.colour, 4);
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<uint8_t>(ClampInt(float(bytes[i]) * g_ParentRenderState.colour[i], 255));
        std::memcpy(&g_FogState.colour, bytes, 4);
    }
}

void KWRenderState::ApplyDebugMode()
{
    const int32_t mode = g_RenderDebugMode;
    if (mode == g_AppliedRenderDebugMode) return;
    static const struct {
        uint8_t mode;
        bool debug;
    } table[8] = {{0, false}, {6, true}, {1, false}, {0, true}, {2, false}, {3, true}, {5, false}, {7, false}};
    // A mode outside the table leaves the parent state as it is but still counts as applied.
    if (mode >= 0 && mode < 8) {
        // Combine takes the higher mode, so this is a lower limit for what is drawn: debug mode 1
        // sets 6 and the debug flag.
        g_ParentRenderState.mode = table[mode].mode;
        if (table[mode].debug)
            g_ParentRenderState.flags |= 0x0001;
        else
            g_ParentRenderState.flags &= ~0x0001;
    }
    g_AppliedRenderDebugMode = mode;
}

void KWRenderDefaults::SetStartValues()
{
    g_FogState.colour = 0x80808080u;
    g_FogState.start = FLT_MIN;
    g_FogState.end = FLT_MAX;
    g_FogState.farAmount = FLT_MIN;
    g_FogState.nearAmount = FLT_MAX;
    g_FogState.on = 0;
    g_FogOverride.on = 0;
    g_FogOverride.colour = 0x7f404040u;
    g_FogOverride.start = 50.0f;
    g_FogOverride.end = 120.0f;
    g_FogOverride.farAmount = 0.8f;
    g_FogOverride.nearAmount = 0.0f;
}

KWRenderDefaults::KWRenderDefaults() { SetStartValues(); }

void PCRenderDefaults::RegisterWatchItems()
{
    // Both items point at the override, whose values reach the fog state only while its switch is
    // on.
    DisplayWatch::AddFloat("Fog", "Near Fog", &g_FogOverride.nearAmount, 0.0f, 1.0f, 0.01f);
    DisplayWatch::AddFloat("Fog", "Far Fog", &g_FogOverride.farAmount, 0.0f, 1.0f, 0.01f);
}

PCRenderDefaults g_RenderDefaults KW_STATIC_ORDER(KW_PRIO_ENGINE_CLASSES);
