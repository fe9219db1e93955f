/*
 * Builds the ribbon of an arc between a start and an end point, as pairs of vertices in a draw
 * entry that is kept and resized from one update to the next. Update picks one of two paths: type
 * 2 follows a thrown object's flight, the others a quadratic curve whose points the modifiers and
 * then the bolts may shift. Both paths write one pair more than there are segments and leave the
 * final point in m_LastPoint.
 */
#include "Code/Game/player/XEffect_Arc.h"

#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/player/XArcModifier.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/view/XEffectDrawList.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWRandom.h"

#include <cmath>

namespace {

// Writes the two vertices of a point: shifted by minus and plus half the side vector.
inline void WriteArcPair(XEffectDrawEntry::Vertex* v, const KWVector& point, const KWVector& side, float u,
                         uint32_t colour)
{
    // The side vector's length is the ribbon's width. The texture coordinate u advances by 1 per
    // segment, and the other runs from 0 to 1 across the ribbon.
    const KWVector half = side * 0.5f;
    const KWVector a = point - half, b = point + half;
    v[0] = {a.x, a.y, a.z, 1.0f, u, 0.0f, 0, colour};
    v[1] = {b.x, b.y, b.z, 1.0f, u, 1.0f, 0, colour};
}

}  // namespace

XEffect_Arc::~XEffect_Arc() { XEffect_Arc::ReleaseResources(); }

void XEffect_Arc::ReleaseResources()
{
    // Everything is nulled or emptied afterwards, so a later call, such as the destructor's, finds
    // nothing left to release.
    if (m_pEntry) RemoveEntry(m_pEntry);
    m_pEntry = nullptr;
    for (XArcModifier* m : m_Modifiers) delete m;
    for (XArcModifier* b : m_Bolts) delete b;
    m_Modifiers.DestroyGrowableArray();
    m_Bolts.DestroyGrowableArray();
}

KWVector XEffect_Arc::GetControlPoint()
{
    if (m_Type != 1) return m_End;
    // Type 1 aims at a point m_Reach away horizontally along m_Heading, at the end's height.
    // Heading 0 points along +z: from x 0, z 0 with reach 5 it gives x 0, z 5.
    return {m_Start.x + std::sin(m_Heading) * m_Reach, m_End.y, m_Start.z + std::cos(m_Heading) * m_Reach, 0.0f};
}

void XEffect_Arc::AddSpiral(uint8_t direction, float radius, float speed, float turns)
{
    // The arc owns the modifier only once Add succeeds. If the allocation fails, nothing is added
    // and the caller is not told.
    if (XArcModifier* m = NewEffectObject<XArcSpiral>(direction, radius, speed, turns))
        if (m_Modifiers.Add(m) < 0) delete m;
}

void XEffect_Arc::AddWobble()
{
    if (XArcModifier* m = NewEffectObject<XArcWobble>())
        if (m_Modifiers.Add(m) < 0) delete m;
}

void XEffect_Arc::AddBolt(float amplitude, uint8_t taper)
{
    if (XArcModifier* b = NewEffectObject<XArcBolt>(amplitude, taper))
        if (m_Bolts.Add(b) < 0) delete b;
}

bool XEffect_Arc::Update()
{
    // Without a file nothing is built. Neither path runs the base class's lifetime step, so an arc
    // lasts until something sets its remove bit.
    if (m_File == HashCode(-1)) return false;
    return m_Type == 2 ? UpdateBallistic() : UpdateBent();
}

XEffectDrawEntry* XEffect_Arc::EnsureEntry(int32_t vertexCount)
{
    if (!m_pEntry) {
        AddEntryFromFile(m_File, m_Texture, vertexCount, &m_pEntry);
        return m_pEntry;
    }
    // The count is checked again after the resize; a null answer makes the caller skip drawing for
    // this update.
    if (m_pEntry->m_Vertices.GetCount() != vertexCount) m_pEntry->m_Vertices.SetCount(vertexCount);
    return m_pEntry->m_Vertices.GetCount() == vertexCount ? m_pEntry : nullptr;
}

