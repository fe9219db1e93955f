#pragma once
// The display services the views' full-screen effects are built from: render textures
// made on demand in the back-buffer format, copies of the back buffer (or a view's
// rectangle) into textures, a screen-space quad drawer with a flag word, ping-pong blur
// passes, a glow chain of smaller and smaller textures and a stencil-masked off-screen
// target. Everything is made on first need and released before every reset.
#include <cstdint>

#include "Kordwell/pc/PCDevice.h"

class KWWnd;

// Flags of DrawScreenQuad.
enum PCScreenQuadFlags : uint32_t {
    SQ_PIXEL_EXTENT = 0x01,      // texture extent in pixels (width, height)
    SQ_REFERENCE_EXTENT = 0x02,  // texture extent = the reference size
    SQ_FADE_BLACK = 0x04,        // black, alpha from the strength
    SQ_RANDOM_START = 0x08,      // texture start drawn at random
    SQ_ADD_GREY = 0x10,          // grey from the strength, added to the target
    SQ_STATES_ONLY = 0x20,
    SQ_FADE_WHITE = 0x40,        // white, alpha from the strength
    SQ_FOCUS = 0x80,             // the second screen copy on stage 1 with the focus constant
    SQ_OPAQUE = 0x100,
    SQ_OPAQUE2 = 0x200,
    SQ_CLAMP_ALL = 0x400,
    SQ_GREY = 0x800,             // grey from the strength, blended
    SQ_COLOUR = 0x1000,          // the colour argument
};

struct PCScreenEffects {
    PCSurface* m_pScreenTarget = nullptr;
    PCDeviceTexture* m_pGlow = nullptr;
    PCDeviceTexture* m_pGlowChain[4] = {};
    PCDeviceTexture* m_pBlur256 = nullptr;
    PCDeviceTexture* m_pBlur128 = nullptr;
    PCDeviceTexture* m_pScreenCopy = nullptr;
    PCDeviceTexture* m_pScreenCopy2 = nullptr;
    PCDeviceTexture* m_pNoise = nullptr;
    uint32_t m_NoiseFormat = 0;
    float m_Offsets[10][2] = {};
    PCSurface* m_pSavedTarget = nullptr;
    PCSurface* m_pSavedDepth = nullptr;
};
extern PCScreenEffects g_ScreenEffects;

void MakeRenderTexture(uint32_t width, uint32_t height, PCDeviceTexture** slot);
void MakeSquareRenderTexture(uint32_t size, PCDeviceTexture** slot);
void Make256Texture(PCDeviceTexture** slot);
void MakeNoiseTexture();
void CopyViewToTexture(const KWWnd* view, PCDeviceTexture* texture, uint32_t backBuffer);
void CopyBackBuffer(PCDeviceTexture* texture, uint32_t width, uint32_t height, uint32_t backBuffer, uint32_t flags,
                    int32_t passes);
void CopyScreen512();
void ClearTexture(PCDeviceTexture* texture);
void BlurPasses(PCDeviceTexture* a, PCDeviceTexture* b, float size, int32_t passes, uint32_t flags);
void MakeGlowTargets();
void BeginScreenTarget();
void EndScreenTarget();
void BeginGlowStencil();
void EndGlowStencil();
void BuildOffsetTable();
void GlowDownsample(PCDeviceTexture* source, PCDeviceTexture* destination, int32_t level);
void GlowComposite();
void ReleaseScreenEffects();
int32_t DrawScreenQuad(PCDeviceTexture* texture, float x, float y, float width, float height, uint32_t flags,
                       float strength, float referenceWidth, float referenceHeight, float uOffset = 0.0f,
                       float vOffset = 0.0f, uint32_t colour = 0x808080ffu);
