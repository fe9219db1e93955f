// The item effect list: ageing and removal, the factories, blends and swoosh trails.
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/player/XEffectList.h"
#include "Code/Game/player/XEffect_BoneScaleBlend.h"
#include "Code/Game/player/XEffect_ColourBlend.h"
#include "Code/Game/player/XEffect_FootPrints.h"
#include "Code/Game/player/XEffect_HeatHaze.h"
#include "Code/Game/player/XEffect_Item.h"
#include "Code/Game/player/XEffect_ScaleBlend.h"
#include "Code/Game/player/XEffect_Swoosh.h"
#include "Code/Game/view/XGameView.h"
#include "Code/Game/view/XScreenEffectWnd_HeatHaze.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWSwooshList.h"
#include "Kordwell/render/KWSwooshSys.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/AnimKeyStreamBuilder.h"
#include "tests/support/EntityLocatorBlockBuilder.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/GeoParticleSpec.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/engine/AnimCacheScope.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/SkinFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// An effect whose stop answer and updates the test sets and counts.
class EffectListProbe : public XEffect {
public:
    static constexpr int kKind = 99;
    int GetKind() const override { return m_Kind; }
    bool Stop(bool immediate) override
    {
        ++m_Stops;
        m_StoppedAtOnce = immediate;
        if (m_pStopLog) m_pStopLog->push_back(immediate);
        return m_Agrees;
    }
    bool Update() override
    {
        ++m_Updates;
        return XEffect::Update();
    }
    bool ApplyToSkeleton(KWItemRender_SkinAnim* skeleton) override
    {
        m_Skeleton = skeleton;
        return false;
    }
    int m_Kind = kKind;
    bool m_Agrees = true;
    bool m_StoppedAtOnce = false;
    std::vector<bool>* m_pStopLog = nullptr;  // outlives the probe
    int m_Stops = 0, m_Updates = 0;
    KWItemRender_SkinAnim* m_Skeleton = nullptr;
};

// A view current while it lives (the particle systems' manager is the current view's).
struct EffectListViewScope {
    EffectListViewScope() { SetCurrentView(&view); }
    ~EffectListViewScope() { SetCurrentView(previous); }
    KWWnd* previous = GetCurrentView();
    KWWnd view;
};

class EffectListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_SavedRate = g_FrameRate;
        m_Owner = static_cast<XItem*>(XItem::Create());
        m_List.SetOwner(m_Owner);
    }
    void TearDown() override
    {
        m_List.RemoveAll();
        delete m_Owner;
        g_GameItemEnv.ClearLevelItems();
        g_FrameRate = m_SavedRate;
    }
    // Mounts a file of one particle definition into the set and loads it.
    static void LoadParticleFile(TestSupport::GeoFileSet& files, HashCode file, HashCode particle)
    {
        TestSupport::GeoFileBuilder b(file);
        b.AddParticle(particle, {});
        files.Mount({{file, TestSupport::GeoFileSet::Bytes(b)}});
        ASSERT_TRUE(EnsureGeoFileLoading(file, "test"));
        TestSupport::GeoFileSet::PumpAll();
    }
    EffectListProbe* Probe(float lifetime)
    {
        auto* probe = new EffectListProbe();
        probe->m_pList = &m_List;
        probe->SetLifetime(lifetime);
        m_List.m_Effects.Add(probe);
        return probe;
    }

    TestSupport::InventoryApp m_App;
    KWFrameRate m_SavedRate{};
    XItem* m_Owner = nullptr;
    XEffectList m_List;
};

// A lifetime of two frames runs out in the update that reaches 0 (the second at F = 1,
// the first at F = 2) and the effect goes in the update after it.
TEST_F(EffectListTest, ExpiredEffectGoesInTheNextUpdate)
{
    for (const auto& [factor, expiresIn] : {std::pair{1.0f, 2}, std::pair{2.0f, 1}}) {
        g_FrameRate.frameFactor = factor;
        EffectListProbe* probe = Probe(2.0f / 60.0f);
        for (int i = 1; i <= expiresIn; ++i) {
            m_List.Update();
            EXPECT_EQ(m_List.GetCount(), 1) << factor;
        }
        EXPECT_TRUE(probe->m_Flags & XEffect::kRemove) << factor;
        m_List.Update();
        EXPECT_EQ(m_List.GetCount(), 0) << factor;
    }
}

