/*
 * Works out the light an item is drawn with. SampleFloor turns the floor's colour into a target
 * ambient, and Compute moves the current ambient toward it, gathers nearby zone lights and blends
 * them into m_LightSet. A new floor colour therefore has to be sampled before Compute to count in
 * the same frame. The limits and scales come from the row LevelRow picks for the current level.
 */
#include "Code/Game/items/XItemLighting.h"

#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWItemEnv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const float XItemLighting::s_LevelLighting[kLevelRows][6] = {
    {0.2f, 1.2f, 0.4f, 1.0f, 1.0f, 0.5f},    {0.3f, 1.75f, 0.4f, 1.5f, 1.8f, 0.6f},  {0.27f, 1.6f, 0.51f, 1.0f, 1.3f, 0.5f},
    {0.25f, 1.3f, 0.46f, 1.0f, 1.0f, 0.6f},  {0.2f, 1.6f, 0.3f, 1.0f, 1.0f, 0.5f},   {0.35f, 1.2f, 0.3f, 1.5f, 1.15f, 0.4f},
    {0.25f, 1.3f, 0.46f, 1.0f, 1.0f, 0.6f},  {0.27f, 1.6f, 0.4f, 1.0f, 1.35f, 0.5f}, {0.25f, 1.3f, 0.46f, 1.0f, 1.0f, 0.6f},
    {0.27f, 1.4f, 0.4f, 1.29f, 1.3f, 0.4f},  {0.25f, 1.8f, 0.55f, 1.2f, 1.3f, 0.4f}, {0.2f, 1.1f, 0.25f, 1.0f, 1.0f, 0.5f},
    {0.25f, 1.0f, 0.25f, 1.0f, 1.3f, 0.5f},  {0.2f, 1.3f, 0.4f, 1.0f, 1.0f, 0.5f},   {0.2f, 1.3f, 0.4f, 1.0f, 1.0f, 0.5f},
    {0.2f, 1.3f, 0.4f, 1.0f, 1.0f, 0.5f},
};

namespace {

// One gathered zone light: position, colour (w the intensity), the light word, its
// flags, the valid byte.
struct ZoneLightRecord {
    float m_Position[4];
    float m_Colour[4];
    uint32_t m_Word;
    uint32_t m_Flags;
    uint8_t m_Valid;
    uint8_t m_Pad[7];
};
// The records go to the environment as a plain array to fill, so their size and layout must stay
// as they are.
static_assert(sizeof(ZoneLightRecord) == 48);

constexpr int kSlots = 3;

float Length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Scales (r, g, b) to `limit` when longer; true when it did.
bool LimitLength3(float* v, float limit)
{
    const float length = Length3(v);
    // With a limit of zero or more, a zero vector leaves here, so the division below has a
    // positive length.
    if (length <= limit) return false;
    for (int i = 0; i < 3; ++i) v[i] *= limit / length;
    return true;
}

}  // namespace

const float* XItemLighting::LevelRow()
{
    // Rows are shifted by one: index 2 reads row 3, while -1 or an index past the table reads row
    // 0.
    const int row = GetCurrentLevelRowIndex() + 1;
    return s_LevelLighting[row >= 0 && row < kLevelRows ? row : 0];
}

void XItemLighting::ResetLights()
{
    m_TargetAmbient = {0, 0, 0, 1};
    m_CurrentAmbient = {1, 1, 1, 1};
}

void XItemLighting::SampleFloor(const KWFaceHit& hit, const KWVector& point)
{
    const float* row = LevelRow();
    const KWVector c = hit.GetColourAt(point, KWFaceHit::kColourAtVertex);
    float t[4] = {c.x * row[4], c.y * row[4], c.z * row[4], 1.0f};
    if (LimitLength3(t, row[1])) t[3] = 0.0f;
    const float length = Length3(t), weight = row[5];
    // Mixes the colour with a grey of half its length. With weight 0.5, (1, 0, 0) becomes (0.75,
    // 0.25, 0.25). The fourth value is mixed too, but Compute resets it.
    for (float& v : t) v = v * weight + length * 0.5f * (1.0f - weight);
    m_TargetAmbient = {t[0], t[1], t[2], t[3]};
}

