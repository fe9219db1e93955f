#pragma once
// The arc effect (kind 16): a textured ribbon from a start point to an end point, drawn
// through an entry of the effect draw list. Type 0 bends toward the end point, type 1
// toward a point that swings round with a smoothed heading and reach, type 2 is a
// ballistic preview curve. Spirals, wobbles and bolts bend its points.
#include "Code/Game/player/XEffect.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XArcModifier;
struct XEffectDrawEntry;

class XEffect_Arc : public XEffect {
public:
    static constexpr int kKind = 16;
    static constexpr int32_t kMaxSegments = 13;
    static constexpr float kHeadingEase = 0.075f;
    static constexpr float kReachEase = 0.1f;

    explicit XEffect_Arc(int32_t type) : m_Type(type) {}
    // Releases the draw entry and the modifiers and bolts.
    ~XEffect_Arc() override;

    int GetKind() const override { return kKind; }
    // Draws the arc into its entry; false for file -1 (nothing drawn).
    bool Update() override;

    // ----- The arc's own operations -----
    // Removes the draw entry and destroys the modifiers and bolts.
    virtual void ReleaseResources();
    // Types 0 and 2: the end point; type 1: the point at the end's height, the smoothed
    // reach from the start along the heading.
    virtual KWVector GetControlPoint();

    void AddSpiral(uint8_t direction, float radius, float speed, float turns);
    void AddWobble();
    void AddBolt(float amplitude, uint8_t taper);

    int32_t m_Type;
    HashCode m_Texture = 0;
    HashCode m_File = 0;
    KWVector m_Start{0, 0, 0, 0};
    KWVector m_End{0, 0, 0, 0};
    KWVector m_LastPoint{0, 0, 0, 0};
    uint8_t m_Jitter = 0;
    uint8_t m_Taper = 0;
    int32_t m_SegmentCount = 0;
    int32_t m_FixedSegments = 0;  // 0: from the length
    uint32_t m_Colour = 0x80808080u;
    float m_Width = 0.0f;
    float m_SegmentLength = 0.5f;
    float m_Reach = 0.0f;
    GrowableArray<XArcModifier*> m_Modifiers{0, 4};
    GrowableArray<XArcModifier*> m_Bolts{0, 4};
    XEffectDrawEntry* m_pEntry = nullptr;
    // Type 1.
    float m_Heading = 0.0f;
    uint8_t m_Smoothing = 1;
    // Type 2.
    float m_Gravity = 0.0f;
    float m_LaunchHeight = 0.0f;
    int32_t m_PointCount = 0;

private:
    bool UpdateBent();
    bool UpdateBallistic();
    // The draw entry with room for the vertices (made on first use); null when it
    // cannot be had.
    XEffectDrawEntry* EnsureEntry(int32_t vertexCount);
};