// Paused, nothing ages; a refused stop keeps a marked effect (asked again every update);
// an effect that never expires stays.
TEST_F(EffectListTest, PauseRefusedStopAndNeverExpiring)
{
    EffectListProbe* probe = Probe(1.0f / 60.0f);
    {
        XGameView view;
        view.m_Paused = 1;
        m_List.Update();
        EXPECT_EQ(probe->m_Updates, 0);
        EXPECT_EQ(probe->m_Lifetime, 1.0f / 60.0f);
    }
    probe->m_Agrees = false;
    EffectListProbe* keeper = Probe(0.0f);
    keeper->m_Flags |= XEffect::kNeverExpires;
    m_List.Update();
    m_List.Update();
    m_List.Update();
    EXPECT_EQ(probe->m_Stops, 2);
    EXPECT_EQ(m_List.GetCount(), 2);
    EXPECT_FALSE(keeper->m_Flags & XEffect::kRemove);
    m_List.MarkKindForRemoval(EffectListProbe::kKind);
    probe->m_Agrees = true;
    m_List.Update();
    EXPECT_EQ(m_List.GetCount(), 0);
}

// Finding walks the list in order within one kind; removal asks the effect and keeps the
// order of the rest; removing everything stops each effect as asked, refusing or not. A
// destroyed effect clears the first and third words of its linked record.
TEST_F(EffectListTest, FindRemoveAndSkeletonFollowTheListOrder)
{
    uint32_t links[5][3];
    std::vector<EffectListProbe*> p;
    for (const int kind : {99, 98, 99, 99, XEffectList::kSwoosh}) {
        p.push_back(Probe(1.0f));
        p.back()->m_Kind = kind;
        uint32_t* link = links[p.size() - 1];
        link[0] = link[1] = link[2] = 7;
        p.back()->m_pLink = link;
    }
    EXPECT_EQ(m_List.FindEffect(99), p[0]);
    EXPECT_EQ(m_List.FindEffect(99, p[0]), p[2]);
    EXPECT_EQ(m_List.FindEffect(99, p[2]), p[3]);
    EXPECT_EQ(m_List.FindEffect(99, p[3]), nullptr);
    EXPECT_EQ(m_List.FindEffect(98), p[1]);
    EXPECT_EQ(m_List.FindEffect(98, p[1]), nullptr);
    EXPECT_EQ(m_List.FindEffect(99, p[1]), nullptr);  // the previous one is of another kind
    EXPECT_TRUE(m_List.HasEffect(98));
    EXPECT_FALSE(m_List.HasEffect(97));

    // Every effect is applied to the skeleton, whatever the answers.
    auto* skeleton = reinterpret_cast<KWItemRender_SkinAnim*>(&links);
    EXPECT_TRUE(m_List.ApplyToSkeleton(skeleton));
    for (EffectListProbe* probe : p) EXPECT_EQ(probe->m_Skeleton, skeleton);

    // A swoosh code marks the first swoosh only; a code of another type marks nothing.
    m_List.MarkHashEffectForRemoval(0x04000001);
    for (EffectListProbe* probe : p) EXPECT_FALSE(probe->m_Flags & XEffect::kRemove);
    m_List.MarkHashEffectForRemoval(0x19000001);
    EXPECT_TRUE(p[4]->m_Flags & XEffect::kRemove);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(p[i]->m_Flags & XEffect::kRemove) << i;

    // A refusal keeps the effect; an agreement destroys it and closes the gap.
    p[2]->m_Agrees = false;
    m_List.RemoveEffect(p[2]);
    EXPECT_EQ(p[2]->m_Stops, 1);
    EXPECT_FALSE(p[2]->m_StoppedAtOnce);
    EXPECT_EQ(m_List.GetCount(), 5);
    m_List.RemoveEffect(p[1]);
    EXPECT_EQ(links[1][0], 0u);
    EXPECT_EQ(links[1][1], 7u);
    EXPECT_EQ(links[1][2], 0u);
    ASSERT_EQ(m_List.GetCount(), 4);
    EXPECT_EQ(m_List.GetEffect(0), p[0]);
    EXPECT_EQ(m_List.GetEffect(1), p[2]);
    EXPECT_EQ(m_List.GetEffect(3), p[4]);
    // One not in the list is not asked.
    EffectListProbe stray;
    m_List.RemoveEffect(&stray);
    EXPECT_EQ(stray.m_Stops, 0);
    EXPECT_EQ(m_List.GetCount(), 4);

    // All at once: each asked to stop at once, the refusing one destroyed too.
    std::vector<bool> stops;
    for (int i : {0, 2, 3, 4}) p[i]->m_pStopLog = &stops;
    m_List.RemoveAll(true);
    EXPECT_EQ(stops, std::vector<bool>(4, true));
    EXPECT_EQ(m_List.GetCount(), 0);
    for (int i : {0, 2, 3, 4}) {
        EXPECT_EQ(links[i][0], 0u) << i;
        EXPECT_EQ(links[i][2], 0u) << i;
    }
}

