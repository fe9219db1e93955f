// Dynamic lights: the light record, handing out lights, building and selecting light
// sets, and choosing the lights for an entity's bounds.
#include "Kordwell/render/KWLightManager.h"

#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/render/KWDisplay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "tests/support/engine/HeapWalker.h"

namespace {

// Copies the four bytes in memory order, so r stays the lowest-addressed byte of the packed colour
// whatever the byte order of the machine.
uint32_t PackBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const uint8_t bytes[4] = {r, g, b, a};
    uint32_t packed;
    std::memcpy(&packed, bytes, sizeof packed);
    return packed;
}

// Zones keyed by a light's x coordinate: the zone holding it, and the zones within its range.
struct FakeZones : KWLightZoneQueries {
    // Looked up by exact float value, so a test must use the same x here as when it places the
    // light. An x with no entry means no zone holds the light.
    std::map<float, int> holding;
    std::map<float, std::vector<int>> inRange;
    int pointQueries = 0, rangeQueries = 0;
    float lastRange = -1.0f;
    int lastMax = 0;

    int ZoneIndexAt(const KWVector& p) override
    {
        ++pointQueries;
        // Uses find rather than operator[], since an inserted entry would hold 0 and make a light
        // outside every zone look as if it lay in zone 0.
        auto it = holding.find(p.x);
        return it == holding.end() ? -1 : it->second;
    }
    int ZonesInRange(const KWVector& p, float range, int* out, int max) override
    {
        ++rangeQueries;
        lastRange = range;
        lastMax = max;
        // operator[] adds an empty list for an unknown x, so such a light reaches no zones and the
        // call returns 0.
        const std::vector<int>& zones = inRange[p.x];
        int n = 0;
        // Zones past max are dropped without notice and the return value counts those written, so
        // out is never overrun.
        for (int z : zones)
            if (n < max) out[n++] = z;
        return n;
    }
};

// Owns one manager per test and puts back the global world matrix that GatherLights tests change.
// The manager is created after the base fixture's SetUp and deleted before its TearDown, with the
// leak check in between.
class LightManager : public TestHeapFixture {
protected:
    void SetUp() override
    {
        TestHeapFixture::SetUp();
        m_SavedWorld = g_Transforms.World;
        g_Transforms.World = KWMatrix::Identity();
        // Cleared for each test, so choices and colour scale left by an earlier test cannot
        // satisfy an expectation.
        g_ChosenLights = {};
        m_Lights = new KWLightManager;
    }
    void TearDown() override
    {
        // Deleting null does nothing, which lets a test delete the manager itself as long as it
        // then sets m_Lights to null.
        delete m_Lights;
        g_Transforms.World = m_SavedWorld;
        EXPECT_TRUE(HeapIsEmpty()) << "light blocks leaked";
        TestHeapFixture::TearDown();
    }
    // A point light of the given range at x (y = z = 0).
    KWLight* PointAt(float x, float range, bool zoneOnly = false)
    {
        KWLight* light = m_Lights->AllocLight();
        // Must come before SetPosition, because InitPoint zeroes the position. The zone-only flag
        // is likewise set after AllocLight, which clears it.
        light->InitPoint(PackBytes(255, 255, 255, 255), 0.0f, range);
        light->SetPosition({x, 0.0f, 0.0f, 1.0f});
        light->m_ZoneOnly = zoneOnly ? 1 : 0;
        return light;
    }
    // Tests all 128 light numbers in rising order, so expected lists must be sorted.
    std::vector<int> SetBits(uint32_t set)
    {
        std::vector<int> v;
        for (int n = 0; n < 128; ++n)
            if (m_Lights->GetLightSet(set).Test(n)) v.push_back(n);
        return v;
    }
    std::vector<int> Active()
    {
        const uint8_t* list = m_Lights->GetActiveList();
        return std::vector<int>(list, list + m_Lights->GetActiveCount());
    }
    std::vector<KWLight*> Chosen()
    {
        return std::vector<KWLight*>(g_ChosenLights.m_pLights, g_ChosenLights.m_pLights + g_ChosenLights.m_Count);
    }
    // Every handed-out light joins set 0 and set 0 becomes current.
    void AllInSetZero()
    {
        // Works for lights that are not zone-only: those ask for zones in range, while holding
        // stays empty here. Selecting has to follow building, since a build leaves no set current.
        FakeZones zones;
        for (uint32_t n = 0; n < m_Lights->GetLightCount(); ++n) zones.inRange[m_Lights->GetLight(n)->m_Position.x] = {0};
        m_Lights->BuildLightSets(zones);
        m_Lights->SelectLightSet(0);
    }