bool XEffect_Arc::UpdateBent()
{
    const KWVector span = m_End - m_Start;
    const float length = Length3(span);
    const KWVector mid = m_Start + span * 0.5f;
    // The reach closes a fixed fraction of its gap per update, so a type 1 arc lags behind a
    // moving end point.
    m_Reach += (std::sqrt(span.x * span.x + span.z * span.z) - m_Reach) * kReachEase;
    if (m_Type == 1) {
        const float goal = std::atan2(span.x, span.z);
        m_Heading = WrapAngle(m_Smoothing ? AngleLerp(m_Heading, goal, kHeadingEase) : goal);
    }
    const KWVector control = GetControlPoint();

    int32_t n;
    if (m_FixedSegments > 0) {
        n = m_FixedSegments;
        m_SegmentLength = length / float(n);
    } else {
        // Length 2.5 with segment length 1 gives 3 segments. The comparison below is also false
        // for NaN, as from 0 / 0, and so selects the maximum.
        const float count = std::ceil(length / m_SegmentLength);
        // A zero or broken segment length takes the most segments.
        n = count <= float(kMaxSegments) ? int32_t(count) : kMaxSegments;
        if (n == kMaxSegments) m_SegmentLength = length * 0.07692308f;
    }

    KWVector camera{0, 0, 0, 0};
    GetCameraPosition(&camera);
    // Perpendicular to both the line of sight and the span, which turns the ribbon's flat side
    // toward the camera.
    const KWVector unitSide = ArcUnit3(Cross3(ArcUnit3(m_Start - camera), span));
    const KWVector side = m_Jitter ? unitSide : unitSide * m_Width;

    // The modifiers need both the old and the new count, so m_SegmentCount changes only after they
    // are resized, and this comes before any Apply with the new count.
    if (n != m_SegmentCount) {
        for (XArcModifier* m : m_Modifiers) m->Resize(m_SegmentCount, n);
        for (XArcModifier* b : m_Bolts) b->Resize(m_SegmentCount, n);
        m_SegmentCount = n;
    }
    if (!EnsureEntry(2 * n + 2)) return true;

    // Segment i spans vertex pairs i and i + 1. Pair i is written once, with segment i's
    // side (a later segment's start pair replaces its predecessor's end pair), and the
    // last segment's end pair after the loop. The bolts take no direction: it is worked
    // out only for the other modifiers.
    const KWVector direction = m_Modifiers.GetCount() > 0 ? ArcUnit3(span) : KWVector{0, 0, 0, 0};
    // Fetched only after EnsureEntry, since a resize may move the vertices.
    XEffectDrawEntry::Vertex* vertices = m_pEntry->m_Vertices.GetData();
    KWVector previous = m_Start;
    KWVector segmentSide = side;
    for (int32_t i = 0; i < n; ++i) {
        const float t = float(i + 1) / float(n);
        // A quadratic curve from the start to the control point. When the control point is m_End,
        // mid lies halfway and the sum reduces to a straight, evenly spaced line; a type 1 arc
        // bends while its heading or reach lags.
        KWVector p = control * (t * t) + mid * (2.0f * t * (1.0f - t)) + m_Start * ((1.0f - t) * (1.0f - t));
        for (XArcModifier* m : m_Modifiers) m->Apply(n, i, p, direction);
        for (XArcModifier* b : m_Bolts) b->Apply(n, i, p, direction);
        // The tapered value falls evenly to 0 at the last segment: width 2 over 5 segments gives
        // 2, 1.5, 1, 0.5, 0. The n > 1 test avoids dividing by 0.
        const float width = m_Taper && n > 1 ? m_Width - float(i) * m_Width / float(n - 1) : m_Width;
        segmentSide = side;
        if (m_Jitter)
            segmentSide = unitSide * (g_Random.NextFloat() * width + 0.01f);
        else if (m_Taper)
            segmentSide = side * width;
        WriteArcPair(vertices + 2 * i, previous, segmentSide, float(i), m_Colour);
        // The shifted point starts the next segment, which keeps the ribbon joined.
        previous = p;
    }
    if (n > 0) WriteArcPair(vertices + 2 * n, previous, segmentSide, float(n), m_Colour);
    m_LastPoint = previous;
    return true;
}

bool XEffect_Arc::UpdateBallistic()
{
    const KWVector span = m_End - m_Start;
    const KWVector flat = ArcUnit3({span.x, 0.0f, span.z, 0.0f});
    const KWVector side = KWVector{flat.z, 0.0f, -flat.x, 0.0f} * m_Width;
    // The top of the flight lies m_LaunchHeight above the end, and the speed is what is needed to
    // rise that far. With gravity 10, a level span and height 5, the speed is 10, the flight lasts
    // 2, and the middle point is 5 above the start.
    const float rise = span.y + m_LaunchHeight;
    const float speed = rise >= 0.0f ? std::sqrt(2.0f * m_Gravity * rise) : 0.0f;
    // The larger root of -g/2 T^2 + v T - dy = 0.
    float flight = -1.0f;
    const float discriminant = speed * speed - 2.0f * m_Gravity * span.y;
    if (m_Gravity != 0.0f && discriminant >= 0.0f) {
        const float r = std::sqrt(discriminant);
        flight = std::fmax((speed + r) / m_Gravity, (speed - r) / m_Gravity);
    }
    const int32_t n = m_PointCount;
    // Nothing is drawn for no flight or no points: the entry keeps no vertices.
    if (!(flight >= 0.001f) || n < 1) {
        if (m_pEntry) m_pEntry->m_Vertices.SetCount(0);
        m_SegmentCount = 0;
        return true;
    }
    m_SegmentCount = n;
    if (!EnsureEntry(2 * n + 2)) return true;
    XEffectDrawEntry::Vertex* vertices = m_pEntry->m_Vertices.GetData();
    KWVector previous = m_Start;
    for (int32_t k = 1; k <= n; ++k) {
        const float f = float(k) / float(n);
        const float t = flight * f;
        KWVector p{m_Start.x + span.x * f, m_Start.y + speed * t - 0.5f * m_Gravity * t * t, m_Start.z + span.z * f,
                   0.0f};
        // Uses the exact end, so that rounding in the flight formula leaves no gap.
        if (k == n) p = m_End;
        WriteArcPair(vertices + 2 * (k - 1), previous, side, float(k - 1), m_Colour);
        previous = p;
    }
    WriteArcPair(vertices + 2 * n, previous, side, float(n), m_Colour);
    m_LastPoint = previous;
    return true;
}