// The footprint settings land on the list's one footprint effect, made on first use.
TEST_F(EffectListTest, FootPrintsAreOnePerListWithTheLatestSettings)
{
    static const KWClassRecord kPrintClass = {nullptr, "PrintClass", 0, nullptr, nullptr};
    XEffect_FootPrints* first = m_List.SetFootPrints(0x020000E4, 0x01000073, 0x1AF003D8, nullptr, 10.0f, 1.0f);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_pList, &m_List);
    EXPECT_EQ(first->m_Flags & XEffect::kNeverExpires, XEffect::kNeverExpires);
    XEffect_FootPrints* again = m_List.SetFootPrints(5, 6, 7, &kPrintClass, 2.5f, 0.5f);
    EXPECT_EQ(again, first);
    EXPECT_EQ(m_List.GetCount(), 1);
    EXPECT_EQ(again->m_Entity, 5);
    EXPECT_EQ(again->m_File, 6u);
    EXPECT_EQ(again->m_Sound, 7u);
    EXPECT_EQ(again->m_pHandlerClass, &kPrintClass);
    EXPECT_EQ(again->m_Lifetime, 2.5f);
    EXPECT_EQ(again->m_Size, 0.5f);
}

// Effect kinds by hash type: only 0x11 (an item effect) and 0x19 (a swoosh) exist, and
// neither without its file or view.
TEST_F(EffectListTest, CreateEffectByHashType)
{
    for (const HashCode code : {0x04000001u, 0x1A000001u, 0x11000001u, 0x19000001u, 0u})
        EXPECT_EQ(m_List.CreateEffect(code, 0x01000099), nullptr) << std::hex << code;
    EXPECT_EQ(m_List.GetCount(), 0);
    const HashCode none = 0;
    EXPECT_EQ(m_List.CreateItemEffect(&none, 1, 0x04000001, 0x01000099), nullptr);
    EXPECT_EQ(m_List.CreateItemEffect(&none, 0, 0x11000001, 0x01000099), nullptr);
    EXPECT_EQ(m_List.CreateArcEffect(0x01000099, 0x06000001, 3), nullptr);
    EXPECT_EQ(m_List.GetCount(), 0);
}