    KWLightManager* m_Lights = nullptr;
    KWMatrix m_SavedWorld;
};

}  // namespace

TEST(Light, InitPointAndSpot)
{
    KWLight light;
    // Fills the record with 0xff, which makes each float a NaN, so a field that InitPoint leaves
    // unwritten fails its comparison.
    std::memset(static_cast<void*>(&light), 0xff, sizeof light);
    light.InitPoint(PackBytes(0, 51, 255, 102), 2.0f, 7.5f);
    EXPECT_EQ(light.m_PackedColour, PackBytes(0, 51, 255, 102));
    // Each colour byte is divided by 255: 51 / 255 = 0.2 and 102 / 255 = 0.4.
    EXPECT_FLOAT_EQ(light.m_Colour[0], 0.0f);
    EXPECT_FLOAT_EQ(light.m_Colour[1], 0.2f);
    EXPECT_FLOAT_EQ(light.m_Colour[2], 1.0f);
    EXPECT_FLOAT_EQ(light.m_Colour[3], 0.4f);
    EXPECT_FLOAT_EQ(light.m_FirstRange, 2.0f);
    EXPECT_FLOAT_EQ(light.m_Range, 7.5f);
    for (float f : {light.m_Position.x, light.m_Position.y, light.m_Position.z, light.m_Position.w,
                    light.m_Direction.x, light.m_Direction.y, light.m_Direction.z, light.m_Direction.w})
        EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(light.m_Directed, 0);
    EXPECT_EQ(light.m_Dirty, 1);

    // Cleared so that the check below proves InitSpot marks the light dirty itself.
    light.m_Dirty = 0;
    light.InitSpot(PackBytes(255, 0, 0, 255), {0.0f, -1.0f, 0.0f, 0.0f}, 1.0f, 4.0f);
    EXPECT_FLOAT_EQ(light.m_Colour[0], 1.0f);
    EXPECT_FLOAT_EQ(light.m_Colour[2], 0.0f);
    EXPECT_FLOAT_EQ(light.m_Direction.y, -1.0f);
    EXPECT_EQ(light.m_Directed, 1);
    EXPECT_EQ(light.m_Dirty, 1);
    EXPECT_FLOAT_EQ(light.m_Range, 4.0f);
}

TEST(Light, SetPositionIgnoresMovesBelowOneThousandth)
{
    struct Case {
        KWVector to;
        bool moves;
    } cases[] = {
        {{10.0f, 20.0f, 30.0f, 1.0f}, false},
        {{10.0009f, 19.9991f, 30.0009f, 1.0009f}, false},
        {{10.0011f, 20.0f, 30.0f, 1.0f}, true},
        {{10.0f, 20.0f, 29.9989f, 1.0f}, true},
        {{10.0f, 20.0f, 30.0f, 0.0f}, true},
    };
    // The limit applies to each component separately, w included, and in both directions. The
    // second case moves all four by 0.0009, about 0.0018 in length, and is still ignored, while
    // 0.0011 on x alone, or 30 down to 29.9989 on z, counts. An ignored move leaves both the
    // position and the dirty flag untouched.
    for (const Case& c : cases) {
        KWLight light{};
        light.m_Position = {10.0f, 20.0f, 30.0f, 1.0f};
        light.SetPosition(c.to);
        EXPECT_EQ(light.m_Dirty, c.moves ? 1 : 0) << c.to.x << " " << c.to.z << " " << c.to.w;
        EXPECT_EQ(light.m_Position.x, c.moves ? c.to.x : 10.0f);
        EXPECT_EQ(light.m_Position.w, c.moves ? c.to.w : 1.0f);
    }
}

TEST_F(LightManager, StartsEmpty)
{
    EXPECT_EQ(m_Lights->GetLightCount(), 0u);
    EXPECT_EQ(m_Lights->GetCurrentSet(), uint32_t(KWLightManager::NO_SET));
    EXPECT_EQ(m_Lights->GetHighestSet(), 0u);
    EXPECT_EQ(m_Lights->GetActiveCount(), 0u);
    for (int b = 0; b < KWLightManager::BLOCK_COUNT; ++b) EXPECT_FALSE(m_Lights->HasBlock(b));
}

