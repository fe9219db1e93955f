/*
 * Loads a one-mesh geometry file, draws the mesh and checks which view bucket receives its draw
 * record and what that record holds. The inputs are mostly globals: display, current view, render
 * state, distance fade, chosen lights and reflection flag. A typical test calls Load, sets those
 * globals, empties the buckets, draws, then reads the result through Bucket() and the record in
 * m_View. The shader path and the fixed path can choose different buckets for the same mesh, so
 * several tests run both. The last test exercises a render bucket by itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/PCEntityCache.h"
#include "Kordwell/render/KWDistanceFade.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWFrustum.h"
#include "Kordwell/render/KWLightManager.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/StubDisplay.h"

using namespace TestSupport;

namespace {

// Load files the mesh under this key and looks it up again with the same one.
constexpr HashCode kMesh = 0x02000001u;

// Frustum answers that ignore the box, so whether a mesh counts as visible depends on the
// installed function and not on its geometry.
int32_t Inside(const KWBox&) { return KW_FRUSTUM_INSIDE; }
int32_t Outside(const KWBox&) { return KW_FRUSTUM_OUTSIDE; }

// A mesh queued into the buckets of a current view, on a display without a device.
struct MeshQueue : ::testing::Test {
    void SetUp() override
    {
        // The old display must be read before the next line replaces it, since TearDown puts it
        // back.
        m_Previous = g_Display;
        g_Display = &m_Display;
        SetCurrentView(&m_View);
        SetFrustumScript(&Inside);
        m_SavedState = g_CurrentRenderState;
        m_SavedFade = g_DistanceFade;
    }
    // Undoes what SetUp and the tests changed in the globals it names. Fog, transforms, depth
    // scale and mirror flag are not among them, so a test that changes those has to restore them
    // itself.
    void TearDown() override
    {
        SetFrustumScript(nullptr);
        SetCurrentView(nullptr);
        SetCurrentGeoImage(nullptr);
        g_Display = m_Previous;
        g_CurrentRenderState = m_SavedState;
        g_DistanceFade = m_SavedFade;
        g_ReflectionRender = 0;
        g_ChosenLights.m_Count = 0;
        // Comes after SetCurrentGeoImage(nullptr), because the current image points at the header
        // that m_File owns.
        m_File.reset();
    }
    // Builds, links and makes current a file holding one mesh, and returns the entity inside it.
    // Each call replaces m_File and so destroys the previous file: an entity from an earlier Load
    // must not be used afterwards.
    KWGeoEntity* Load(uint32_t flags, uint8_t blend, bool textureList = true)
    {
        MeshSpec s;
        s.flags = flags | (textureList ? KWGeoEntity::kFlagTextureList : 0u);
        s.blendMode = blend;
        GeoFileBuilder b;
        // Without a texture list the materials name the file's textures.
        if (!textureList) b.AddTexture(0x06000001u, GeoFileBuilder::Texture{});
        b.AddEntityEntry(kMesh, b.AddMesh(0, s));
        m_File = std::make_unique<GeoImageFixture>(b.Build());
        EXPECT_TRUE(m_File->Link()) << GetGeoLinkContext().m_Message;
        SetCurrentGeoImage(m_File->Header());
        return m_File->Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>();
    }
    // The one bucket holding records (-1 for none; -2 for several).
    int Bucket()
    {
        int found = -1;
        for (int i = 0; i < KWViewWnd::kBucketCount; ++i) {
            if (!m_View.m_Buckets[i].GetCount()) continue;
            // A bucket counts as found only with exactly one record, so two records in the same
            // bucket also give -2. Once found has left -1, a further non-empty bucket turns it
            // into -2, and it stays there.
            found = found == -1 && m_View.m_Buckets[i].GetCount() == 1 ? i : -2;
        }
        return found;
    }
    // Needed between draws: a record left over from an earlier case would make Bucket() report -2
    // or the old bucket.
    void Empty()
    {
        for (KWRenderBucket& b : m_View.m_Buckets) b.Empty();
    }

    StubDisplay m_Display;
    KWDisplay* m_Previous = nullptr;
    KWViewWnd m_View;
    // Shared by all draws of a test, so its feature index carries over from one draw to the next.
    PCEntityCache m_Instance;
    std::unique_ptr<GeoImageFixture> m_File;
    KWRenderState m_SavedState;
    KWDistanceFade m_SavedFade;
};

}  // namespace

TEST_F(MeshQueue, BucketsOnBothPaths)
{
    struct Case {
        const char* name;
        uint32_t flags;
        uint8_t blend;
        bool shaders;
        uint8_t shadows;
        uint16_t state;
        uint8_t fadeOn;
        uint32_t exempt;
        uint8_t reflection;
        uint32_t viewFlags;
        // Expected result of Bucket() on each path, -1 where nothing may be queued. In the fade
        // exempt row, for example, the fade is on and the exempt mask is 1: the shader path still
        // uses bucket 3, the unsorted one for blend 0, while the fixed path uses bucket 0.
        int shaderBucket, fixedBucket;
    } cases[] = {
        {"blend 0 unsorted", 0, 0, true, 0, 0, 0, 0, 0, 0, 3, 3},
        {"blend 1 unsorted", 0, 1, true, 0, 0, 0, 0, 0, 0, 9, 9},
        {"blend 2 translucent state", 0, 2, true, 0, 0x2, 0, 0, 0, 0, 12, 12},
        {"blend 3 top flag", 0x80000000u, 3, true, 0, 0, 0, 0, 0, 0, 7, 7},
        {"blend 4", 0, 4, true, 0, 0, 0, 0, 0, 0, 6, 6},
        {"blend 5 queues nothing", 0, 5, true, 0, 0, 0, 0, 0, 0, -1, -1},
        {"shadow caster", 0x20000000u, 2, true, 1, 0, 0, 0, 0, 0, 13, 13},
        {"shadow caster flag, shadows off: sorted on the shader path", 0x20000000u, 0, true, 0, 0, 0, 0, 0, 0, 0,
         3},
        {"distortion with shadows on", 0, 0, true, 1, 0x2000, 0, 0, 0, 0, 4, 3},
        {"distortion with shadows off", 0, 0, true, 0, 0x2000, 0, 0, 0, 0, 3, 3},
        {"fade exempt: shader unsorted, fixed sorted", 0, 0, true, 0, 0, 1, 1, 0, 0, 3, 0},
        {"fade not exempt", 0, 1, true, 0, 0, 1, 0, 0, 0, 10, 10},
        {"reflection render, view without reflections", 0, 0, true, 0, 0, 0, 0, 1, 0, -1, -1},
        {"reflection render into bucket 1", 0, 0, true, 0, 0, 0, 0, 1, KWWnd::kPrepares, 1, -1},
        {"projected reflection into bucket 2", 0, 0, true, 0, 0, 0, 0, 1, KWWnd::kPrepares | KWWnd::kReflects, 2, -1},
        {"kept out of the reflection: queued normally", 0x40000000u, 0, true, 0, 0, 0, 0, 1, KWWnd::kPrepares, 0,
         0},
    };
    for (const Case& c : cases) {
        for (bool shaders : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (shaders ? " (shaders)" : " (fixed)"));
            KWGeoEntity* e = Load(c.flags, c.blend);
            m_Display.m_UseShaders = shaders;
            m_Display.m_ShadowsOn = c.shadows;
            // Starts from the defaults so that only the flags differ from case to case.
            g_CurrentRenderState = KWRenderState::Default();
            g_CurrentRenderState.flags = c.state;
            g_DistanceFade.m_On = c.fadeOn;
            g_DistanceFade.m_ExemptMask = c.exempt;
            // Start and end must differ, as FillDrawRecord treats a fade whose two distances meet
            // as off even with m_On set.
            g_DistanceFade.m_Start = 10, g_DistanceFade.m_End = 20;
            g_ReflectionRender = c.reflection;
            m_View.m_Flags = c.viewFlags;
            Empty();
            // With 0 as the second argument Draw asks the frustum function, which is Inside here,
            // so culling never accounts for an empty result.
            e->Draw(&m_Instance, 0);
            EXPECT_EQ(Bucket(), shaders ? c.shaderBucket : c.fixedBucket);
            // Records point at the entity and its image, so they are dropped before the next Load
            // destroys that file.
            Empty();
        }
    }
}

// The facing ramp (render state 0x4000) stays with a mesh that names texture-list
// entries only: with one the shader path queues it as special with shadows on and the
// record keeps the flag; without one the flag is dropped from the record and the mesh is
// queued by its blend mode.
TEST_F(MeshQueue, FacingRampNeedsATextureList)
{
    // The flag is set in the current render state for every row; recordState is what must be left
    // of it in the queued record. In the second row 0x4000 goes in, 0 comes out, and the mesh
    // lands in bucket 3 instead of 4 although shadows are on.
    const struct {
        bool textureList;
        uint8_t shadows;
        int bucket;
        uint16_t recordState;
    } cases[] = {{true, 1, 4, 0x4000}, {false, 1, 3, 0}, {true, 0, 3, 0x4000}, {false, 0, 3, 0}};
    m_Display.m_UseShaders = 1;
    g_DistanceFade.m_On = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.textureList ? "texture list" : "no texture list") +
                     (c.shadows ? ", shadows on" : ", shadows off"));
        KWGeoEntity* e = Load(0, 0, c.textureList);
        m_Display.m_ShadowsOn = c.shadows;
        g_CurrentRenderState = KWRenderState::Default();
        g_CurrentRenderState.flags = 0x4000;
        Empty();
        e->QueueShaderDraw(&m_Instance);
        // Has to stop the test on failure, since the next line indexes the first record of that
        // bucket.
        ASSERT_EQ(Bucket(), c.bucket);
        EXPECT_EQ(m_View.m_Buckets[c.bucket][0].m_State.flags, c.recordState);
        Empty();
    }
}

// Goes through the reasons for Draw to queue nothing: outside the frustum, hidden, no instance, no
// geometry image. Outside stays installed to the end, so a mesh that is queued got past the
// frustum test by the caller's argument or by its own flag.
TEST_F(MeshQueue, CullingHiddenMeshesAndMissingParts)
{
    KWGeoEntity* e = Load(0, 0);
    SetFrustumScript(&Outside);
    e->Draw(&m_Instance, 0);
    EXPECT_EQ(Bucket(), -1);
    e->Draw(&m_Instance, 1);  // culled by the caller
    EXPECT_EQ(Bucket(), 3);
    Empty();
    // The flag overrides the frustum: the same call that queued nothing above now reaches bucket
    // 3.
    e->m_Entity.m_Flags |= KWGeoEntity::kFlagNoCull;
    e->Draw(&m_Instance, 0);
    EXPECT_EQ(Bucket(), 3);
    Empty();
    // Hidden wins over both the no-cull flag, which is still set, and the caller's 1.
    e->m_Entity.m_Flags |= KWGeoEntity::kFlagHidden;
    e->Draw(&m_Instance, 1);
    EXPECT_EQ(Bucket(), -1);
    // Visible again, so the next two draws can come out empty only because of the missing instance
    // or image.
    e->m_Entity.m_Flags &= ~KWGeoEntity::kFlagHidden;
    e->Draw(nullptr, 1);  // no instance
    SetCurrentGeoImage(nullptr);
    e->Draw(&m_Instance, 1);  // no geometry image
    // Covers both draws above, as the buckets are not emptied between them.
    EXPECT_EQ(Bucket(), -1);
}

TEST_F(MeshQueue, RecordsCarryStateFogFadeAndLights)
{
    KWGeoEntity* e = Load(KWGeoEntity::kFlagDirectionalLights, 1);
    KWDrawLighting* lighting = new (MemAlloc(sizeof(KWDrawLighting))) KWDrawLighting(KWDrawLighting::Default());
    lighting->m_Ambient[0] = 0.25f;
    g_CurrentRenderState = KWRenderState::Default();
    g_CurrentRenderState.flags = 0x40;
    // With flag 0x40 set, texture carries the 32-bit address of the lighting block. The record
    // then shows the block's ambient of 0.25 rather than the 0.5 it has without one.
    g_CurrentRenderState.texture = Platform::ToAddr32(lighting);
    // The fixture does not restore the fog, so it is kept here and put back at the end.
    const KWFogState savedFog = g_FogState;
    g_FogState = {0x11223344u, 5.0f, 50.0f, 0.8f, 0.1f, 1};
    g_DistanceFade.m_On = 0;
    // Three point lights, one of range 0.0, and a spot light.
    KWLight lights[4] = {};
    for (KWLight& l : lights) l.m_Range = 5.0f;
    lights[1].m_Range = 0.0f;
    lights[3].m_Directed = 1;
    g_ChosenLights.m_Count = 4;
    // The slots point into a local array. TearDown sets m_Count back to 0, so nothing counts them
    // as chosen after the test.
    for (int i = 0; i < 4; ++i) g_ChosenLights.m_pLights[i] = &lights[i];
    g_ChosenLights.m_ColourScaleOn = 0;
    m_Display.m_ShadowsOn = 0;
    for (bool shaders : {true, false}) {
        m_Display.m_UseShaders = shaders;
        Empty();
        // GatherLights is skipped without a light manager; the chosen lights stand.
        e->QueueShaderDraw(&m_Instance);
        // In the fixed pass the shader record is dropped first, so that bucket 9 holds the fixed
        // path's record alone.
        if (!shaders) {
            Empty();
            e->QueueFixedDraw(&m_Instance);
        }
        ASSERT_EQ(m_View.m_Buckets[9].GetCount(), 1);
        const KWDrawRecord& r = m_View.m_Buckets[9][0];
        EXPECT_EQ(r.m_pEntity, e);
        EXPECT_EQ(r.m_pInstance, &m_Instance);
        EXPECT_EQ(r.m_pGeoImage, m_File->Header());
        EXPECT_EQ(r.m_Lighting.m_Ambient[0], 0.25f);
        EXPECT_EQ(r.m_Lighting.m_Spread, 0.08f);
        EXPECT_EQ(r.m_Fog.m_On, 1);
        EXPECT_EQ(r.m_Fog.m_Colour, 0x11223344u);
        EXPECT_EQ(r.m_FadeOn, 0);
        EXPECT_EQ(r.m_DirectionalCount, 3);
        EXPECT_EQ(r.m_PointCount, 2);  // the light of range 0.0 stays out
        // The point list is packed: lights[1] is skipped for its range, so lights[2] moves up to
        // slot 1.
        EXPECT_EQ(r.m_Points[1], &lights[2]);
        EXPECT_EQ(r.m_SpotCount, 1);
        EXPECT_EQ(r.m_GlobalDiffuse[3], 1.0f);
        EXPECT_EQ(r.m_GlobalAmbient[3], 0.0f);
        if (shaders) {
            // 4 + 8 + 32 = 44: two counted point lights give 8 and the one spot light gives 32.
            EXPECT_EQ(m_Instance.FeatureIndex(), 4 | 8 | 32);  // DR, PS, PD
        }
    }
    // Three point lights set PS and P2.
    lights[1].m_Range = 5.0f;
    lights[3].m_Directed = 0;
    m_Display.m_UseShaders = 1;
    Empty();
    e->QueueShaderDraw(&m_Instance);
    EXPECT_EQ(m_Instance.FeatureIndex(), 4 | 24);
    // A record queued where an emptied bucket held one carries nothing of it: without
    // fog, lighting block or lights it has the initial values.
    const KWRenderState lit = g_CurrentRenderState;
    const KWFogState fogged = g_FogState;
    for (bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "shaders" : "fixed");
        m_Display.m_UseShaders = shaders;
        // Captures by reference, so each call sees the globals and the path as they are at that
        // moment.
        const auto queue = [&] { shaders ? e->QueueShaderDraw(&m_Instance) : e->QueueFixedDraw(&m_Instance); };
        g_CurrentRenderState = lit;
        g_FogState = fogged;
        g_ChosenLights.m_Count = 4;
        Empty();
        queue();
        g_CurrentRenderState = KWRenderState::Default();
        g_FogState.on = 0;
        g_ChosenLights.m_Count = 0;
        // Empty keeps the bucket's storage, so the next record goes into the slot the lit one just
        // used.
        Empty();
        queue();
        ASSERT_EQ(m_View.m_Buckets[9].GetCount(), 1);
        const KWDrawRecord& r = m_View.m_Buckets[9][0];
        EXPECT_EQ(r.m_Fog.m_On, 0);
        EXPECT_EQ(r.m_Fog.m_Colour, 0u);
        EXPECT_EQ(r.m_Fog.m_End, 0.0f);
        EXPECT_EQ(r.m_Lighting.m_Ambient[0], 0.5f);
        EXPECT_EQ(r.m_DirectionalCount, 0);
        EXPECT_EQ(r.m_PointCount, 0);
        // The pointers are checked as well as the counts: a stale one would still refer to a light
        // that is no longer chosen.
        EXPECT_EQ(r.m_Points[0], nullptr);
        EXPECT_EQ(r.m_Points[1], nullptr);
        EXPECT_EQ(r.m_Spots[0], nullptr);
    }
    g_FogState = savedFog;
    // Freed only now that the loop has left the render state at its defaults, which no longer hold
    // the block's address.
    MemFree(lighting);
}

// What a record takes from the frame: the matrices (world x view x projection among
// them), the mirror and reflection flags, the fog, the distance fade scaled by the
// projection depth scale, and the colour scale and lights of the chosen lights.
TEST_F(MeshQueue, RecordsTakeTheFrameState)
{
    KWGeoEntity* e = Load(0, 0);
    // These four globals are outside the fixture's care and are restored at the end of the test.
    const KWTransforms savedTransforms = g_Transforms;
    const float savedScale = g_ProjectionDepthScale;
    const uint8_t savedMirror = g_MirrorFlag;
    const KWFogState savedFog = g_FogState;
    // Each matrix scales by different factors, so a product shows which matrices went into it.
    g_Transforms.World = KWMatrix::Scaling(2, 3, 4);
    g_Transforms.World.SetRow(3, {1, 2, 3, 1});
    g_Transforms.View = KWMatrix::Scaling(5, 1, 1);
    g_Transforms.Projection = KWMatrix::Scaling(1, 1, 7);
    g_Transforms.WorldViewScreen = KWMatrix::Scaling(9, 9, 9);
    g_ProjectionDepthScale = 2.0f;
    g_MirrorFlag = 1;
    g_ReflectionRender = 0;
    g_FogState = {0x11223344u, 5.0f, 50.0f, 0.8f, 0.1f, 1};
    g_DistanceFade.m_On = 1;
    g_DistanceFade.m_ExemptMask = 5;
    g_DistanceFade.m_Start = 10, g_DistanceFade.m_End = 20;

    KWDrawRecord r;
    r.Init();
    e->FillDrawRecord(&r, &m_Instance);
    // The translation of the world matrix goes through the view and the projection.
    const float wvp[4][4] = {{10, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 28, 0}, {5, 2, 21, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(r.m_WorldViewProj.m[i][j], wvp[i][j]) << i << j;
    EXPECT_EQ(r.m_World.m[3][2], 3.0f);
    EXPECT_EQ(r.m_View.m[0][0], 5.0f);
    EXPECT_EQ(r.m_Projection.m[2][2], 7.0f);
    EXPECT_EQ(r.m_KeyMatrix.m[1][1], 9.0f);
    EXPECT_EQ(r.m_Mirror, 1);
    EXPECT_EQ(r.m_ReflectionRender, 0);
    EXPECT_EQ(r.m_Fog.m_Start, 5.0f);
    EXPECT_EQ(r.m_Fog.m_End, 50.0f);
    EXPECT_EQ(r.m_Fog.m_FarAmount, 0.8f);
    EXPECT_EQ(r.m_Fog.m_NearAmount, 0.1f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.m_GlobalDiffuse[i], 1.0f);
        EXPECT_EQ(r.m_GlobalAmbient[i], 1.0f);
    }
    // Full alpha up to 10 x 2, none beyond 20 x 2.
    EXPECT_EQ(r.m_FadeOn, 1);
    EXPECT_FLOAT_EQ(r.m_FadeEnd, 40.0f);
    // The scale is 1 / (20 - 40) = -0.05, so (distance - 40) x -0.05 runs from 1 at distance 20
    // down to 0 at 40.
    EXPECT_FLOAT_EQ(r.m_FadeScale, 1.0f / (20.0f - 40.0f));
    EXPECT_EQ(r.m_FadeExempt, 5);
    // A fade whose start and end meet is off: the record's fade lies 1000 x k away.
    g_DistanceFade.m_Start = 20;
    g_MirrorFlag = 0;
    g_ReflectionRender = 1;
    // The record is not initialised again, so the fill itself has to replace the mirror,
    // reflection and fade values of the first call.
    e->FillDrawRecord(&r, &m_Instance);
    EXPECT_EQ(r.m_Mirror, 0);
    EXPECT_EQ(r.m_ReflectionRender, 1);
    EXPECT_EQ(r.m_FadeOn, 0);
    // With k = 2 the end is -2000 and the scale 1, so (distance + 2000) x 1 stays above 1 at any
    // distance from 0 up, and nothing fades.
    EXPECT_FLOAT_EQ(r.m_FadeEnd, -2000.0f);
    EXPECT_EQ(r.m_FadeScale, 1.0f);

    // The colour scale comes along while it is on; three spot lights set PD and S2.
    KWLight lights[3] = {};
    for (KWLight& l : lights) l.m_Range = 5.0f, l.m_Directed = 1;
    g_ChosenLights.m_Count = 3;
    for (int i = 0; i < 3; ++i) g_ChosenLights.m_pLights[i] = &lights[i];
    g_ChosenLights.m_ColourScaleOn = 1;
    const float scale[4] = {0.5f, 0.25f, 2.0f, 1.0f};
    std::memcpy(g_ChosenLights.m_ColourScale, scale, sizeof scale);
    // Besides returning the features, 32 + 64 = 96, the call writes the chosen lights and the
    // colour scale into the record. They were set after the last fill, so the checks below depend
    // on this call.
    EXPECT_EQ(e->ComputeShaderFeatures(&m_Instance, &r), 96);
    EXPECT_EQ(r.m_SpotCount, 3);
    EXPECT_EQ(r.m_ColourScaleOn, 1);
    EXPECT_EQ(r.m_ColourScale[1], 0.25f);
    EXPECT_EQ(r.m_ColourScale[2], 2.0f);
    // TearDown leaves this switch alone, so it is turned off here for the tests that follow.
    g_ChosenLights.m_ColourScaleOn = 0;

    g_Transforms = savedTransforms;
    g_ProjectionDepthScale = savedScale;
    g_MirrorFlag = savedMirror;
    g_FogState = savedFog;
}

// Only a projected reflection's record takes the display's projector position.
TEST_F(MeshQueue, OnlyTheProjectedReflectionTakesTheProjector)
{
    // Reports the fixed position 1, 2, 3, which a record can show only if the draw asked the
    // display for it.
    struct ProjectorDisplay : StubDisplay {
        void GetReflectionProjector(float out[3]) override { out[0] = 1, out[1] = 2, out[2] = 3; }
    } display;
    display.m_UseShaders = true;
    display.m_ShadowsOn = 0;
    display.m_ReflectionsOn = 1;
    g_Display = &display;
    KWGeoEntity* e = Load(0, 0);
    g_CurrentRenderState = KWRenderState::Default();
    g_DistanceFade.m_On = 0;
    struct Case {
        const char* name;
        uint8_t reflection;
        uint32_t viewFlags;
        int bucket;
        // Expected first coordinate. The third is checked as 3 times this, so 1 stands for the
        // position 1, 2, 3 and 0 for an untouched one. The last row has the same view flags as the
        // first but no reflection render, so the flags alone do not bring in the projector.
        float x;
    } cases[] = {
        {"projected reflection", 1, KWWnd::kPrepares | KWWnd::kReflects, 2, 1.0f},
        {"plain reflection", 1, KWWnd::kPrepares, 1, 0.0f},
        {"normal draw", 0, KWWnd::kPrepares | KWWnd::kReflects, 3, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_ReflectionRender = c.reflection;
        m_View.m_Flags = c.viewFlags;
        Empty();
        e->Draw(&m_Instance, 1);
        ASSERT_EQ(Bucket(), c.bucket);
        const KWDrawRecord& r = m_View.m_Buckets[c.bucket][0];
        EXPECT_EQ(r.m_ProjectorPosition[0], c.x);
        EXPECT_EQ(r.m_ProjectorPosition[2], 3 * c.x);
    }
    Empty();
    // The display above is a local object, so the global must stop pointing at it before the test
    // returns.
    g_Display = &m_Display;
}

// The shader path sets the instance's feature index wherever its bucket choice
// computes it, a blend mode that queues nothing included; -1 on the reflection and
// distortion buckets.
TEST_F(MeshQueue, FeatureIndexFollowsTheBucketChoice)
{
    struct Case {
        const char* name;
        uint8_t blend;
        uint8_t shadows;
        uint16_t state;
        uint8_t reflection;
        int bucket, features;
    } cases[] = {
        {"blend 0", 0, 0, 0, 0, 3, 0},
        {"blend 5 queues nothing", 5, 0, 0, 0, -1, 0},
        {"distortion with shadows on", 0, 1, 0x2000, 0, 4, -1},
        {"reflection render", 0, 0, 0, 1, 1, -1},
    };
    m_Display.m_UseShaders = true;
    // Without kReflects the reflection row goes to bucket 1, the plain reflection.
    m_View.m_Flags = KWWnd::kPrepares;
    g_DistanceFade.m_On = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KWGeoEntity* e = Load(0, c.blend);
        m_Display.m_ShadowsOn = c.shadows;
        g_CurrentRenderState = KWRenderState::Default();
        g_CurrentRenderState.flags = c.state;
        g_ReflectionRender = c.reflection;
        // A value no row expects: finding 0 or -1 afterwards proves that this draw wrote the
        // index, and that it is not left from the previous row.
        m_Instance.SetFeatureIndex(77);
        Empty();
        e->Draw(&m_Instance, 1);
        EXPECT_EQ(Bucket(), c.bucket);
        EXPECT_EQ(m_Instance.FeatureIndex(), c.features);
    }
    Empty();
}

// Append returns the index of the first record it added, 0 and then 1 here. One record takes a
// first block of 16; 1 + 19 = 20 no longer fits, so the capacity goes to 32.
TEST(RenderBucket, AppendGrowsBySixteenAndCopiesRecords)
{
    KWRenderBucket bucket;
    KWDrawRecord records[20];
    for (int i = 0; i < 20; ++i) {
        records[i].Init();
        records[i].m_FadeEnd = float(i);
    }
    EXPECT_EQ(bucket.Append(records, 1), 0);
    EXPECT_EQ(bucket.m_Capacity, 16);
    EXPECT_EQ(bucket.Append(records + 1, 19), 1);
    EXPECT_EQ(bucket.m_Capacity, 32);
    EXPECT_EQ(bucket.GetCount(), 20);
    records[5].m_FadeEnd = -1.0f;  // the bucket holds copies
    EXPECT_EQ(bucket[5].m_FadeEnd, 5.0f);
    // Only the count goes back to 0; the capacity of 32 stays for the next records.
    bucket.Empty();
    EXPECT_EQ(bucket.GetCount(), 0);
    EXPECT_EQ(bucket.m_Capacity, 32);
}