// An item effect of a loaded file: its particle item carries one model for each marker
// but 0 and -1 (the item's own first model is cleared), follows the owner and is killed
// when the effect is removed by its hash code.
TEST_F(EffectListTest, ItemEffectFollowsTheOwnerWithAModelPerMarker)
{
    constexpr HashCode kFile = 0x01000078, kParticle = 0x11000003;
    TestSupport::GeoFileSet files;
    ASSERT_NO_FATAL_FAILURE(LoadParticleFile(files, kFile, kParticle));
    // The particle models' systems live in the current view's manager.
    EffectListViewScope view;
    const HashCode markers[] = {0x0E000009, 0, HashCode(-1), 0x0E000001};
    // Only a particle code (hash type 0x11) makes an item effect, even of a loaded file,
    // and only for at least one marker.
    for (const HashCode other : {0x04000003u, 0x19000003u, 0x12000003u}) {
        EXPECT_EQ(m_List.CreateItemEffect(markers, 4, other, kFile), nullptr) << std::hex << other;
        EXPECT_EQ(m_List.GetCount(), 0) << std::hex << other;
    }
    EXPECT_EQ(m_List.CreateItemEffect(markers, 0, kParticle, kFile), nullptr);
    EXPECT_EQ(m_List.CreateItemEffect(nullptr, 4, kParticle, kFile), nullptr);
    EXPECT_EQ(m_List.GetCount(), 0);
    XEffect_Item* effect = m_List.CreateItemEffect(markers, 4, kParticle, kFile);
    ASSERT_NE(effect, nullptr);
    XItem* item = effect->m_pItem;
    ASSERT_NE(item, nullptr);
    int models = 0, cleared = 0;
    for (KWItemAnimator* a = item->GetFirstAnimator(); a; a = a->GetNextAnimator()) {
        EXPECT_EQ(a->m_GeoRef.m_Code, kParticle);
        ++((a->m_Flags & KWPlacementItem::FLAG_REMOVE) ? cleared : models);
    }
    EXPECT_EQ(models, 2);
    EXPECT_EQ(cleared, 1);
    m_Owner->m_Position = {4, 5, 6, 1};
    m_Owner->m_Rotation = {0, 1, 0, 0};
    m_List.Update();
    EXPECT_EQ(item->m_Position.y, 5.0f);
    EXPECT_EQ(item->m_Rotation.y, 1.0f);
    m_List.MarkHashEffectForRemoval(0x19000001);  // a swoosh code: not this one
    m_List.Update();
    EXPECT_EQ(m_List.GetCount(), 1);
    m_List.MarkHashEffectForRemoval(kParticle);
    m_List.Update();
    EXPECT_EQ(m_List.GetCount(), 0);
    EXPECT_TRUE(item->IsKilled());
    g_GameItemEnv.ClearLevelItems();
    ReleaseGeoFileByHash(kFile, true);
}

// The item environment can delete an item effect's particle item before the effect is
// stopped: alone, or when a level's items go in list order (the particle items, placed
// ahead of their owners, first). The effect lets go of its item then, and stopping it
// afterwards (the owner's handler going) touches no deleted item.
TEST_F(EffectListTest, ItemEffectLetsGoOfAParticleItemDeletedFirst)
{
    constexpr HashCode kFile = 0x0100007A, kParticle = 0x11000003;
    TestSupport::GeoFileSet files;
    ASSERT_NO_FATAL_FAILURE(LoadParticleFile(files, kFile, kParticle));
    EffectListViewScope view;
    auto* owner = static_cast<XItem*>(XItem::Create());
    auto* handler = new XItemHandler;
    owner->SetHandler(handler);
    handler->SetUp();
    g_GameItemEnv.AddItemLast(owner, 0);
    auto* alone = static_cast<XEffect_Item*>(handler->m_Effects.CreateEffect(kParticle, kFile));
    auto* inLevel = static_cast<XEffect_Item*>(handler->m_Effects.CreateEffect(kParticle, kFile));
    ASSERT_NE(alone, nullptr);
    ASSERT_NE(inLevel, nullptr);
    ASSERT_NE(inLevel->m_pItem, nullptr);

    XItem* item = alone->m_pItem;
    ASSERT_NE(item, nullptr);
    g_GameItemEnv.RemoveItem(item);
    delete item;
    EXPECT_EQ(alone->m_pItem, nullptr);
    handler->m_Effects.Update();  // nothing to follow

    // The owner goes last: its handler stops the effects after their items went.
    ASSERT_EQ(XItem::FromListNode(g_GameItemEnv.GetMainList().m_pLast), owner);
    g_GameItemEnv.ClearLevelItems();
    EXPECT_EQ(g_GameItemEnv.GetMainList().m_pFirst, nullptr);
    ReleaseGeoFileByHash(kFile, true);
}

