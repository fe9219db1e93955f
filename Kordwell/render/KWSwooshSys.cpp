/*
 * Draws a trail as one triangle strip for each pair of neighbouring edges. The points come from
 * the rows the base class keeps; they are copied straight into the display's batch or first
 * smoothed by a spline. The definition, image and texture are looked up anew at each draw, and
 * each strip is begun, filled, ended and flushed before the next one starts.
 */
#include "Kordwell/render/KWSwooshSys.h"

#include "Kordwell/render/PCDrawRecord.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWSwooshDef.h"
#include "Kordwell/render/KWTexturePool.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

const KWClassRecord KWSwooshSys::s_Class = {&KWBaseSwooshSys::s_Class, "KWSwooshSys", 208, nullptr, nullptr};

namespace {

constexpr int32_t kSpriteBatch = 1;

// 0.5 (2 P1 + (P2 - P0) t + (2 P0 - 5 P1 + 4 P2 - P3) t^2 + (3 P1 - 3 P2 + P3 - P0) t^3)
float CatmullRom(float p0, float p1, float p2, float p3, float t)
{
    // The curve passes through p1 at t = 0 and p2 at t = 1; p0 and p3 only shape it. For 0, 0, 10,
    // 10 at t = 0.5 the bracket is 5 + 7.5 - 2.5 = 10, which gives 5.
    const float t2 = t * t, t3 = t2 * t;
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                   (3.0f * p1 - 3.0f * p2 + p3 - p0) * t3);
}

// The spline can overshoot its samples, so the clamp must come before the cast: 0, 255, 255, 0 at
// t = 0.5 gives 286.875, held to 255. Values in range are rounded to the nearest.
uint8_t Channel(float v) { return v < 0.0f ? 0 : v > 255.0f ? 255 : uint8_t(v + 0.5f); }

uint32_t DeviceColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

void PlainVertex(KWSwooshDrawVertex* out, const KWSwooshVertex& v)
{
    *out = {v.x, v.y, v.z, v.w, {0, 0}, DeviceColour(v.r, v.g, v.b, v.a), v.u, v.v};
}

}  // namespace

void KWSwooshSys::Draw()
{
    if (m_Count < 3.0f || !m_pBlock) return;
    const KWSwooshDef* def = Definition();
    KWGeoFile* file = m_Definition.m_pFile;
    KWGeoFileHeader* image = file ? file->GetImage() : nullptr;
    if (!def || !image || !g_Display) return;
    // The count is a float and is cut to a whole number first: 3.0, the least let through, gives 2
    // points, enough for one quad.
    const uint32_t n = uint32_t(m_Count) - 1;  // points used
    PCDrawRecord record;
    record.Init();
    record.m_Kind = 1;
    record.m_Primitive = PCDrawRecord::kTriangleStrip;
    record.m_Blend = def->BlendCode();
    record.m_ShaderType = 5;
    record.m_pTexture = image->m_TexturePool && def->m_Texture < image->m_TextureCount
                            ? Platform::FromAddr32<KWTexturePool>(image->m_TexturePool)->Get(def->m_Texture)
                            : nullptr;
    record.m_Transform = g_Transforms.View * g_Transforms.Projection;
    record.m_World = g_Transforms.World;
    const uint32_t s = m_Subdivision;
    // Smoothing needs at least two steps a segment and four points; otherwise the samples are
    // joined by straight pieces.
    const bool smooth = s > 1 && n >= 4;
    // Comparing i + 1 keeps a count of zero from wrapping round, and a single edge draws nothing.
    for (uint32_t i = 0; i + 1 < m_EdgeCount; ++i) {
        const KWSwooshVertex* rows[2] = {Row(i), Row(i + 1)};
        // This must equal the number of vertices the loops below write. With n = 5 and s = 4, the
        // smooth strip has 4 segments of 4 steps on 2 rows, 32 vertices, and the plain one 10.
        record.m_VertexCount = int32_t(smooth ? s * (n - 1) * 2 : 2 * n);
        auto* out = static_cast<KWSwooshDrawVertex*>(g_Display->BeginBatchRecord(kSpriteBatch, record));
        if (!out) continue;
        if (!smooth) {
            for (uint32_t k = 0; k < n; ++k) {
                PlainVertex(out++, rows[0][k]);
                PlainVertex(out++, rows[1][k]);
            }
        } else {
            for (uint32_t j = 0; j + 1 < n; ++j) {
                // At the ends the missing neighbour is replaced by the end point itself: with n =
                // 5, j = 0 uses points 0, 0, 1, 2 and j = 3 uses 2, 3, 4, 4.
                const uint32_t i0 = j == 0 ? 0 : j - 1, i3 = j + 2 > n - 1 ? n - 1 : j + 2;
                for (uint32_t m = 0; m < s; ++m) {
                    // t stops at (s - 1) / s, since the next segment starts on the shared point
                    // with t = 0.
                    const float t = float(m) / float(s);
                    // Taking one vertex from each row in turn gives the zigzag order a strip
                    // needs.
                    for (const KWSwooshVertex* row : rows) {
                        const KWSwooshVertex &p0 = row[i0], &p1 = row[j], &p2 = row[j + 1], &p3 = row[i3];
                        auto spline = [&](auto field) {
                            return CatmullRom(p0.*field, p1.*field, p2.*field, p3.*field, t);
                        };
                        auto channel = [&](auto field) {
                            return Channel(CatmullRom(float(p0.*field), float(p1.*field), float(p2.*field),
                                                      float(p3.*field), t));
                        };
                        // Without a ramp the colour or alpha of the row's first point serves the
                        // whole row, which saves the spline.
                        const bool ramp = m_Flags & kColourRamp, alphaRamp = m_Flags & kAlphaRamp;
                        const uint8_t r = ramp ? channel(&KWSwooshVertex::r) : row[0].r;
                        const uint8_t g = ramp ? channel(&KWSwooshVertex::g) : row[0].g;
                        const uint8_t b = ramp ? channel(&KWSwooshVertex::b) : row[0].b;
                        const uint8_t a = alphaRamp ? channel(&KWSwooshVertex::a) : row[0].a;
                        *out++ = {spline(&KWSwooshVertex::x), spline(&KWSwooshVertex::y), spline(&KWSwooshVertex::z),
                                  1.0f, {0, 0}, DeviceColour(r, g, b, a), spline(&KWSwooshVertex::u),
                                  spline(&KWSwooshVertex::v)};
                    }
                }
            }
        }
        g_Display->EndBatchRecord(kSpriteBatch, 0);
        g_Display->FlushBatch(kSpriteBatch);
    }
    if (g_Display->m_UseShaders) ClearVertexShader();
}
