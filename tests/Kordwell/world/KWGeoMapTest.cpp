// The map object: lookups, distances, zone lights and the item environment's map
// lookups, over maps the builder makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "Kordwell/anim/WrapCurveTime.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::MapFileFixture;
using TestSupport::MapSpec;

TEST(KWGeoMap, LookupTreeAndSegmentsFollowThePlanes)
{
    MapFileFixture f({MapSpec::Row(20)});
    ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
    KWGeoMap* m = f.Map(0);
    EXPECT_EQ(m->GetZoneIndexAt({5, 5, 0, 1}), 0);
    EXPECT_EQ(m->GetZoneIndexAt({10, 5, 0, 1}), 1);    // on a plane: the front child
    EXPECT_EQ(m->GetZoneIndexAt({195, 5, 0, 1}), 19);
    EXPECT_EQ(m->GetZoneIndexAt({5, 150, 0, 1}), 255);  // the leaf outside every zone

    int16_t zones[16];
    ASSERT_EQ(m->ZonesAlongSegment({1, 5, 0, 1}, {199, 5, 0, 1}, zones), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(zones[i], i);
    ASSERT_EQ(m->ZonesAlongSegment({55, 5, 0, 1}, {35, 5, 0, 1}, zones), 3);  // near to far
    EXPECT_EQ(zones[0], 5);
    EXPECT_EQ(zones[1], 4);
    EXPECT_EQ(zones[2], 3);
    // A slanting segment that leaves the map through its top (y = 100, the root's plane)
    // at x = 5 + 30 x 95 / 145, about 24.7: the zones up to there only, either way along.
    ASSERT_EQ(m->ZonesAlongSegment({5, 5, 0, 1}, {35, 150, 0, 1}, zones), 3);
    EXPECT_EQ(std::vector<int16_t>(zones, zones + 3), (std::vector<int16_t>{0, 1, 2}));
    ASSERT_EQ(m->ZonesAlongSegment({35, 150, 0, 1}, {5, 5, 0, 1}, zones), 3);
    EXPECT_EQ(std::vector<int16_t>(zones, zones + 3), (std::vector<int16_t>{2, 1, 0}));
}

TEST(KWGeoMap, GatheredZonesFollowPortalDistancesWithinTheCapacity)
{
    MapFileFixture f({MapSpec::Row(3)});
    ASSERT_TRUE(f.Linked());
    KWGeoMap* m = f.Map(0);
    int out[8];
    EXPECT_EQ(m->GatherZonesInRange({15, 5, 0, 1}, 0.0f, out, 8), 1);  // range 0: only the zone itself
    EXPECT_EQ(out[0], 1);
    ASSERT_EQ(m->GatherZonesInRange({15, 5, 0, 1}, 6.0f, out, 8), 3);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(m->GatherZonesInRange({15, 5, 0, 1}, 6.0f, out, 2), 2);  // never past the capacity
    EXPECT_EQ(m->GatherZonesInRange({15, 5, 0, 1}, 4.0f, out, 8), 1);
    EXPECT_EQ(m->GatherZonesInRange({15, 500, 0, 1}, 1e6f, out, 8), 0);  // outside every zone
    KWBox box{{14, 4, -1, 0}, {16, 6, 1, 0}};
    EXPECT_EQ(m->GatherZonesNearBox(box, out, 8), 1);

    EXPECT_EQ(m->FindNearestPortal({9, 5, 0, 1}), 0);
    EXPECT_EQ(m->FindNearestPortal({19, 5, 0, 1}), 1);
    // Portal 0 is the quad x = 10, y 0..10, z -5..5: the nearest point of it and the
    // distance to it.
    const struct {
        KWVector point, closest;
        float distance;
    } nearest[] = {
        {{7, 5, 0, 1}, {10, 5, 0, 0}, 3.0f},
        {{7, 2, 3, 1}, {10, 2, 3, 0}, 3.0f},
        {{12, 12, 0, 1}, {10, 10, 0, 0}, std::sqrt(8.0f)},
        {{10, -3, 7, 1}, {10, 0, 5, 0}, std::sqrt(13.0f)},
        {{14, 8, -4, 1}, {10, 8, -4, 0}, 4.0f},
    };
    for (const auto& c : nearest) {
        KWVector closest{-1, -1, -1, -1};
        EXPECT_NEAR(m->GetPortal(0)->DistanceToPoint(c.point, &closest), c.distance, 1e-5f) << c.point.y;
        EXPECT_NEAR(closest.x, c.closest.x, 1e-5f) << c.point.y;
        EXPECT_NEAR(closest.y, c.closest.y, 1e-5f) << c.point.y;
        EXPECT_NEAR(closest.z, c.closest.z, 1e-5f) << c.point.y;
        EXPECT_EQ(closest.w, 0.0f);
    }
    KWVector centre;
    m->GetPortal(1)->GetCentre(&centre);
    EXPECT_FLOAT_EQ(centre.x, 20.0f);
    EXPECT_FLOAT_EQ(centre.y, 5.0f);
    EXPECT_EQ(m->GetPortal(2), nullptr);

    // A group of two portals towards zone 2: the far one (x = 10) first, the near one
    // (x = 20) second. Any portal of the group within range brings its target in.
    MapSpec grouped = MapSpec::Row(3);
    grouped.zones[1].entries = {{1, 0, 0, 0, 1}, {1, 2, 0, 1, 0}, {1, 2, 1, 0, 0}};
    MapFileFixture g({grouped}, "LEVEL2");
    ASSERT_TRUE(g.Linked());
    ASSERT_EQ(g.Map(0)->GatherZonesInRange({18, 5, 0, 1}, 3.0f, out, 8), 2);
    EXPECT_EQ(out[1], 2);

    // An outline replaces the corners: portal 0's is the square y 0..4, z -2..2 at
    // x = 10 (centre y 2), portal 1's a bare edge of two points (no triangle at all).
    MapSpec outlined = MapSpec::Row(3);
    outlined.portals[0].outline = {{10, 0, -2, 1, 0, 0, 0}, {10, 4, -2, 1, 0, 0, 0}, {10, 4, 2, 1, 0, 0, 0},
                                   {10, 0, 2, 1, 0, 0, 0}};
    outlined.portals[1].outline = {{20, 0, 0, 1, 0, 0, 0}, {20, 10, 0, 1, 0, 0, 0}};
    MapFileFixture o({outlined}, "LEVEL3");
    ASSERT_TRUE(o.Linked()) << GetGeoLinkContext().m_Message;
    KWVector onOutline;
    EXPECT_NEAR(o.Map(0)->GetPortal(0)->DistanceToPoint({7, 8, 1, 1}, &onOutline), 5.0f, 1e-5f);
    EXPECT_NEAR(onOutline.y, 4.0f, 1e-5f);
    EXPECT_NEAR(onOutline.z, 1.0f, 1e-5f);
    o.Map(0)->GetPortal(0)->GetCentre(&centre);
    EXPECT_FLOAT_EQ(centre.x, 10.0f);
    EXPECT_FLOAT_EQ(centre.y, 2.0f);
    EXPECT_FLOAT_EQ(centre.z, 0.0f);
    // Cut to its first three points (the fourth is now data beyond the outline): their mean.
    o.Map(0)->GetPortal(0)->Outline()->m_VertexCount = 3;
    o.Map(0)->GetPortal(0)->GetCentre(&centre);
    EXPECT_FLOAT_EQ(centre.x, 10.0f);
    EXPECT_FLOAT_EQ(centre.y, 8.0f / 3.0f);
    EXPECT_FLOAT_EQ(centre.z, -2.0f / 3.0f);
    EXPECT_FLOAT_EQ(o.Map(0)->GetPortal(1)->DistanceToPoint({20, 5, 0, 1}, nullptr), 1.8446744e19f);
    o.Map(0)->GetPortal(1)->GetCentre(&centre);
    EXPECT_FLOAT_EQ(centre.x, 20.0f);
    EXPECT_FLOAT_EQ(centre.y, 5.0f);
}

// A box is outside a zone's clip rectangle when all eight corners are near, or all lie
// on the same outer side of it; only corners in front of the eye (W > 0) are compared.
TEST(KWGeoMap, BoxesOutsideTheClipRectangle)
{
    KWDisplay* const display = g_Display;
    g_Display = nullptr;  // no display: screen origin 0, 0
    // W = z: a point at depth z lands at (x / z, y / z).
    KWMatrix m = KWMatrix::Identity();
    m.SetRow(2, {0, 0, 1, 1});
    m.SetRow(3, {0, 0, 0, 0});
    const float rect[6] = {0, 0, 10, 10, 0.5f, 0};
    const struct {
        const char* name;
        KWBox box;
        int expected;
    } cases[] = {
        {"inside", {{2, 2, 1, 0}, {4, 4, 2, 0}}, -1},
        {"straddling the right edge", {{5, 2, 1, 0}, {40, 4, 2, 0}}, -1},
        {"all right", {{30, 2, 1, 0}, {40, 4, 2, 0}}, 0},
        {"all left", {{-40, 2, 1, 0}, {-30, 4, 2, 0}}, 0},
        {"all above", {{2, -40, 1, 0}, {4, -30, 2, 0}}, 0},
        {"all below", {{2, 30, 1, 0}, {4, 40, 2, 0}}, 0},
        {"touching the right edge", {{10, 2, 1, 0}, {20, 4, 1, 0}}, -1},
        {"touching the bottom edge", {{2, 10, 1, 0}, {4, 20, 1, 0}}, -1},
        {"all near", {{2, 2, 0.1f, 0}, {4, 4, 0.2f, 0}}, 0},
        // Corners on the eye plane (W = 0) are near only, never right of the rectangle.
        {"right but for corners at W = 0", {{30, 2, 0, 0}, {40, 4, 2, 0}}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(KWGeoMap::TestBoxInRect(rect, c.box, m), c.expected) << c.name;
    g_Display = display;
}

TEST(KWGeoMap, ZoneLightsEvaluateTheirFactors)
{
    MapSpec s = MapSpec::Row(1);
    MapSpec::Light point;  // range falloff, white-ish
    point.position[0] = 5;
    point.colour = 0x00804020;
    point.range = 10;
    point.word = 0x1234;
    MapSpec::Light spot;   // 90-degree cone along +x, no range falloff
    spot.kind = 4;
    spot.cone = 90;
    spot.direction[0] = 1;
    spot.colour = 0x00FFFFFF;
    MapSpec::Light off = point;
    off.flags = 0;
    s.lights = {point, spot, off};
    s.zones[0].lights = {0, 1, 2};
    MapFileFixture f({s});
    ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
    KWGeoMap* m = f.Map(0);

    const KWGeoMapLight* sp = m->GetLight(1);
    EXPECT_FLOAT_EQ(sp->Evaluate({10, 0, 0, 1}, {0, 1, 0, 0}, false), 1.0f);          // along its direction
    EXPECT_FLOAT_EQ(sp->Evaluate({0, 10, 0, 1}, {0, 1, 0, 0}, false), 0.0f);          // at right angles
    EXPECT_NEAR(sp->Evaluate({10, 10, 0, 1}, {0, 1, 0, 0}, false), 2 * std::sqrt(0.5f) - 1, 1e-5f);
    EXPECT_FLOAT_EQ(m->GetLight(0)->Evaluate({5, 5, 0, 1}, {0, 1, 0, 0}, false), 0.5f);

    uint8_t records[4 * 48];
    KWVector avg;
    // Outside the point light's range, behind the spot: nothing.
    EXPECT_EQ(m->GatherZoneLights(&avg, records, 4, {-5, 50, 0, 1}, {0, 1, 0, 0}, 255), 0);
    EXPECT_EQ(avg.x + avg.y + avg.z + avg.w, 0.0f);
    ASSERT_EQ(m->GatherZoneLights(&avg, records, 4, {5, 5, 0, 1}, {0, 1, 0, 0}, 0), 2);
    float first[8];
    std::memcpy(first, records, sizeof first);
    EXPECT_FLOAT_EQ(first[0], 5.0f);
    EXPECT_FLOAT_EQ(first[4], 0x20 * 0.5f / 128.0f);
    EXPECT_FLOAT_EQ(first[7], 0.5f);
    EXPECT_EQ(records[40], 1);
    EXPECT_EQ(m->GatherZoneLights(&avg, records, 1, {5, 5, 0, 1}, {0, 1, 0, 0}, 0), 1);  // the maximum

    // Zone 255: the zone is looked up from the point. The spot gives 2 cos 45 - 1 there;
    // the average halves its running sum at each light: point (f 0.5), then spot.
    ASSERT_EQ(m->GatherZoneLights(&avg, records, 4, {5, 5, 0, 1}, {0, 1, 0, 0}, 255), 2);
    const float spotF = 2 * std::sqrt(0.5f) - 1;
    float second[8];
    std::memcpy(second, records + 48, sizeof second);
    EXPECT_FLOAT_EQ(second[0], 0.0f);
    EXPECT_NEAR(second[4], 255 * spotF / 128.0f, 1e-5f);
    EXPECT_NEAR(second[7], spotF, 1e-6f);
    uint32_t word, flags;
    std::memcpy(&word, records + 32, 4);
    std::memcpy(&flags, records + 36, 4);
    EXPECT_EQ(word, 0x1234u);
    EXPECT_EQ(flags & 0xFF, 1u);
    EXPECT_NEAR(avg.x, (0x20 * 0.25f + 255 * spotF) * 0.5f / 128.0f, 1e-5f);  // 0.4438
    EXPECT_NEAR(avg.y, (0x40 * 0.25f + 255 * spotF) * 0.5f / 128.0f, 1e-5f);  // 0.4751
    EXPECT_NEAR(avg.z, (0x80 * 0.25f + 255 * spotF) * 0.5f / 128.0f, 1e-5f);  // 0.5376
    EXPECT_NEAR(avg.w, 0.3321068f, 1e-5f);
    EXPECT_EQ(m->GatherZoneLights(&avg, records, 4, {5, 500, 0, 1}, {0, 1, 0, 0}, 255), 0);  // leaf 255
}

// A map of one zone without a lookup tree: every point lies outside its zones. Past
// its zone record lie records that list a lit light, where zone 1 and zone 255 would
// be: neither the lookup's no-zone answer nor a zone past the last may reach them.
TEST(KWGeoMap, ZoneLightsOutsideTheZonesGiveNothing)
{
    struct Raw {
        KWGeoMap map;
        KWGeoMapZone beyond[255];
        int16_t indices[2];
        KWGeoMapLight light;
    };
    auto raw = std::make_unique<Raw>();
    std::memset(static_cast<void*>(raw.get()), 0, sizeof(Raw));
    const auto rel = [](const void* field, const void* target) {
        return int32_t(reinterpret_cast<const uint8_t*>(target) - reinterpret_cast<const uint8_t*>(field));
    };
    KWGeoMap& m = raw->map;
    m.m_ZoneCount = 1;
    m.m_LightCount = 1;
    m.m_Lights = rel(&m.m_Lights, &raw->light);
    raw->light.m_Flags = 1;  // no factors: full strength everywhere
    raw->light.m_Colour = 0x00FFFFFF;
    for (KWGeoMapZone* z : {&raw->beyond[0], &raw->beyond[254]}) {  // zones 1 and 255
        z->m_LightCount = 1;
        z->m_Lights = rel(&z->m_Lights, raw->indices);
    }
    ASSERT_EQ(m.GetZoneIndexAt({5, 5, 0, 1}), KWGeoMap::kNoZone);
    uint8_t records[4 * 48];
    for (const int zone : {255, 1}) {
        KWVector avg{1, 1, 1, 1};
        EXPECT_EQ(m.GatherZoneLights(&avg, records, 4, {5, 5, 0, 1}, {0, 1, 0, 0}, zone), 0) << zone;
        EXPECT_EQ(avg.x + avg.y + avg.z + avg.w, 0.0f) << zone;
    }
}

// Range falloff of a light at the origin with range 10: full inside the inner fraction
// (or when it is 1 or more), then (1 - w) / (1 - inner) with w the distance over the
// range, a negative inner counting as 0; nothing at the range or beyond it.
TEST(KWGeoMap, RangeFalloffFollowsTheInnerFraction)
{
    const struct {
        float inner;
        KWVector at;
        float value;
    } cases[] = {
        {0.5f, {2.5f, 0, 0, 1}, 1.0f},     // w 0.25, inside the inner fraction
        {0.5f, {0, 5, 0, 1}, 1.0f},        // w 0.5, on it
        {0.5f, {0, 0, -7.5f, 1}, 0.5f},    // w 0.75: 0.25 / 0.5
        {0.0f, {6, 8, 0, 1}, 0.0f},        // w 1: at the range
        {0.0f, {7, 7, 0, 1}, 1.0f - std::sqrt(98.0f) / 10.0f},  // each component within, w 0.99
        {0.0f, {8, 8, 0, 1}, 0.0f},        // each component within, beyond the range
        {0.0f, {10, 0, 0, 1}, 0.0f},       // a component at the range
        {-0.5f, {2.5f, 0, 0, 1}, 0.75f},   // a negative inner counts as 0
        {1.5f, {0, 9, 0, 1}, 1.0f},        // an inner of 1 or more: no falloff
    };
    for (const auto& c : cases) {
        KWGeoMapLight l{};
        l.m_Kind = 1;
        l.m_Range = 10.0f;
        l.m_Inner = c.inner;
        EXPECT_NEAR(l.Evaluate(c.at, {0, 1, 0, 0}, false), c.value, 1e-5f)
            << "inner " << c.inner << " at " << c.at.x << " " << c.at.y << " " << c.at.z;
    }
}

// A directional zone light lights the faces turned towards it by the cosine between its
// reversed direction and the normal, wherever they are; faces turned away get nothing.
TEST(KWGeoMap, DirectionalZoneLightsLightTheFacesTurnedToThem)
{
    MapSpec s = MapSpec::Row(1);
    MapSpec::Light down;  // shining straight down
    down.kind = 8;
    down.direction[1] = -1;
    down.colour = 0x00FFFFFF;
    s.lights = {down};
    s.zones[0].lights = {0};
    MapFileFixture f({s});
    ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
    const KWGeoMapLight* light = f.Map(0)->GetLight(0);
    const struct {
        KWVector normal;
        float value;
    } cases[] = {{{0, 1, 0, 0}, 1.0f}, {{0.6f, 0.8f, 0, 0}, 0.8f}, {{0, -1, 0, 0}, 0.0f},
                 {{1, 0, 0, 0}, 0.0f},  {{0, -0.8f, 0.6f, 0}, 0.0f}};
    for (const auto& c : cases)
        for (const KWVector& at : {KWVector{0, 0, 0, 1}, KWVector{40, -7, 3, 1}})
            EXPECT_NEAR(light->Evaluate(at, c.normal, false), c.value, 1e-6f)
                << c.normal.x << " " << c.normal.y << " " << c.normal.z;
}

// The facing factor counts only when the caller asks for it: the cosine between the
// normal and the direction to the light, nothing for a face turned away. A light
// without it is not dimmed by the facing, asked or not.
TEST(KWGeoMap, FacingFactorCountsOnlyWhenAskedFor)
{
    const struct {
        uint16_t kind;
        KWVector normal;
        bool useFacing;
        float value;
    } cases[] = {
        {2, {0, 1, 0, 0}, true, 1.0f},     // facing the light above
        {2, {0.6f, 0.8f, 0, 0}, true, 0.8f},
        {2, {0, -1, 0, 0}, true, 0.0f},    // turned away
        {2, {0, -1, 0, 0}, false, 1.0f},   // turned away, facing not asked for
        {0, {0, -1, 0, 0}, true, 1.0f},    // no facing factor to ask for
    };
    for (const auto& c : cases) {
        KWGeoMapLight l{};
        l.m_Kind = c.kind;
        l.m_Position[1] = 10.0f;  // straight above the point
        EXPECT_NEAR(l.Evaluate({0, 0, 0, 1}, c.normal, c.useFacing), c.value, 1e-6f)
            << "kind " << c.kind << " normal " << c.normal.x << " " << c.normal.y << " facing " << c.useFacing;
    }
}

TEST(KWGeoMap, PlacementsBuildMatricesAndPickFrames)
{
    MapSpec::Placement p;
    p.position[0] = 3;
    p.rotation[1] = 1.5707964f;
    p.scale[0] = 2;
    p.frames = {7, 8, 9};
    p.wrap = 1;
    MapSpec s = MapSpec::Row(1);
    s.placements = {p};
    MapFileFixture f({s});
    ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
    KWGeoMapPlacement* placement = f.Map(0)->GetPlacement(0);
    const KWMatrix m = KWGeoMap::BuildMatrixFromPlacement(*placement);
    EXPECT_FLOAT_EQ(m.m[3][0], 3.0f);
    EXPECT_NEAR(std::sqrt(m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2]), 2.0f, 1e-5f);
}

// Frame tracks of each blend kind: the key pair and the blend (x 256, truncated) that
// the track's time gives.
TEST(KWGeoMap, PickFramesBlendsByTheTracksKind)
{
    const struct Case {
        std::vector<int16_t> frames;
        uint8_t wrap, blend;
        float rate, time;
        uint16_t key0, key1;
        int blendB;
    } cases[] = {
        {{7, 8, 9}, 1, 0, 1.0f, 2.5f, 7, 8, 128},      // loops over 2 keys' span: t = 0.5
        {{7, 8, 9}, 1, 0, 0.5f, 1.5f, 7, 8, 192},      // the rate scales the time: t = 0.75
        {{7, 8, 9}, 0, 0, 1.0f, 7.0f, 9, 9, 0},        // clamped at the last key, both keys capped
        {{7, 8, 9}, 1, 1, 1.0f, 0.25f, 7, 8, 37},      // (1 - cos(pi/4)) / 2 = 0.1464
        {{7, 8, 9}, 1, 1, 1.0f, 1.75f, 8, 9, 218},     // (1 - cos(3pi/4)) / 2 = 0.8536
        {{7, 8}, 1, 2, 1.0f, 0.25f, 7, 8, 37},         // kind 2 with one span eases like kind 1
        {{7, 8, 9, 10, 11}, 1, 2, 1.0f, 1.0f, 7, 8, 74},     // ease in: 1 - cos(pi/4) = 0.2929
        {{7, 8, 9, 10, 11}, 1, 2, 1.0f, 3.25f, 9, 10, 64},   // linear in the middle: 0.25
        {{7, 8, 9, 10, 11}, 1, 2, 1.0f, 5.5f, 10, 11, 236},  // ease out: sin(3pi/8) = 0.9239
        {{7, 8, 9, 10, 11}, 0, 2, 1.0f, 9.0f, 10, 11, 255},  // held at the end: sin(pi/2) = 1, kept below 1
    };
    MapSpec s = MapSpec::Row(1);
    for (const Case& c : cases) {
        MapSpec::Placement p;
        p.frames = c.frames;
        p.wrap = c.wrap;
        p.blend = c.blend;
        p.rate = c.rate;
        s.placements.push_back(p);
    }
    MapFileFixture f({s});
    ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        g_CurrentRenderState = KWRenderState::Default();
        KWGeoMap::PickFrames(*f.Map(0)->GetPlacement(uint32_t(i)), c.time);
        EXPECT_EQ(g_CurrentRenderState.keyB[0], c.key0) << "case " << i;
        EXPECT_EQ(g_CurrentRenderState.keyB[1], c.key1) << "case " << i;
        EXPECT_EQ(int(g_CurrentRenderState.blendB), c.blendB) << "case " << i;
        EXPECT_TRUE(g_CurrentRenderState.flags & 0x1000) << "case " << i;
    }
}

// Zone 0's object tree: a root with three children, A (box x 0..4, objects 0 and a
// disabled 1), B (box x 6..9, an inner node over object 2) and C (disabled, object 3 far
// out at x 40). Objects 0 and 3 place an entity with a unit box (3 scaled 2 along x),
// 1 and 2 an entity the file lacks.
// Zone 1's tree has a disabled root.
TEST(KWGeoMap, ObjectTreeQueriesAndBoundsFollowTheEnabledNodes)
{
    constexpr HashCode kCube = 0x02000200u;
    MapSpec s = MapSpec::Row(2);
    s.placements.resize(4);
    s.placements[0].position[0] = 2, s.placements[0].position[1] = 2;
    s.placements[0].entity = kCube;
    s.placements[3].position[0] = 40;
    s.placements[3].scale[0] = 2;
    s.placements[3].entity = kCube;
    s.placements[1].entity = s.placements[2].entity = 0x02000999u;  // no such entity: no bounds
    s.placements[2].position[0] = 7;
    MapSpec::ObjectNode a, b, b1, c;
    a.leaves = {{0, 8}, {1, 0}};
    b1.leaves = {{2, 8}};
    b.children = {{b1, {6, 0, -1, 9, 4, 1}}};
    c.flags = 0;
    c.leaves = {{3, 8}};
    for (int z = 0; z < 2; ++z) {
        s.zones[size_t(z)].hasObjects = true;
        s.zones[size_t(z)].objects = {0, 1, 2, 3};
        s.zones[size_t(z)].hasTree = true;
    }
    s.zones[0].tree.children = {{a, {0, 0, -1, 4, 4, 1}}, {b, {6, 0, -1, 9, 4, 1}}, {c, {0, 0, -1, 9, 4, 1}}};
    s.zones[1].tree.flags = 0;
    s.zones[1].tree.leaves = {{0, 8}};
    const auto addCube = [](TestSupport::GeoFileBuilder& g) {
        const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
        g.AddEntityEntry(kCube, g.AddEntity(0, 0x600, 84, 1.0f, lo, hi));
    };
    MapFileFixture f({s}, "LEVEL1", addCube);
    ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
    KWGeoMap* m = f.Map(0);
    KWGeoMapObjectNode* root = m->m_Zones[0].Objects()->Tree();
    ASSERT_NE(root, nullptr);

    // Installing grew C's bounds to the scaled box of object 3 (x 38..42); A already
    // held object 0's box (x 1..3) and keeps its own.
    const float grownC[6] = {0, -1, -1, 42, 4, 1}, keptA[6] = {0, 0, -1, 4, 4, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(root->Children()[2].m_Bounds[i], grownC[i]) << i;
        EXPECT_FLOAT_EQ(root->Children()[0].m_Bounds[i], keptA[i]) << i;
    }
    {
        // A map without a zone lookup tree is installed the same way.
        MapSpec bare = s;
        bare.tree.clear();
        MapFileFixture g({bare}, "LEVEL1", addCube);
        ASSERT_TRUE(g.Linked()) << GetGeoLinkContext().m_Message;
        ASSERT_EQ(g.Map(0)->m_Tree, 0);
        KWGeoMapObjectNode* bareRoot = g.Map(0)->m_Zones[0].Objects()->Tree();
        for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(bareRoot->Children()[2].m_Bounds[i], grownC[i]) << i;
    }

    using Found = std::vector<uint32_t>;
    const struct {
        const char* name;
        KWVector centre;
        float radius;
        Found found;
    } spheres[] = {
        {"inside A", {2, 2, 0, 0}, 0.5f, {0}},
        {"between A and B, short of both", {5, 2, 0, 0}, 0.5f, {}},
        {"between A and B, touching both", {5, 2, 0, 0}, 1.0f, {0, 2}},
        {"inside the disabled C only", {40, 0, 0, 0}, 1.0f, {}},
    };
    uint32_t out[8];
    for (const auto& q : spheres) {
        const int n = m->CollectObjectsInSphere(root, q.centre, q.radius, out, 8);
        EXPECT_EQ(Found(out, out + std::max(n, 0)), q.found) << q.name;
    }
    EXPECT_EQ(m->CollectObjectsInSphere(root, {5, 2, 0, 0}, 1.0f, out, 1), 1);  // never past the capacity
    EXPECT_EQ(out[0], 0u);

    const struct {
        const char* name;
        KWVector start, delta;
        Found found;
    } rays[] = {
        {"through A and B", {-5, 2, 0, 0}, {20, 0, 0, 0}, {0, 2}},
        {"ending inside A", {-5, 2, 0, 0}, {8, 0, 0, 0}, {0}},
        {"passing over A's corner (bounds overlap, segment misses)", {-2, 3, 0, 0}, {4, 4, 0, 0}, {}},
        {"above everything", {-5, 20, 0, 0}, {60, 0, 0, 0}, {}},
    };
    for (const auto& r : rays) {
        KWRayQuery q;
        q.Init(r.start, r.delta, 0, 0, 0, 0);
        const int n = m->CollectObjectsAlongRay(root, q, out, 8);
        EXPECT_EQ(Found(out, out + std::max(n, 0)), r.found) << r.name;
    }

    KWGeoMapObjectNode* off = m->m_Zones[1].Objects()->Tree();
    EXPECT_EQ(m->CollectObjectsInSphere(off, {2, 2, 0, 0}, 5.0f, out, 8), 0);
    KWRayQuery q;
    q.Init({-5, 2, 0, 0}, {20, 0, 0, 0}, 0, 0, 0, 0);
    EXPECT_EQ(m->CollectObjectsAlongRay(off, q, out, 8), 0);
}

TEST(WrapCurveTime, ClampLoopAndPingPong)
{
    struct Case {
        float start, end;
        int mode;
        float t, expected;
    } cases[] = {
        {10, 20, 1, 25, 15}, {10, 20, 2, 25, 15}, {10, 20, 2, 15, 15}, {10, 20, 1, 15, 15},
        {10, 20, 2, 12, 18}, {10, 20, 0, 25, 20}, {10, 20, 0, -30, -20}, {10, 10, 1, 5, 10},
        {10, 20, 7, 5, 10},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(WrapCurveTime(c.start, c.end, c.mode, c.t), c.expected);
}

class MapLookups : public ::testing::Test {
protected:
    void SetUp() override { m_Env = new TestSupport::TestItemEnv; }
    void TearDown() override { delete m_Env; }
    TestSupport::TestItemEnv* m_Env = nullptr;
};

TEST_F(MapLookups, ZoneCodesPathsAndPortalsOfTwoMaps)
{
    MapSpec a = MapSpec::Row(2), b = MapSpec::Row(3);
    a.paths = {0x1F000001u, 0x1F000005u};
    b.paths = {0x1F000007u};
    MapFileFixture f({a, b});
    ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
    KWItemAnimator_Map* m0 = m_Env->AddMap(f.File(), MapFileFixture::Code(0), nullptr);
    KWItemAnimator_Map* m1 = m_Env->AddMap(f.File(), MapFileFixture::Code(1), nullptr);
    ASSERT_TRUE(m0 && m1);
    EXPECT_FLOAT_EQ(m1->m_Bounds.m_Max.x, 30.0f);  // Bind copied the map's box
    m1->m_Bounds = {{100, -10, -10, 0}, {200, 100, 10, 0}};  // move map 1 aside for the point routing

    EXPECT_EQ(m_Env->GetZoneCode({15, 5, 0, 1}), 0x0101);
    EXPECT_EQ(m_Env->GetZoneCode({150, 5, 0, 1}), 0x0202);
    EXPECT_EQ(m_Env->GetNearestPortalId({150, 5, 0, 1}), 0x20001);
    EXPECT_EQ(m_Env->GetNearestPortalId({1, 5, 0, 1}), 0x10000);

    auto code = [](void* p) { return p ? *static_cast<HashCode*>(p) : 0u; };
    EXPECT_EQ(code(m_Env->FindMapPath(0x1F000005u)), 0x1F000005u);
    EXPECT_EQ(code(m_Env->FindMapPath(0x1F000007u)), 0x1F000007u);  // asked of every map
    EXPECT_EQ(code(m_Env->FindMapPath(0x00020000u)), 0x1F000007u);  // index 0 of map 2
    EXPECT_EQ(m_Env->FindMapPath(0x1F000009u), nullptr);
    EXPECT_EQ(m_Env->GetPortal(0x20001), f.Map(1)->GetPortal(1));
    EXPECT_EQ(m_Env->GetPortal(0x20002), nullptr);
    ASSERT_NE(m_Env->GetPathTable(0x0200), nullptr);
    EXPECT_EQ(m_Env->GetPathTable(0x0200)->m_Count, 1);

    // Portals: visible when either side is; a zone outside the map is not.
    m1->m_State.m_Zones[2].m_Visible = 1;
    EXPECT_TRUE(m_Env->IsPortalVisible(0x0200, 1));
    EXPECT_FALSE(m_Env->IsPortalVisible(0x0200, 0));
    EXPECT_TRUE(m_Env->IsPortalVisible(0x0200, 7));   // no such portal
    EXPECT_FALSE(m_Env->IsPortalVisible(0x0205, 1));  // zone 5 of 3
    EXPECT_FALSE(m_Env->IsPortalVisible(0x0500, 1));  // no such map
    EXPECT_TRUE(m_Env->IsPortalVisibleById(0x20001));
    EXPECT_FALSE(m_Env->IsPortalVisibleById(0x20000));

    KWVector avg;
    uint8_t records[48];
    EXPECT_EQ(m_Env->GatherZoneLightsAt(&avg, records, 1, {15, 5, 0, 1}, {0, 1, 0, 0}, 255), 0);
}

TEST_F(MapLookups, MapStateBuildsObjectsFromThePlacements)
{
    MapSpec s = MapSpec::Row(2);
    s.placements.resize(33);
    s.placements[32].code = 0x0B000042u;
    s.placements[32].position[0] = 15;
    s.placements[32].flags = 0x30;
    s.placements[32].textureFrame = 4;
    s.placements[32].textureAnim = 1;
    s.textureAnims = 2;
    MapFileFixture f({s});
    ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
    KWItemAnimator_Map* m = m_Env->AddMap(f.File(), MapFileFixture::Code(0), nullptr);
    ASSERT_NE(m, nullptr);
    KWMapState& st = m->m_State;
    EXPECT_EQ(st.m_DrawnBits.GetCount(), 2);  // 33 objects: two words
    EXPECT_EQ(st.m_Values.GetCount(), 2);
    KWMapObject* o = st.GetObject(0x0B000042u);
    ASSERT_EQ(o, st.GetObject(32));
    EXPECT_EQ(o->m_HomeZone, 1);
    EXPECT_EQ(o->m_Flags, 0x30);
    EXPECT_EQ(o->m_TextureFrame, 4);
    EXPECT_EQ(o->m_TextureAnim, 1);
    EXPECT_EQ(o->m_NavIndex, -1);   // no entity
    EXPECT_EQ(o->m_Radius, 0.0f);   // empty box
    EXPECT_EQ(st.GetObject(33), nullptr);
    EXPECT_EQ(st.GetObject(0x0B000099u), nullptr);
    EXPECT_EQ(m_Env->FindMapObject(0x0B000042u), o);
}

// A map without placements has no objects to search: a code lookup passes it by and
// finds the object in the next map.
TEST_F(MapLookups, AMapWithoutObjectsAnswersNoObject)
{
    MapSpec empty = MapSpec::Row(1), placed = MapSpec::Row(1);
    placed.placements.resize(1);
    placed.placements[0].code = 0x0B000042u;
    MapFileFixture f({empty, placed});
    ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
    KWItemAnimator_Map* m0 = m_Env->AddMap(f.File(), MapFileFixture::Code(0), nullptr);
    KWItemAnimator_Map* m1 = m_Env->AddMap(f.File(), MapFileFixture::Code(1), nullptr);
    ASSERT_TRUE(m0 && m1);
    EXPECT_EQ(m0->m_State.GetObject(0x0B000042u), nullptr);
    EXPECT_EQ(m0->m_State.GetObject(0), nullptr);
    EXPECT_EQ(m_Env->FindMapObject(0x0B000042u), m1->m_State.GetObject(0));
    EXPECT_EQ(m_Env->FindMapObject(0x0B000099u), nullptr);
}

// The auxiliary records are created empty, one per entry of the map's count; whatever a
// record was given is freed with the state (objects through their virtual destructors).
// A count no memory can hold leaves the map without records.
TEST_F(MapLookups, MapStateAuxiliaryRecords)
{
    struct Counted : KWMapAuxObject {
        explicit Counted(int* deaths) : m_pDeaths(deaths) {}
        ~Counted() override { ++*m_pDeaths; }
        int* m_pDeaths;
    };
    int deaths = 0;
    for (const uint32_t count : {3u, 0x10000000u}) {
        MapSpec s = MapSpec::Row(1);
        s.auxRecords = count;
        MapFileFixture f({s});
        ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
        KWItemAnimator_Map* m = m_Env->AddMap(f.File(), MapFileFixture::Code(0), nullptr);
        ASSERT_NE(m, nullptr);
        GrowableArray<KWMapAuxRecord>& aux = m->m_State.m_AuxRecords;
        if (count != 3) {
            EXPECT_EQ(aux.GetCount(), 0);
            m_Env->ReleaseMaps();
            continue;
        }
        ASSERT_EQ(aux.GetCount(), 3);
        for (const KWMapAuxRecord& r : aux) {
            EXPECT_EQ(r.m_pObjects, nullptr);
            EXPECT_EQ(r.m_ObjectCount, 0);
            EXPECT_EQ(r.m_pBlocks[0], nullptr);
            EXPECT_EQ(r.m_pBlocks[1], nullptr);
        }
        KWMapAuxRecord& r = aux[1];
        r.m_pObjects = static_cast<KWMapAuxObject**>(MemAlloc(2 * sizeof(KWMapAuxObject*)));
        r.m_pObjects[0] = new Counted(&deaths);
        r.m_pObjects[1] = new Counted(&deaths);
        r.m_ObjectCount = 2;
        r.m_pBlocks[0] = MemAlloc(16);
        r.m_pBlocks[1] = MemAlloc(16);
        m->m_State.InitState(f.File()->GetImage(), f.Map(0), m->m_MapIndex);  // rebuilt: the old records go
        EXPECT_EQ(deaths, 2);
        EXPECT_EQ(aux.GetCount(), 3);
        EXPECT_EQ(aux[1].m_pObjects, nullptr);
        aux[0].m_pObjects = static_cast<KWMapAuxObject**>(MemAlloc(sizeof(KWMapAuxObject*)));
        aux[0].m_pObjects[0] = new Counted(&deaths);
        aux[0].m_ObjectCount = 1;
        m_Env->ReleaseMaps();  // the state goes with its animator
        EXPECT_EQ(deaths, 3);
    }
}

// A resident zone that streams parts holds one draw-instance array per part; the state
// frees them when it goes, so adding and releasing the map again leaves the engine heap
// as it was (the first round grows the environment's map records, which stay).
TEST_F(MapLookups, MapStateFreesTheZoneCachesWithIt)
{
    MapSpec s = MapSpec::Row(2);
    s.zones[0].subZone = 0x23000200u;
    MapFileFixture f({s}, "LEVEL1", [](TestSupport::GeoFileBuilder& b) {
        MapSpec::AddStreamedZone(b, 0x23000200u, {{{0, 5, 0}, 1}, {{5, 5, 0}, 1}});
    });
    ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
    const auto inUse = [] {
        std::pair<size_t, uint64_t> blocks{0, 0};
        for (const HeapBlockInfo& b : HeapBlocks(*g_CurrentHeap))
            if (!b.free) blocks = {blocks.first + 1, blocks.second + b.size};
        return blocks;
    };
    std::pair<size_t, uint64_t> before;
    for (int round = 0; round < 2; ++round) {
        before = inUse();
        KWItemAnimator_Map* m = m_Env->AddMap(f.File(), MapFileFixture::Code(0), nullptr);
        ASSERT_NE(m, nullptr);
        const KWMapZoneState* zone = m->m_State.GetZone(0);
        ASSERT_TRUE(zone->m_Resident);
        ASSERT_EQ(zone->m_CacheCount, 2u);
        ASSERT_NE(zone->m_pCaches, nullptr);
        m_Env->ReleaseMaps();
    }
    EXPECT_EQ(inUse(), before) << "blocks and bytes in use after the map went";
}

}  // namespace

namespace {

TEST_F(MapLookups, MapStateMergesHiddenSetsAndRollsZoneDepths)
{
    MapSpec s = MapSpec::Row(3);
    s.zones[1].ownSubZone = 1;  // a part that is not loaded
    MapFileFixture f({s}, "LEVEL1", [](TestSupport::GeoFileBuilder& b) { b.AddPart(); });
    ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
    KWItemAnimator_Map* m = m_Env->AddMap(f.File(), MapFileFixture::Code(0), nullptr);
    ASSERT_NE(m, nullptr);
    KWMapState& st = m->m_State;

    // Hidden sets: forced, then unforced ones keep the forced union; two unforced give
    // the intersection.
    const uint32_t a[8] = {0x6}, b[8] = {0xC};
    st.MergeHiddenZones(a, true);
    st.MergeHiddenZones(b, false);
    EXPECT_TRUE(st.IsZoneHidden(1));
    EXPECT_FALSE(st.IsZoneHidden(3));
    st.ResetPassDepths();
    EXPECT_FALSE(st.IsZoneHidden(1));
    st.MergeHiddenZones(a, false);
    st.MergeHiddenZones(b, false);
    EXPECT_FALSE(st.IsZoneHidden(1));
    EXPECT_TRUE(st.IsZoneHidden(2));
    EXPECT_FALSE(st.IsZoneHidden(3));
    EXPECT_FALSE(st.IsZoneHidden(300));

    // Rolling: {stored mark, pass depth, walked} -> {mark, seen}.
    struct Case {
        int8_t stored, depth;
        uint8_t walked;
        int8_t mark;
        uint8_t seen;
    } cases[] = {
        {3, 2, 0, 2, 0}, {-1, -2, 0, -2, 0}, {2, -1, 1, 2, 1}, {0, 3, 0, 3, 0}, {-2, 3, 0, 3, 0}, {1, 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        KWMapZoneState& z = st.m_Zones[0];
        z.m_Visible = c.stored;
        z.m_Seen = 0;
        z.m_PortalDepth = c.depth;
        z.m_Walked = c.walked;
        st.MergeZoneDepths();
        EXPECT_EQ(z.m_Visible, c.mark) << int(c.stored) << " " << int(c.depth);
        EXPECT_EQ(z.m_Seen, c.seen);
    }

    // Residency answers: zones 0 and 2 (no part of their own) came in when the map was
    // added; zone 1's part is not loaded.
    KWGeoFileHeader* h = f.File()->GetImage();
    KWGeoMap* g = f.Map(0);
    EXPECT_TRUE(st.m_Zones[0].m_Resident);
    EXPECT_FALSE(st.m_Zones[1].m_Resident);
    EXPECT_TRUE(st.LoadZone(h, g->m_Zones[1], 1));
    EXPECT_FALSE(st.LoadZone(h, g->m_Zones[1], 1));  // already in
    EXPECT_TRUE(st.UnloadZones(h, g));               // its part is not loaded
    EXPECT_FALSE(st.m_Zones[1].m_Resident);
    EXPECT_TRUE(st.m_Zones[0].m_Resident);
    EXPECT_FALSE(st.UnloadZones(h, g));              // nothing left to switch out
}

}  // namespace