// AddModel with a child hash binds the model to the marker's bone on the skeleton of the
// animated child of the owner's script named by that hash; a hash naming no child (or an
// owner without a script) leaves the model unbound, and the answer is true either way.
TEST_F(EffectListTest, ItemEffectModelOnAMarkerOfTheOwnerScriptsAnimatedChild)
{
    using TestSupport::ScriptSpec;
    constexpr HashCode kFile = 0x01000079, kParticle = 0x11000003, kSkin = 0x0D000001, kAnim = 0x03000001;
    constexpr HashCode kScript = 0x04000001, kChild = 0x2A000005, kMarker = 0x0E000065;  // bone 1's id (101)
    TestSupport::GeoFileBuilder b(kFile);
    b.AddParticle(kParticle, {});
    TestSupport::GeoFileBuilder::SkinSpec skin;
    skin.parents = {0xFFFF, 0};
    skin.bindPositions = {{0, 0, 0, 1}, {0, 1, 0, 1}};
    b.AddEntry(TestSupport::kGeoAnimSkins, kSkin, b.AddSkin(0, skin));
    b.SetSkinEntry(kSkin, {kSkin});
    TestSupport::GeoFileBuilder::AnimSpec anim;
    anim.frameCount = 10;
    anim.frameRate = 60;
    anim.boneCount = 2;
    anim.key = kAnim;
    const std::vector<uint8_t> keys =
        TestSupport::EncodeKeyBlock(std::vector<TestSupport::KeyChannel>(9, TestSupport::ConstantChannel(0, 10)), 0, 10);
    b.AddAnimEntry(kAnim, b.AddAnim(0, anim), b.AddBlob(0, keys, 4), uint32_t(keys.size()));
    b.SetAnimModel(kAnim, kSkin);
    // A still model that carries the marker as a locator of its own.
    constexpr HashCode kStill = 0x02000002, kStillChild = 0x2A000007;
    const int still = b.AddMesh(0, TestSupport::MeshSpec::QueryQuad({{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}}, {0, 1, 0}));
    b.SetOptionalParts(still, {{5, b.AddBlob(0, TestSupport::EntityLocatorBlock({{kMarker, {0, 1, 0}, 0.1f}}), 4)}});
    b.AddEntityEntry(kStill, still);
    // The script's first channel plays the anim, its start event named kChild; the second
    // shows the still model, named kStillChild.
    ScriptSpec script;
    script.channelStates = {0, 0};
    script.curves = {{0, {}}};
    script.events = {ScriptSpec::Resource(3, 0, 30, 0, 0, -1, kAnim, 255, kChild),
                     ScriptSpec::Resource(3, 0, 30, 0, 1, -1, kStill, 255, kStillChild), ScriptSpec::Short(18, 40)};
    b.AddScript(kScript, script);
    TestSupport::AnimCacheScope cache;
    TestSupport::GeoFileSet files;
    files.Mount({{kFile, TestSupport::GeoFileSet::Bytes(b)}});
    ASSERT_TRUE(EnsureGeoFileLoading(kFile, "test"));
    TestSupport::GeoFileSet::PumpAll();
    KWGeoFile* file = GetGeoFile(kFile);
    ASSERT_NE(file, nullptr);
    EffectListViewScope view;

    XEffect_Item* effect = static_cast<XEffect_Item*>(m_List.CreateEffect(kParticle, kFile));
    ASSERT_NE(effect, nullptr);
    const auto lastModel = [effect] {
        KWItemAnimator* last = nullptr;
        for (KWItemAnimator* a = effect->m_pItem->GetFirstAnimator(); a; a = a->GetNextAnimator()) last = a;
        return last;
    };
    // No script on the owner yet: added, not bound, and not attached under the item.
    constexpr uint32_t kAttached = KWPlacementItem::XF_OWN | KWPlacementItem::XF_ATTACHED_UNDER_PARENT;
    EXPECT_TRUE(effect->AddModel(kParticle, kFile, kMarker, kChild));
    EXPECT_EQ(lastModel()->m_pExternalMatrix, nullptr);
    EXPECT_NE(lastModel()->m_TransformFlags, kAttached);

    auto* owner = static_cast<KWItemAnimator_Script*>(KWItemAnimator_Script::Create());
    m_Owner->AddAnimator(owner);
    ASSERT_TRUE(owner->Bind(file, kScript));
    owner->RunEvents(1.0f);
    KWItemAnimator* child = owner->FindItemByHash(kChild);
    ASSERT_TRUE(IsKindOf(child, &KWItemAnimator_Anim::s_Class));
    KWItemRender_SkinAnim* skeleton = static_cast<KWItemAnimator_Anim*>(child)->m_pSkeleton;
    ASSERT_NE(skeleton, nullptr);

    EXPECT_TRUE(effect->AddModel(kParticle, kFile, kMarker, kChild));
    KWItemAnimator* bound = lastModel();
    EXPECT_EQ(bound->m_TransformFlags, kAttached);
    EXPECT_EQ(bound->m_pExternalMatrix, skeleton->m_pBones[1].m_pMatrix);
    // A child that is no animated model has no skeleton, even with the marker on it.
    KWItemAnimator* stillChild = owner->FindItemByHash(kStillChild);
    ASSERT_NE(stillChild, nullptr);
    ASSERT_FALSE(IsKindOf(stillChild, &KWItemAnimator_Anim::s_Class));
    KWLocatorRecord onStill;
    ASSERT_NE(stillChild->GetLocator(kMarker, &onStill, 0, nullptr), 0u);
    for (const HashCode other : {HashCode(0x2A000006), HashCode(-1), kStillChild}) {
        EXPECT_TRUE(effect->AddModel(kParticle, kFile, kMarker, other)) << std::hex << other;
        EXPECT_EQ(lastModel()->m_pExternalMatrix, nullptr) << std::hex << other;
        EXPECT_NE(lastModel()->m_TransformFlags, kAttached) << std::hex << other;
    }
    m_List.RemoveAll();
    g_GameItemEnv.ClearLevelItems();
    m_Owner->RemoveAnimator(owner);
    ReleaseGeoFileByHash(kFile, true);
}