TEST_F(LightManager, AllocLightAllocatesBlocksOnDemandAndReusesReleasedLightsFromTheTop)
{
    std::vector<KWLight*> lights;
    // A block holds 16 lights, so lights 0 to 15 fit in block 0 and the 17th request, light 16, is
    // the first to need block 1.
    for (int i = 0; i < 17; ++i) {
        lights.push_back(m_Lights->AllocLight());
        EXPECT_EQ(lights.back(), m_Lights->GetLight(i));
        EXPECT_EQ(m_Lights->HasBlock(1), i == 16) << i;
    }
    EXPECT_EQ(m_Lights->GetLightCount(), 17u);
    EXPECT_TRUE(m_Lights->HasBlock(0));
    EXPECT_FALSE(m_Lights->HasBlock(2));
    // The rest of a fresh block is neither in use nor dirty.
    EXPECT_EQ(m_Lights->GetLight(17)->m_InUse, 0);
    EXPECT_EQ(m_Lights->GetLight(17)->m_Dirty, 0);

    // A light is released by clearing m_InUse. The other two flags get the opposite of their fresh
    // values, so the loop below shows that AllocLight resets them.
    for (int n : {3, 9}) {
        lights[n]->m_InUse = 0;
        lights[n]->m_ZoneOnly = 1;
        lights[n]->m_Dirty = 0;
    }
    // The highest released number goes first, 9 before 3. With none left to reuse, the next
    // request takes number 17 and the count grows from 17 to 18.
    for (int expected : {9, 3, 17}) {
        KWLight* light = m_Lights->AllocLight();
        EXPECT_EQ(light, m_Lights->GetLight(expected));
        EXPECT_EQ(light->m_InUse, 1);
        EXPECT_EQ(light->m_ZoneOnly, 0);
        EXPECT_EQ(light->m_Dirty, 1);
    }
    EXPECT_EQ(m_Lights->GetLightCount(), 18u);
}

TEST_F(LightManager, The129thRequestSharesLightZero)
{
    for (int i = 0; i < 128; ++i) m_Lights->AllocLight();
    for (int b = 0; b < KWLightManager::BLOCK_COUNT; ++b) EXPECT_TRUE(m_Lights->HasBlock(b));
    KWLight* first = m_Lights->GetLight(0);
    first->m_Dirty = 0;
    first->m_ZoneOnly = 1;
    // With all 128 lights in use the caller gets light 0 rather than null, its flags reset as for
    // a new light, so two holders now write to the same record.
    EXPECT_EQ(m_Lights->AllocLight(), first);
    EXPECT_EQ(first->m_InUse, 1);
    EXPECT_EQ(first->m_Dirty, 1);
    EXPECT_EQ(first->m_ZoneOnly, 0);
    EXPECT_EQ(m_Lights->GetLightCount(), 128u);
}

TEST_F(LightManager, ClearFreesBlocksAndForgetsSets)
{
    for (int i = 0; i < 40; ++i) PointAt(float(i), 1.0f);
    FakeZones zones;
    // Odd lights go to zone 7 and even ones to zone 2, which gives each set 20 of the 40 lights.
    for (int i = 0; i < 40; ++i) zones.inRange[float(i)] = {i % 2 ? 7 : 2};
    m_Lights->BuildLightSets(zones);
    m_Lights->SelectLightSet(7);
    ASSERT_EQ(m_Lights->GetActiveCount(), 20u);
    ASSERT_EQ(m_Lights->GetHighestSet(), 7u);

    m_Lights->Clear();
    EXPECT_EQ(m_Lights->GetLightCount(), 0u);
    EXPECT_EQ(m_Lights->GetActiveCount(), 0u);
    EXPECT_EQ(m_Lights->GetHighestSet(), 0u);
    EXPECT_EQ(m_Lights->GetCurrentSet(), uint32_t(KWLightManager::NO_SET));
    for (int b = 0; b < KWLightManager::BLOCK_COUNT; ++b) EXPECT_FALSE(m_Lights->HasBlock(b));

    // The next level's light 1 reuses the number; it lies in zone 2 only, and zone 7's
    // set (beyond the highest set used now) must not still list it.
    PointAt(0.0f, 1.0f);
    PointAt(1.0f, 1.0f, true);
    FakeZones next;
    next.inRange[0.0f] = {0};
    next.holding[1.0f] = 2;
    m_Lights->BuildLightSets(next);
    EXPECT_EQ(SetBits(2), std::vector<int>({1}));
    EXPECT_TRUE(SetBits(7).empty());
    m_Lights->SelectLightSet(7);
    EXPECT_TRUE(Active().empty());
}