bool XItemLighting::Compute(const KWVector& position, uint32_t flags)
{
    const float* row = LevelRow();
    const bool snap = (flags & COMPUTE_SNAP) != 0;
    m_TargetAmbient.w = 1.0f;
    m_CurrentAmbient.w = 0.0f;
    float* current = &m_CurrentAmbient.x;
    const float* target = &m_TargetAmbient.x;
    // Each call closes a tenth of the gap, whatever the frame time, so ten calls cover about 65
    // percent.
    for (int i = 0; i < 4; ++i) current[i] = snap ? target[i] : current[i] + (target[i] - current[i]) * 0.1f;

    const KWVector raised{position.x, position.y + 1.0f, position.z, position.w};
    ZoneLightRecord records[kSlots];
    // Slots left unfilled, or no environment at all, then read as not valid.
    std::memset(records, 0, sizeof records);
    if (KWItemEnv* env = KWItemEnv::GetInstance()) {
        KWVector average;
        env->GatherZoneLightsAt(&average, records, kSlots, raised, {0, 1, 0, 0}, 255);
    }

    float directions[kSlots][4] = {}, colours[kSlots][4] = {};
    float sum[3] = {0, 0, 0}, total = 0.0f;
    for (int s = 0; s < kSlots; ++s) {
        const ZoneLightRecord& r = records[s];
        if (!r.m_Valid) {
            if (s == kSlots - 1) {  // the default light fills an empty third slot
                const float c = row[0];
                const float d[4] = {0.894427f, -0.447214f, 0.0f, 0.0f}, k[4] = {c, c, c, 1.0f};
                std::memcpy(directions[s], d, sizeof d);
                std::memcpy(colours[s], k, sizeof k);
            }
            continue;
        }
        std::memcpy(colours[s], r.m_Colour, 3 * sizeof(float));
        LimitLength3(colours[s], row[3]);
        float* d = directions[s];
        // Points from the light to the raised position; a light right at that position keeps its
        // near-zero direction undivided.
        for (int i = 0; i < 3; ++i) d[i] = (&raised.x)[i] - r.m_Position[i];
        const float length = Length3(d);
        if (length > 0.00001f)
            for (int i = 0; i < 3; ++i) d[i] /= length;
        // The intensity weighs the shadow direction and does not scale the colour. Of two lights
        // with intensity 1, one flagged 0x4, the flagged one has 5 of the 6 parts.
        const float weight = r.m_Colour[3] * ((r.m_Flags & 0x4) ? 5.0f : 1.0f);
        for (int i = 0; i < 3; ++i) sum[i] += d[i] * weight;
        total += weight;
    }

    if (XGameView* view = (flags & COMPUTE_SHADOW_SOURCE) ? XGameView::GetCurrent() : nullptr) {
        if (total > 0.001f) {
            // Steps from the item back along the mean light direction, toward the lights. The
            // default light adds nothing to the total, so alone it leaves the point not valid.
            view->m_LightPoint = {position.x - sum[0] / total, position.y - sum[1] / total, position.z - sum[2] / total,
                                  0.0f};
            view->m_LightStrength = total;
            view->m_LightValid = 1;
        } else {
            view->m_LightValid = 0;
        }
    }

    for (int s = 0; s < kSlots; ++s) {
        float* d = m_LightSet.m_Directions[s];
        float* c = m_LightSet.m_Colours[s];
        for (int i = 0; i < 4; ++i) {
            // Empty slots hold zeros, so a light that is gone fades out instead of vanishing.
            // Blended directions can be shorter than 1 on the way.
            d[i] = snap ? directions[s][i] : d[i] + (directions[s][i] - d[i]) * 0.05f;
            c[i] = snap ? colours[s][i] : c[i] + (colours[s][i] - c[i]) * 0.05f;
        }
    }
    // The ambient floor is applied to the stored copy, so the smoothed value itself can stay
    // darker.
    for (int i = 0; i < 3; ++i) m_LightSet.m_Ambient[i] = std::max(current[i], row[2]);
    m_LightSet.m_Ambient[3] = 0.0f;
    return true;
}