// The scale blend closes a tenth of the gap each frame; marked, it runs back to its start
// before it goes. One per list, and none without an owner item.
TEST_F(EffectListTest, ScaleBlendGrowsThenRunsBackBeforeItGoes)
{
    XEffect_ScaleBlend* blend = m_List.CreateScaleBlend({1, 1, 1, 1}, {2, 2, 2, 1}, 0);
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(m_List.CreateScaleBlend({1, 1, 1, 1}, {3, 3, 3, 1}, 0), nullptr);
    m_List.Update();
    EXPECT_FLOAT_EQ(m_Owner->m_Scale.x, 1.1f);
    m_List.Update();
    EXPECT_FLOAT_EQ(m_Owner->m_Scale.x, 1.19f);
    m_List.MarkKindForRemoval(XEffect_ScaleBlend::kKind);
    float last = m_Owner->m_Scale.x;
    int frames = 0;
    while (m_List.GetCount() > 0 && frames < 200) {
        m_List.Update();
        EXPECT_LT(m_Owner->m_Scale.x, last + 1e-6f);
        last = m_Owner->m_Scale.x;
        ++frames;
    }
    EXPECT_EQ(m_List.GetCount(), 0);
    EXPECT_GT(frames, 20);
    EXPECT_NEAR(m_Owner->m_Scale.x, 1.0f, 0.0011f);

    // Asked to stop without its remove bit, a blend turns back and stays: its update
    // answers the lifetime step's true, and only an update that answers false agrees.
    XEffect_ScaleBlend* again = m_List.CreateScaleBlend({1, 1, 1, 1}, {2, 2, 2, 1}, 0);
    ASSERT_NE(again, nullptr);
    m_List.Update();
    m_List.RemoveEffect(again);
    EXPECT_EQ(m_List.GetCount(), 1);
    EXPECT_EQ(again->m_Target.x, 1.0f);
    m_List.RemoveAll(true);

    XEffectList ownerless;
    EXPECT_EQ(ownerless.CreateScaleBlend({1, 1, 1, 1}, {2, 2, 2, 1}, 0), nullptr);
}