TEST_F(LightManager, DestroyingTheCurrentManagerClearsTheCurrentOneOnly)
{
    auto* other = new KWLightManager;
    KWLightManager::SetCurrent(m_Lights);
    delete other;  // not the current one: stays current
    EXPECT_EQ(KWLightManager::GetCurrent(), m_Lights);
    delete m_Lights;
    // Keeps TearDown from deleting the manager a second time.
    m_Lights = nullptr;
    EXPECT_EQ(KWLightManager::GetCurrent(), nullptr);
}

TEST_F(LightManager, BuildLightSetsZoneOnlyAndRangeLights)
{
    PointAt(1.0f, 5.0f, true);   // 0: zone-only, held by zone 3
    PointAt(2.0f, 6.5f);         // 1: reaches zones 1 and 5
    PointAt(3.0f, 5.0f, true);   // 2: zone-only, in no zone
    KWLight* released = PointAt(4.0f, 5.0f);  // 3: reaches zone 1, then released
    PointAt(5.0f, 2.0f);         // 4: reaches zones 0, 256 and 300 (no set beyond 255)
    FakeZones zones;
    // The entry for x = 2 is a decoy: light 1 is not zone-only, so zone 4 must not receive it.
    zones.holding = {{1.0f, 3}, {2.0f, 4}};
    zones.inRange[2.0f] = {1, 5};
    zones.inRange[4.0f] = {1};
    zones.inRange[5.0f] = {0, 256, 300};
    // Makes a set current first, so the NO_SET check below shows that building drops the
    // selection.
    m_Lights->SelectLightSet(1);
    m_Lights->BuildLightSets(zones);

    EXPECT_EQ(SetBits(0), std::vector<int>({4}));
    EXPECT_EQ(SetBits(1), std::vector<int>({1, 3}));
    EXPECT_EQ(SetBits(3), std::vector<int>({0}));
    EXPECT_TRUE(SetBits(4).empty());  // zone-only lights never ask for zones in range
    EXPECT_EQ(SetBits(5), std::vector<int>({1}));
    EXPECT_EQ(m_Lights->GetHighestSet(), 5u);
    // Lights 0 and 2 are zone-only and cost one point query each; lights 1, 3 and 4 cost one range
    // query each. The last range seen is 2.0, from light 4, the last in number order.
    EXPECT_EQ(zones.pointQueries, 2);
    EXPECT_EQ(zones.rangeQueries, 3);
    EXPECT_EQ(zones.lastMax, KWLightZoneQueries::MAX_ZONES_IN_RANGE);
    EXPECT_FLOAT_EQ(zones.lastRange, 2.0f);
    for (uint32_t n = 0; n < 5; ++n) EXPECT_EQ(m_Lights->GetLight(n)->m_Dirty, 0) << n;
    EXPECT_EQ(m_Lights->GetCurrentSet(), uint32_t(KWLightManager::NO_SET));

    // Only dirty lights are rebuilt: light 1 moves into zone 2, light 3 is released.
    m_Lights->GetLight(1)->SetPosition({6.0f, 0.0f, 0.0f, 1.0f});
    released->m_InUse = 0;
    // The dirty mark is needed as well as the cleared m_InUse: a rebuild skips lights that are not
    // dirty, and light 3 would stay in set 1.
    released->m_Dirty = 1;
    zones.inRange[6.0f] = {2};
    zones.pointQueries = zones.rangeQueries = 0;
    m_Lights->BuildLightSets(zones);
    // The one query is for light 1. The released light is taken out of its sets without asking for
    // zones.
    EXPECT_EQ(zones.pointQueries + zones.rangeQueries, 1);
    EXPECT_TRUE(SetBits(1).empty());
    EXPECT_EQ(SetBits(2), std::vector<int>({1}));
    EXPECT_TRUE(SetBits(5).empty());
    EXPECT_EQ(SetBits(3), std::vector<int>({0}));
    EXPECT_EQ(m_Lights->GetHighestSet(), 5u);  // never shrinks
}