// The colour blend writes the colour before it steps (translucent flag 0x02 below alpha 1,
// 0x04 below colour 1), idles while the item fades, and is one per list; packed colours
// give their bytes / 255 from the lowest.
TEST_F(EffectListTest, ColourBlendFlagsFadeAndPackedColours)
{
    XEffect_ColourBlend* blend = m_List.CreateColourBlend({1, 1, 1, 0.5f}, {1, 1, 1, 1}, 0x2);
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(m_List.CreateColourBlend({1, 1, 1, 1}, {1, 1, 1, 1}, 0x2), nullptr);
    m_Owner->m_RenderState.flags = 0;
    m_Owner->m_UpdateFlags |= XItem::UPDATE_FADE;
    m_List.Update();
    EXPECT_EQ(m_Owner->m_RenderState.flags, 0);
    EXPECT_EQ(blend->m_Current.w, 0.5f);
    m_Owner->m_UpdateFlags = 0;
    m_List.Update();
    EXPECT_EQ(m_Owner->m_RenderState.colour[3], 0.5f);
    EXPECT_EQ(m_Owner->m_RenderState.flags, 0x02);
    EXPECT_FLOAT_EQ(blend->m_Current.w, 0.55f);
    blend->m_Current = {0.5f, 1, 1, 1};
    m_Owner->m_RenderState.flags = 0;
    m_List.Update();
    EXPECT_EQ(m_Owner->m_RenderState.flags, 0x04);

    for (const auto& [packed, expected] : {std::pair{0xFF000000u, KWVector{0, 0, 0, 1}},
                                           std::pair{0x00FF0033u, KWVector{0.2f, 0, 1, 0}},
                                           std::pair{0x80808080u, KWVector{128 / 255.0f, 128 / 255.0f,
                                                                           128 / 255.0f, 128 / 255.0f}}}) {
        const KWVector v = XEffect_ColourBlend::Unpack(packed);
        EXPECT_FLOAT_EQ(v.x, expected.x);
        EXPECT_FLOAT_EQ(v.y, expected.y);
        EXPECT_FLOAT_EQ(v.z, expected.z);
        EXPECT_FLOAT_EQ(v.w, expected.w);
    }
}

// Segment counts of a trail whose segments take 50 each: at most 4, at least 1, and no
// more than fit 179; without a trail the count comes back as it is. A trail with the fade
// bit only stops; an immediate stop destroys it.
TEST_F(EffectListTest, SwooshSegmentsAndStops)
{
    XGameView view;
    KWSwooshList* trails = view.GetSwooshList();
    XEffect_Swoosh swoosh;
    swoosh.Reset();
    swoosh.m_pList = &m_List;
    EXPECT_EQ(swoosh.SetSegmentCount(2), 2);  // no trail
    EXPECT_EQ(swoosh.SetSegmentCount(0), 0);
    KWSwooshSys* trail = trails->CreateSwoosh();
    ASSERT_NE(trail, nullptr);
    trail->m_RingSize = 50;
    swoosh.m_pTrail = trail;
    for (const auto& [asked, got] : {std::pair{4, 3}, std::pair{9, 3}, std::pair{3, 3}, std::pair{2, 2},
                                     std::pair{0, 1}, std::pair{-2, 1}}) {
        EXPECT_EQ(swoosh.SetSegmentCount(asked), got) << asked;
        EXPECT_EQ(trail->m_Subdivision, uint32_t(got)) << asked;
    }
    EXPECT_TRUE(swoosh.Stop(false));
    EXPECT_EQ(swoosh.m_pTrail, nullptr);
    EXPECT_EQ(trail->m_Stopped, 1);
    EXPECT_EQ(trails->GetCount(), 1);
    swoosh.m_pTrail = trail;
    EXPECT_TRUE(swoosh.Stop(true));
    EXPECT_EQ(trails->GetCount(), 0);

    // A resident file without that swoosh: the trail made for it goes again, and no
    // effect is made.
    constexpr HashCode kFile = 0x0100007B;
    TestSupport::GeoFileBuilder b(kFile);
    b.AddTexture(0x06000001u, TestSupport::GeoFileBuilder::Texture{});
    TestSupport::GeoFileSet files;
    files.Mount({{kFile, TestSupport::GeoFileSet::Bytes(b)}});
    ASSERT_TRUE(EnsureGeoFileLoading(kFile, "test"));
    TestSupport::GeoFileSet::PumpAll();
    EXPECT_EQ(m_List.CreateEffect(0x19000009, kFile), nullptr);
    EXPECT_EQ(m_List.GetCount(), 0);
    EXPECT_EQ(trails->GetCount(), 0);
    ReleaseGeoFileByHash(kFile, true);
}

// A heat haze of a list with an owner item opens its window in the game view with the
// sizes and offset given, owned by the effect; a list without an owner makes none.
TEST_F(EffectListTest, HeatHazeOpensItsWindowForAListWithAnOwner)
{
    XGameView view;
    const KWVector offset{0, 1, 0, 0};
    XEffect_HeatHaze* haze = m_List.CreateHeatHazeEffect(1.5f, 3.0f, &offset);
    ASSERT_NE(haze, nullptr);
    EXPECT_EQ(m_List.FindEffect(XEffectList::kHeatHaze), haze);
    XScreenEffectWnd_HeatHaze* w = haze->m_pWindow;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_pParent, &view);
    EXPECT_EQ(w->m_pOwner, haze);
    EXPECT_EQ(w->m_HalfWidth, 1.5f);
    EXPECT_EQ(w->m_Height, 3.0f);
    EXPECT_EQ(w->m_Offset.y, 1.0f);
    m_List.RemoveAll(true);
    EXPECT_TRUE(w->m_Flags & KWWnd::kDeletePending);

    XEffectList ownerless;
    EXPECT_EQ(ownerless.CreateHeatHazeEffect(1.0f, 2.0f, nullptr), nullptr);
    EXPECT_EQ(ownerless.GetCount(), 0);
    while (view.m_Children.m_pFirst) view.DestroyChild(KWWnd::FromListNode(view.m_Children.m_pFirst));
}

}  // namespace

namespace {

// A bone scale blend on a builder skeleton (root 0, children 1 and 2, bone 3 under 2;
// bone ids 100 + bone): the listed bone's evaluated matrix is scaled row by row by the
// current vector and its child is evaluated again from it; a missing bone answers false.
TEST(EffectBoneScaleTest, ScalesTheBoneAndItsDescendants)
{
    TestSupport::GeoFileBuilder::SkinSpec spec;
    spec.parents = {0xFFFF, 0, 0, 2};
    for (int i = 0; i < 4; ++i) {
        spec.bindLocal.push_back({0.0f, 1.0f, 0.0f, 1.0f});
        spec.bindPositions.push_back({0.0f, float(i), 0.0f, 1.0f});
    }
    TestSupport::SkinFile file(spec);
    ASSERT_TRUE(file.Linked());
    KWItemRender_SkinAnim* skel = file.BuildSkeleton();
    ASSERT_NE(skel, nullptr);
    for (int i = 0; i < skel->m_BoneCount; ++i) {
        skel->m_pBones[i].m_Translation = {0.0f, 1.0f, 0.5f * float(i), 1.0f};
        skel->m_pSlots[3]->m_UsedBones.Set(i);
    }
    skel->EvaluateAll();
    const KWMatrix before2 = skel->m_pMatrices[2];
    const KWMatrix before3 = skel->m_pMatrices[3];

    auto* owner = static_cast<XItem*>(XItem::Create());
    XEffectList list;
    list.SetOwner(owner);
    const int32_t bones[] = {-1, 102};
    XEffect_BoneScaleBlend* blend = list.CreateBoneScaleBlend({2, 3, 4, 1}, {2, 3, 4, 1}, bones, 2, 0);
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->m_Bones.GetCount(), 1);
    EXPECT_EQ(list.CreateBoneScaleBlend({1, 1, 1, 1}, {1, 1, 1, 1}, bones, 2, 0), nullptr);  // one per list
    EXPECT_TRUE(blend->ApplyToSkeleton(skel));
    const float scale[4] = {2, 3, 4, 1};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(skel->m_pMatrices[2].m[r][c], before2.m[r][c] * scale[r], 1e-5f);
    // The child moved with its scaled parent: its translation row is no longer what it was.
    EXPECT_GT(std::fabs(skel->m_pMatrices[3].m[3][2] - before3.m[3][2]) + std::fabs(skel->m_pMatrices[3].m[3][1] -
                                                                                    before3.m[3][1]),
              0.1f);
    blend->m_Bones.Add(199);  // no such bone
    EXPECT_FALSE(blend->ApplyToSkeleton(skel));
    list.RemoveAll(true);
    delete skel;
    delete owner;
}

}  // namespace