TEST_F(LightManager, SelectLightSetListsInIncreasingOrderAndKeepsTheListForNoSet)
{
    for (int i = 0; i < 6; ++i) PointAt(float(i), 1.0f);
    FakeZones zones;
    for (int i = 0; i < 6; ++i) zones.inRange[float(i)] = {i % 2 ? 4 : 9};
    // Light 5 belongs to both sets and so must appear in both lists.
    zones.inRange[5.0f] = {4, 9};
    m_Lights->BuildLightSets(zones);

    m_Lights->SelectLightSet(9);
    EXPECT_EQ(Active(), std::vector<int>({0, 2, 4, 5}));
    // NO_SET changes the current set but leaves the active list alone, unlike set 6 below, which
    // has no lights and empties the list.
    m_Lights->SelectLightSet(KWLightManager::NO_SET);
    EXPECT_EQ(m_Lights->GetCurrentSet(), uint32_t(KWLightManager::NO_SET));
    EXPECT_EQ(Active(), std::vector<int>({0, 2, 4, 5}));
    m_Lights->SelectLightSet(4);
    EXPECT_EQ(Active(), std::vector<int>({1, 3, 5}));
    m_Lights->SelectLightSet(6);
    EXPECT_TRUE(Active().empty());
}

TEST_F(LightManager, GatherLightsTakesTheFirstFourReachingLightsInListOrder)
{
    // Lights along x; the entity's sphere sits at x = 100 after the world matrix.
    const struct {
        float x, range;
    } placed[] = {
        {120.0f, 5.0f},   // 0: too far (20 > 5 + radius 1)
        {90.0f, 10.0f},   // 1: reaches
        {105.0f, 4.0f},   // 2: touches exactly: not chosen
        {106.0f, 6.0f},   // 3: reaches
        {100.5f, 0.0f},   // 4: range 0, inside the sphere
        {80.0f, 30.0f},   // 5: reaches
        {100.0f, 1.0f},   // 6: nearest, but the fifth reaching light
    };
    for (const auto& p : placed) PointAt(p.x, p.range);
    AllInSetZero();

    KWMatrix world = KWMatrix::Identity();
    // Row 3 holds the translation, so the box centre moves from the origin to x = 100.
    world.m[3][0] = 100.0f;
    g_Transforms.World = world;
    const KWBox box{{-1.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}};  // radius 1
    m_Lights->SetColourScale(0.5f, 0.25f, 1.0f, 1.0f);
    // A light is chosen when its distance is less than its range plus the sphere's radius. Light 1
    // passes with 10 < 11 and light 4 with 0.5 < 1, while light 2 fails because 5 equals 4 + 1.
    // Light 6 would pass, but four are already taken and nearness gives no priority.
    EXPECT_EQ(m_Lights->GatherLights(box), 4u);
    EXPECT_EQ(Chosen(), std::vector<KWLight*>({m_Lights->GetLight(1), m_Lights->GetLight(3), m_Lights->GetLight(4),
                                               m_Lights->GetLight(5)}));
    EXPECT_EQ(g_ChosenLights.m_ColourScaleOn, 0);
    EXPECT_EQ(g_ChosenLights.m_ColourScale[0], 0.0f);  // copied only while the switch is on

    m_Lights->SetColourScaleOn(true);
    // Puts the sphere back at the origin, out of reach of every light: even light 5 is 80 away
    // against a reach of 31. The count must drop from 4 to 0, and the colour scale is still copied
    // although no light is chosen.
    g_Transforms.World = KWMatrix::Identity();
    EXPECT_EQ(m_Lights->GatherLights(box), 0u);
    EXPECT_EQ(g_ChosenLights.m_Count, 0u);
    EXPECT_EQ(g_ChosenLights.m_ColourScaleOn, 1);
    EXPECT_FLOAT_EQ(g_ChosenLights.m_ColourScale[0], 0.5f);
    EXPECT_FLOAT_EQ(g_ChosenLights.m_ColourScale[1], 0.25f);
}
