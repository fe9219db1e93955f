// The character handler base: set-up without a bindable animator, animation requests,
// the ground surface type, the particle fade, foot locators, the carrier it rides and
// the swoosh effect's segments; on the generated character model, the skeletal set-up,
// child skins and root motion.
#include "Code/Game/items/XItemHandler_Character.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/player/XEffect_Swoosh.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/render/KWSwooshSys.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Entity.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Kordwell/anim/KWItemCtrl.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/anim/KWGeoAnimSkin.h"
#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoSubFile.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/ShapeItem.h"
#include "tests/support/engine/AnimCacheScope.h"
#include "tests/support/engine/FloorFaceMap.h"
#include "tests/support/engine/FootPrintItems.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/RecordingSoundClient.h"
#include "tests/support/engine/GeoImageFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using TestSupport::ShapeItem;

namespace {

class CharacterTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
    }
    // A character on an item without geometry: its set-up finds no animator to bind.
    XItemHandler_Character* Make(ShapeItem** itemOut = nullptr)
    {
        auto* item = new ShapeItem;
        auto* h = new XItemHandler_Character;
        item->SetHandler(h);
        g_GameItemEnv.AddItemLast(item, 0);
        if (itemOut) *itemOut = item;
        return h;
    }
};

TEST_F(CharacterTest, SetUpWithoutABindableAnimatorAnswersFalse)
{
    XItemHandler_Character* h = Make();
    EXPECT_FALSE(h->SetUp());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h->SetUp());  // again: the text is logged only the first time
    const std::string again = testing::internal::GetCapturedStderr();
    EXPECT_EQ(again.find("Failed to initialise animator"), std::string::npos) << again;
    EXPECT_EQ(h->GetItem()->GetFirstAnimator(), nullptr);
    EXPECT_EQ(h->GetAnimAnimator(), nullptr);

    // Requests then fail and leave the current animation.
    h->m_CurrentAnim = 0x09000005;
    h->RequestAnimation(0x09000007);
    EXPECT_FALSE(h->ApplyAnimationRequest());
    EXPECT_FALSE(h->ForceAnimationNow(0x09000008));
    EXPECT_EQ(h->m_CurrentAnim, 0x09000005u);
    EXPECT_FALSE(h->AttachChildSkin(0x0D000003, false));
    EXPECT_EQ(h->m_ChildSkins.GetCount(), 0);
    EXPECT_EQ(h->FindChildSkin(0xFFFFFFFFu), nullptr);
    // A list without an animator is emptied whatever is asked.
    h->m_ChildSkins.Add(0x0D000003);
    h->m_ChildSkins.Add(0x0D000004);
    h->DetachChildSkin(0x0D000009);
    EXPECT_EQ(h->m_ChildSkins.GetCount(), 0);
}

TEST_F(CharacterTest, AnimationRequests)
{
    XItemHandler_Character* h = Make();
    h->m_CurrentAnim = 0x09000005;
    h->m_NextAnim = 0x09000006;
    h->RequestAnimation(0x09000005);  // the current one: next stays
    EXPECT_EQ(h->m_NextAnim, 0x09000006u);
    h->RequestAnimation(0x09000007);
    EXPECT_EQ(h->m_NextAnim, 0x09000007u);
    h->RequestAnimation(0);
    EXPECT_EQ(h->m_NextAnim, 0x09000005u);
    h->m_NextAnim = 0x09000007;
    h->ForceAnimation(0);  // restart the current one
    EXPECT_EQ(h->m_NextAnim, 0x09000005u);
    EXPECT_EQ(h->m_ForceFlag, 1);
    h->ForceAnimation(0x09000008);
    EXPECT_EQ(h->m_NextAnim, 0x09000008u);
}

TEST_F(CharacterTest, GroundSurfaceTypeIsTheLowestOfFourBits)
{
    XItemHandler_Character* h = Make();
    struct Case { int32_t word; int type; };
    for (Case c : {Case{0x6, 2}, Case{-1, 0}, Case{0, 0}, Case{0x1, 1}, Case{0x8, 4}, Case{0x10, 0}, Case{0x7, 1},
                   Case{0x18, 4}}) {
        h->m_GroundSurface = c.word;
        EXPECT_EQ(h->GetGroundSurfaceType(), c.type) << c.word;
    }
}

// The ground probe reads the floor face's surface word (0x0001) into the probe surface
// whenever it finds the face, into the ground surface only while the physics reports
// ground contact; without a face both the ground surface and the probe say none.
TEST_F(CharacterTest, GroundSurfaceIsProbedOnlyWithGroundContact)
{
    constexpr HashCode kFloor = 0x02000070u;
    TestSupport::MapFileFixture maps({TestSupport::MapSpec::Row(1)}, "LEVEL1", [&](TestSupport::GeoFileBuilder& b) {
        TestSupport::FloorFaceMap::AddFloorMesh(b, kFloor);
    });
    ASSERT_TRUE(maps.Linked());
    auto* map = new TestSupport::FloorFaceMap;
    ASSERT_TRUE(map->Bind(maps.File(), TestSupport::MapFileFixture::Code(0)));
    ASSERT_EQ(g_GameItemEnv.AddMap(maps.File(), TestSupport::MapFileFixture::Code(0), map), map);
    ShapeItem* item = nullptr;
    XItemHandler_Character* h = Make(&item);
    item->m_Position = {0, 1, 0, 1};
    auto* physics = static_cast<XItemPhysics*>(XItemPhysics::Create());
    item->SetPhysics(physics);
    for (const auto& [floor, contact, probe, ground] :
         {std::tuple{true, false, 1, -1}, {true, true, 1, 1}, {false, true, 9, -1}}) {
        map->SetFloor(floor ? TestSupport::FloorFaceMap::Floor(maps, kFloor) : nullptr);
        physics->m_Flags2 = contact ? 0x1 : 0;
        h->m_ProbeSurface = 9;
        h->m_GroundSurface = 9;
        h->ProbeGroundSurface();
        EXPECT_EQ(h->m_ProbeSurface, probe) << floor << contact;
        EXPECT_EQ(h->m_GroundSurface, ground) << floor << contact;
    }
    g_GameItemEnv.ClearLevelItems();
    g_GameItemEnv.ReleaseMaps();
}

TEST_F(CharacterTest, GroundPosition)
{
    ShapeItem* item = nullptr;
    XItemHandler_Character* h = Make(&item);
    item->m_Position = {1, 5, 2, 1};
    h->m_ShadowQuery.m_Results[0].m_Height = 3;
    h->m_ShadowQuery.m_ResultFlags = 1;
    KWVector p{};
    h->GetGroundPosition(&p);
    // Placed this frame: the zero vector.
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_EQ(p.w, 0.0f);
    item->m_Flags &= uint16_t(~KWPlacementItem::FLAG_FRESH);
    h->GetGroundPosition(&p);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 3.0f);
    EXPECT_EQ(p.z, 2.0f);
    EXPECT_EQ(p.w, 1.0f);
    h->m_ShadowQuery.m_ResultFlags = 0;
    h->GetGroundPosition(&p);
    EXPECT_EQ(p.y, 5.0f);
}

TEST_F(CharacterTest, ParticleFadeHoldsThenFallsByFive)
{
    XItemHandler_Character* h = Make();
    h->m_EmissionLevel = 12;
    h->m_EmissionHold = 3;
    h->m_ChildSkins.Add(0x0D000003);
    std::vector<uint32_t> levels;
    for (int i = 0; i < 7; ++i) {
        h->UpdateParticleFade();
        levels.push_back(h->m_EmissionLevel);
    }
    EXPECT_EQ(levels, (std::vector<uint32_t>{12, 12, 12, 7, 2, 0, 0}));
    EXPECT_EQ(h->m_EmissionHold, 0);
    EXPECT_EQ(h->m_ChildSkins.GetCount(), 0);  // detached at 0
}

TEST_F(CharacterTest, FootEffectsAtTheFootLocators)
{
    ShapeItem* item = nullptr;
    XItemHandler_Character* h = Make(&item);
    const uint32_t locators[] = {0x0E000018, 0x0E00001B, 0x0E000011, 0x0E000015};
    for (int i = 0; i < 4; ++i) item->records[locators[i]] = {ShapeItem::Sphere({float(10 + i), 0, 3, 0}, 0.1f)};
    item->records[0x0E000099] = {ShapeItem::Sphere({99, 0, 0, 0}, 0.1f)};

    EXPECT_EQ(h->PlaceFootEffect(0), 0);  // no footprint effect yet
    using TestSupport::FootPrintItems;
    TestSupport::GeoFileSet set;
    set.Mount({{FootPrintItems::kFile, FootPrintItems::FileBytes()}});
    ASSERT_NE(LoadGeoFile(FootPrintItems::kFile, false, 0), nullptr);
    TestSupport::GeoFileSet::PumpAll();
    FootPrintItems::EnableTrail(h->m_Effects);
    const int expected[] = {1, 1, 0, 1, 1, 0, 0};
    for (int kind = 0; kind < 7; ++kind) EXPECT_EQ(h->PlaceFootEffect(kind), expected[kind]) << kind;
    std::vector<float> xs;
    for (const XItem* print : FootPrintItems::Items()) {
        xs.push_back(print->m_Position.x);
        EXPECT_EQ(print->m_Position.z, 3.0f);
    }
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<float>{10, 11, 12, 13}));
    item->records.clear();
    EXPECT_EQ(h->PlaceFootEffect(0), 0);
    FootPrintItems::RemoveAll();
    ReleaseGeoFileByHash(FootPrintItems::kFile, true);
}

TEST_F(CharacterTest, FollowsItsCarrierUntilItIsRemoved)
{
    ShapeItem* item = nullptr;
    XItemHandler_Character* h = Make(&item);
    EXPECT_EQ(h->FollowCarrier(), nullptr);

    auto* base = new ShapeItem;
    base->m_Position = {10, 20, 30, 1};
    g_GameItemEnv.AddItemLast(base, 0);
    auto* carrier = new ShapeItem;
    carrier->m_Position = {1, 2, 3, 0};
    carrier->m_pParent = base;
    g_GameItemEnv.AddItemLast(carrier, 0);
    h->m_pCarrier = carrier;
    item->m_WorldValid = 1;
    EXPECT_EQ(h->FollowCarrier(), item);
    EXPECT_EQ(item->m_Position.x, 11.0f);
    EXPECT_EQ(item->m_Position.y, 22.0f);
    EXPECT_EQ(item->m_Position.z, 33.0f);
    EXPECT_EQ(item->m_Position.w, 1.0f);
    EXPECT_EQ(item->m_WorldValid, 0);

    carrier->m_Flags |= 0x10;  // being removed: dropped
    EXPECT_EQ(h->FollowCarrier(), nullptr);
    EXPECT_EQ(h->m_pCarrier, nullptr);
    EXPECT_EQ(item->m_Position.x, 11.0f);
    carrier->m_pParent = nullptr;
}

TEST_F(CharacterTest, ASwooshEffectAsksForFourSegmentsThatFit)
{
    constexpr HashCode kSwooshFile = 0x01000079, kSwoosh = 0x19000004;
    TestSupport::GeoFileBuilder b(kSwooshFile);
    TestSupport::GeoFileBuilder::SwooshSpec spec;
    spec.ringSize = 50;  // four segments of 50 pass 179: three
    b.AddTexture(0x06000001u, TestSupport::GeoFileBuilder::Texture{});
    b.AddSwoosh(kSwoosh, spec);
    TestSupport::GeoFileSet files;
    files.Mount({{kSwooshFile, TestSupport::GeoFileSet::Bytes(b)}});
    ASSERT_TRUE(EnsureGeoFileLoading(kSwooshFile, "test"));
    TestSupport::GeoFileSet::PumpAll();
    XGameView view;
    XItemHandler_Character* h = Make();
    h->m_Effects.SetOwner(h->GetItem());  // the character's set-up fails without its animations
    h->CreateEffect(0xFFFFFFFFu, 0);
    h->CreateEffect(0x11000002, 0x0100007A);  // no such file: nothing
    EXPECT_EQ(h->m_Effects.GetCount(), 0);
    h->CreateEffect(kSwoosh, kSwooshFile);
    auto* swoosh = static_cast<XEffect_Swoosh*>(h->m_Effects.FindEffect(XEffect_Swoosh::kKind));
    ASSERT_NE(swoosh, nullptr);
    ASSERT_NE(swoosh->m_pTrail, nullptr);
    EXPECT_EQ(swoosh->m_pTrail->m_Subdivision, 3u);
    h->m_Effects.RemoveAll(true);
    ReleaseGeoFileByHash(kSwooshFile, true);
}

TEST_F(CharacterTest, ASoundEntryPlaysAtTheItem)
{
    ShapeItem* item = nullptr;
    XItemHandler_Character* h = Make(&item);
    item->m_Position = {4, 5, 6, 1};
    auto* sound = new TestSupport::RecordingSoundClient;
    SetSoundClient(sound);
    const std::vector<uint8_t> entry = TestSupport::ScriptSpec::Sound(0, 10, 0, 0, 90, 2.0f, 9.0f, {0x1A000005});
    const std::vector<uint8_t> silent = TestSupport::ScriptSpec::Sound(0, 10, 0, 0, 90, 2.0f, 9.0f, {});
    const std::vector<uint8_t> other = TestSupport::ScriptSpec::Event(2, 0, 10);
    EXPECT_EQ(h->OnScriptEntryStart(item, nullptr, nullptr, entry.data()), 0);
    ASSERT_EQ(sound->VoiceCount(), 1);
    const KWSoundVoice* voice = KWSoundVoice::FromClientNode(sound->m_Voices.m_pFirst);
    EXPECT_EQ(voice->m_SoundId, 0x1A000005u);
    EXPECT_EQ(voice->m_InnerDistance, 2.0f);
    EXPECT_EQ(voice->m_OuterDistance, 9.0f);
    EXPECT_EQ(h->OnScriptEntryStart(item, nullptr, nullptr, silent.data()), 0);
    EXPECT_EQ(h->OnScriptEntryStart(item, nullptr, nullptr, other.data()), 2);
    // A script of the item counts the sound as handled, so it plays it no second time
    // through a sound animator of its own; the other entry is the script's to start.
    auto* script = static_cast<KWItemAnimator_Script*>(KWItemAnimator_Script::Create());
    item->AddAnimator(script);
    const auto start = XItemHandler::DefaultScriptCallbacks().m_ChannelStart;
    EXPECT_EQ(start(script, nullptr, nullptr, reinterpret_cast<const KWScriptEvent*>(entry.data())), 1);
    EXPECT_EQ(start(script, nullptr, nullptr, reinterpret_cast<const KWScriptEvent*>(other.data())), 0);
    EXPECT_EQ(sound->VoiceCount(), 2);
    item->m_Flags |= 0x10;  // being removed: not a sound to play
    EXPECT_EQ(h->OnScriptEntryStart(item, nullptr, nullptr, entry.data()), 2);
    EXPECT_EQ(sound->VoiceCount(), 2);
    DestroySoundClient();
}

// A character with one animator, and a loaded file of one particle system (kParticle)
// that its effects take from.
class CharacterParticleTest : public CharacterTest {
protected:
    static constexpr HashCode kFile = 0x01000038, kParticle = 0x11000001;
    void Load(const TestSupport::ParticleSpec& spec)
    {
        TestSupport::GeoFileBuilder b(kFile);
        b.AddParticle(kParticle, spec);
        m_Files.Mount({{kFile, TestSupport::GeoFileSet::Bytes(b)}});
        ASSERT_NE(LoadGeoFile(kFile, false, 0), nullptr);
        SetCurrentView(&m_View);
        h = Make();
        anim = static_cast<KWItemAnimator_Anim*>(KWItemAnimator_Anim::Create());
        h->GetItem()->AddAnimator(anim);
    }
    void TearDown() override
    {
        CharacterTest::TearDown();
        SetCurrentView(nullptr);
        ReleaseGeoFileByHash(kFile, true);
    }
    TestSupport::GeoFileSet m_Files;
    KWWnd m_View;
    XItemHandler_Character* h = nullptr;
    KWItemAnimator_Anim* anim = nullptr;
};

// A particle of another file on the character's first animator: the hold is set, the
// system loses its random start angles, and an animator that carries one gets no other.
TEST_F(CharacterParticleTest, AParticleEffectGoesOnAnAnimatorWithoutOne)
{
    constexpr HashCode kSmoke = kParticle;
    TestSupport::ParticleSpec smoke;
    smoke.flags = 0x2 | 0x80;
    ASSERT_NO_FATAL_FAILURE(Load(smoke));

    EXPECT_FALSE(h->AttachParticleEffect(kFile, 0x11000077, 4, nullptr));  // no such particle
    EXPECT_EQ(h->m_EmissionHold, 4);
    EXPECT_FALSE(h->AttachParticleEffect(0x01000077, kSmoke, 4, nullptr));  // no such file
    EXPECT_TRUE(h->AttachParticleEffect(kFile, kSmoke, 6, nullptr));
    EXPECT_EQ(h->m_EmissionHold, 6);
    KWBaseParticleSys* system = anim->FindParticleSys();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->m_Flags, 0x80);
    EXPECT_FALSE(h->AttachParticleEffect(kFile, kSmoke, 2, anim));
    EXPECT_EQ(anim->FindParticleSys(), system);
    EXPECT_EQ(h->m_EmissionHold, 2);
    h->RemoveParticleEffects();
    EXPECT_EQ(anim->FindParticleSys(), nullptr);
}

// An attached particle fades from the system's capacity: after the hold the level falls
// by 5 a frame and caps the system's emission count, and at 0 the system goes.
TEST_F(CharacterParticleTest, AnAttachedParticleFadesOutFromItsCapacity)
{
    constexpr HashCode kSparks = kParticle;
    TestSupport::ParticleSpec sparks;
    sparks.nearLimit = sparks.farLimit = 12;  // a capacity of 12
    ASSERT_NO_FATAL_FAILURE(Load(sparks));

    ASSERT_TRUE(h->AttachParticleEffect(kFile, kSparks, 2, nullptr));
    KWBaseParticleSys* system = anim->FindParticleSys();
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->m_PoolSize, 12);
    EXPECT_EQ(h->m_EmissionLevel, 12u);
    const int32_t unfaded = system->m_LiveLimit;
    std::vector<int32_t> levels, limits;
    for (int i = 0; i < 4; ++i) {
        h->UpdateParticleFade();
        levels.push_back(int32_t(h->m_EmissionLevel));
        limits.push_back(system->m_LiveLimit);
    }
    EXPECT_EQ(levels, (std::vector<int32_t>{12, 12, 7, 2}));
    EXPECT_EQ(limits, (std::vector<int32_t>{unfaded, unfaded, 7, 2}));
    h->UpdateParticleFade();
    EXPECT_EQ(h->m_EmissionLevel, 0u);
    EXPECT_EQ(anim->FindParticleSys(), nullptr);
    // A new effect can go on once the old one has faded.
    EXPECT_TRUE(h->AttachParticleEffect(kFile, kSparks, 0, nullptr));
    h->RemoveParticleEffects();
}

// An entity animator carries a particle effect as a skeletal one does: attached when it
// has none, capped by the fade, and gone at level 0 or when the effects are removed.
TEST_F(CharacterParticleTest, AnEntityAnimatorCarriesAndFadesAParticleEffect)
{
    TestSupport::ParticleSpec sparks;
    sparks.nearLimit = sparks.farLimit = 12;  // a capacity of 12
    ASSERT_NO_FATAL_FAILURE(Load(sparks));
    auto* entity = static_cast<KWItemAnimator_Entity*>(KWItemAnimator_Entity::Create());
    h->GetItem()->AddAnimator(entity);

    ASSERT_TRUE(h->AttachParticleEffect(kFile, kParticle, 1, entity));
    KWBaseParticleSys* system = entity->FindParticleSys();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(anim->FindParticleSys(), nullptr);
    EXPECT_EQ(h->m_EmissionLevel, 12u);
    EXPECT_FALSE(h->AttachParticleEffect(kFile, kParticle, 1, entity));
    EXPECT_EQ(entity->FindParticleSys(), system);
    h->UpdateParticleFade();  // the hold
    h->UpdateParticleFade();
    EXPECT_EQ(system->m_LiveLimit, 7);
    h->UpdateParticleFade();
    h->UpdateParticleFade();
    EXPECT_EQ(h->m_EmissionLevel, 0u);
    EXPECT_EQ(entity->FindParticleSys(), nullptr);

    ASSERT_TRUE(h->AttachParticleEffect(kFile, kParticle, 0, entity));
    h->RemoveParticleEffects();
    EXPECT_EQ(entity->FindParticleSys(), nullptr);
}

// Character animations, each a command set of links keyed by the index of the animation
// it leads to: A (index 0) links to B, the default list (1) to C, B (2) back to A, C (3)
// links nowhere, and the set S (4) links to B.
class CharacterAnimations : public CharacterTest {
protected:
    static constexpr HashCode kA = 0x09000001, kDefault = 0x09000002, kB = 0x09000003, kC = 0x09000004,
                              kS = 0x09000010;
    void SetUp() override
    {
        CharacterTest::SetUp();
        TestSupport::GeoFileBuilder b;
        const std::vector<TestSupport::GeoFileBuilder::AnimCommand> skip = {{0x0c000099u, 0}};
        b.AddCommandSet(0, kA, {{2, skip}});
        b.AddCommandSet(0, kDefault, {{3, skip}});
        b.AddCommandSet(0, kB, {{0, skip}});
        b.AddCommandSet(0, kC, {});
        b.AddCommandSet(0, kS, {{2, skip}});
        m_Image = std::make_unique<TestSupport::GeoImageFixture>(b.Build());
        ASSERT_TRUE(m_Image->Link("character.geo"));
        h = Make(&item);
        item->m_GeoRef.Set(m_Image->GeoFile(), 0);
        anim = static_cast<KWItemAnimator_Anim*>(KWItemAnimator_Anim::Create());
        anim->m_GeoRef.Set(m_Image->GeoFile(), 0);
        item->AddAnimator(anim);
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        m_Image.reset();
        CharacterTest::TearDown();
    }
    std::unique_ptr<TestSupport::GeoImageFixture> m_Image;
    ShapeItem* item = nullptr;
    XItemHandler_Character* h = nullptr;
    KWItemAnimator_Anim* anim = nullptr;
};

TEST_F(CharacterAnimations, LinksOfTheCurrentAnimationOrTheDefaultList)
{
    EXPECT_EQ(m_Image->Header()->FindType9Index(kB), 2);
    EXPECT_EQ(m_Image->Header()->FindType9Index(0x09000077), -1);
    EXPECT_EQ(m_Image->Header()->FindType9Index(0x0D000001), -1);
    h->m_CurrentAnim = kA;
    EXPECT_TRUE(h->HasAnimationLink(kB));
    EXPECT_TRUE(h->HasAnimationLink(kC));  // through the default list
    EXPECT_FALSE(h->HasAnimationLink(kA));
    EXPECT_FALSE(h->HasAnimationLink(0x09000077));
    h->m_CurrentAnim = kB;
    EXPECT_FALSE(h->HasAnimationLink(kB));
    EXPECT_TRUE(h->HasAnimationLink(kA)) << "the first animation of the table";
}

TEST_F(CharacterAnimations, ApplyingRunsTheSetsThenTheDefaultList)
{
    // Both sets -1: only the default list is run, and its code is the controller.
    h->m_CurrentAnim = kA;
    h->RequestAnimation(kC);
    EXPECT_TRUE(h->ApplyAnimationRequest());
    EXPECT_EQ(h->m_CurrentAnim, kC);
    EXPECT_EQ(h->m_Controller, kDefault);
    // Nothing requested: no list runs.
    h->m_Controller = 0;
    EXPECT_TRUE(h->ApplyAnimationRequest());
    EXPECT_EQ(h->m_Controller, 0u);

    // C leads nowhere by itself or the default list: the request fails and C stays.
    h->RequestAnimation(kB);
    h->m_AnimFlags[0] = 7;
    EXPECT_FALSE(h->ApplyAnimationRequest());
    EXPECT_EQ(h->m_CurrentAnim, kC);
    EXPECT_EQ(h->m_AnimFlags[0], 7);
    // Set S is tried first and takes it there; the default list is then not run.
    h->m_AnimSets[0] = kS;
    EXPECT_TRUE(h->ApplyAnimationRequest());
    EXPECT_EQ(h->m_CurrentAnim, kB);
    EXPECT_EQ(h->m_Controller, kS);
    EXPECT_EQ(h->m_AnimFlags[0], 0);
    // Forcing the current animation runs its lists again.
    h->m_Controller = 0;
    EXPECT_TRUE(h->ForceAnimationNow(0));
    EXPECT_EQ(h->m_Controller, kS);
    EXPECT_EQ(h->m_ForceFlag, 0);
}

// The test level's generated character: its item names the walk anim, which the set-up
// binds a skeletal animator to.
class GeneratedCharacter : public CharacterTest {
protected:
    using GameDataSet = TestSupport::GameDataSet;
    void SetUp() override
    {
        CharacterTest::SetUp();
        SetFrameRate(60);
        TestSupport::GeoFileBuilder b;
        // The anims in a part of their own, whose keys go to the cache as it is linked.
        m_Part = b.AddPart();
        GameDataSet::AddCharacterModel(b, m_Part);
        // The skin a linked-skin value of 0 would name.
        TestSupport::GeoFileBuilder::SkinSpec skin;
        skin.parents = {0xFFFF, 0};
        b.AddEntry(TestSupport::kGeoAnimSkins, kLinkedSkinZero, b.AddSkin(0, skin));
        b.SetSkinEntry(kLinkedSkinZero, {GameDataSet::kCharacterSkin});
        m_Image = std::make_unique<TestSupport::GeoImageFixture>(b.Build());
        ASSERT_TRUE(m_Image->Link("character.geo"));
        m_Image->SetPart(m_Part, KWGeoSubFile::Loaded);
        ASSERT_TRUE(m_Image->Header()->RelocateTables(KW_GEOFLAG_ALL));
        h = Make(&item);
        item->m_GeoRef.Set(m_Image->GeoFile(), GameDataSet::kCharacterWalk);
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        m_Image->Header()->UnlinkSubFile(uint32_t(m_Part), KW_GEOFLAG_ALL);
        m_Image.reset();
        CharacterTest::TearDown();
    }
    static constexpr HashCode kLinkedSkinZero = 0x0D000009;
    TestSupport::AnimCacheScope m_Cache;
    int m_Part = 0;
    std::unique_ptr<TestSupport::GeoImageFixture> m_Image;
    ShapeItem* item = nullptr;
    XItemHandler_Character* h = nullptr;
};

TEST_F(GeneratedCharacter, SetUpBindsTheSkeletonAndChildSkinsComeAndGo)
{
    ASSERT_TRUE(h->SetUp());
    KWItemAnimator_Anim* anim = h->GetAnimAnimator();
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(item->GetFirstAnimator(), anim);
    ASSERT_NE(anim->m_pSkeleton, nullptr);
    EXPECT_EQ(anim->m_pSkeleton->BoneCount(), 2);
    for (int layer = 0; layer < 3; ++layer) {
        EXPECT_EQ(anim->m_Layers[layer].m_MaxControllers, 6) << layer;
        EXPECT_EQ(anim->m_Layers[layer].m_Mode, 1) << layer;
    }
    EXPECT_EQ(h->m_AnimSets[0], 0xFFFFFFFFu);
    EXPECT_EQ(h->m_CurrentAnim, 0u);
    // A second set-up keeps the animator it has and starts the requests afresh.
    h->m_AnimSets[0] = 0x09000010;
    h->m_AnimSets[1] = 0x09000011;
    h->m_CurrentAnim = GameDataSet::kCharacterWalk;
    EXPECT_TRUE(h->SetUp());
    EXPECT_EQ(h->GetAnimAnimator(), anim);
    EXPECT_EQ(h->m_AnimSets[0], 0xFFFFFFFFu);
    EXPECT_EQ(h->m_AnimSets[1], 0xFFFFFFFFu);
    EXPECT_EQ(h->m_CurrentAnim, 0u);

    const HashCode a = GameDataSet::kCharacterChildSkins[0], b = GameDataSet::kCharacterChildSkins[1];
    EXPECT_TRUE(h->AttachChildSkin(a, false));
    EXPECT_TRUE(h->AttachChildSkin(b, false));
    EXPECT_FALSE(h->AttachChildSkin(0x0D000077, false));  // not in the file
    ASSERT_EQ(h->m_ChildSkins.GetCount(), 2);
    EXPECT_EQ(h->FindChildSkin(0xFFFFFFFFu), anim->m_pSkeleton->m_pNextSkin);  // the first listed
    EXPECT_NE(h->FindChildSkin(b), nullptr);
    // Detaching one leaves the other bound.
    h->DetachChildSkin(a);
    EXPECT_EQ(h->FindChildSkin(a), nullptr);
    EXPECT_NE(h->FindChildSkin(b), nullptr);
    EXPECT_EQ(h->FindChildSkin(b), anim->m_pSkeleton->m_pNextSkin);
    // Attaching with detachOthers replaces them; -1 detaches every listed skin, a listed
    // -1 only leaves the list.
    EXPECT_TRUE(h->AttachChildSkin(a, true));
    EXPECT_EQ(h->FindChildSkin(b), nullptr);
    EXPECT_TRUE(h->AttachChildSkin(b, false));
    h->m_ChildSkins.Add(0xFFFFFFFFu);
    h->DetachChildSkin(0xFFFFFFFFu);
    EXPECT_EQ(h->m_ChildSkins.GetCount(), 0);
    EXPECT_EQ(anim->m_pSkeleton->m_pNextSkin, nullptr);
}

TEST_F(GeneratedCharacter, TheShownSkinsLinkedSkinIsBoundInItsPlace)
{
    ASSERT_TRUE(h->SetUp());
    KWItemRender_SkinAnim* skeleton = h->GetAnimAnimator()->m_pSkeleton;
    ASSERT_NE(skeleton, nullptr);
    KWGeoFileHeader* header = m_Image->Header();
    auto shown = [&] { return header->ResolveHashCode(skeleton->m_SlotRefs[3].m_Code); };
    ASSERT_EQ(shown(), GameDataSet::kCharacterSkin);
    // The model's optional value 0 names the linked skin; the skin change rebinds it.
    h->OnSkinChanged(0);
    EXPECT_EQ(shown(), GameDataSet::kCharacterLinkedSkin);
    // The linked skin names none: it stays.
    h->RebindSkin();
    EXPECT_EQ(shown(), GameDataSet::kCharacterLinkedSkin);
    // A model without optional value 0 names no linked skin (not the skin of value 0).
    ASSERT_TRUE(skeleton->BindSkin(m_Image->GeoFile(), GameDataSet::kCharacterSkin));
    auto* skin = header->FindAnimSkin(GameDataSet::kCharacterSkin)->Target<KWGeoAnimSkin>();
    ASSERT_NE(skin, nullptr);
    const uint32_t saved = skin->m_OptionalValues;
    skin->m_OptionalValues &= ~0x1u;  // no value 0: no linked skin
    h->RebindSkin();
    EXPECT_EQ(shown(), GameDataSet::kCharacterSkin);
    skin->m_OptionalValues = saved;
}

TEST_F(GeneratedCharacter, RootMotionTurnedByTheItemGoesToThePhysics)
{
    ASSERT_TRUE(h->SetUp());
    auto* physics = static_cast<XItemPhysics*>(XItemPhysics::Create());
    item->SetPhysics(physics);
    KWItemAnimator_Anim* anim = h->GetAnimAnimator();
    auto* walk = anim->PlayAnim(0, GameDataSet::kCharacterWalk, 0);
    ASSERT_NE(walk, nullptr);
    walk->SetTime(0.05f);
    // The walk's keys move the root along +x by one a frame, and a step at 60 frames a
    // second is one of its frames: one unit. It goes to the physics times 60, turned by
    // the item's yaw (a quarter turn about y takes +x to -z), and the facing is its
    // horizontal direction.
    KWBonePose step;
    anim->GetMotion(&step, 3, 0x7);
    const float m = 1.0f;
    EXPECT_NEAR(step.m_Translation.x, m, 1e-5f);
    EXPECT_NEAR(step.m_Translation.y, 0.0f, 1e-5f);
    EXPECT_NEAR(step.m_Translation.z, 0.0f, 1e-5f);
    const float quarter = 1.5707964f;
    const struct {
        float yaw;
        float x, z;
    } cases[] = {{0.0f, 1, 0}, {quarter, 0, -1}};
    for (const auto& c : cases) {
        item->m_Rotation = {0, c.yaw, 0, 0};
        h->ApplyRootMotion(0.0f, 1.0f, 1.0f);
        const float tolerance = 60.0f * m * 1e-5f;
        EXPECT_NEAR(physics->m_RootMotion.x, 60.0f * m * c.x, tolerance) << c.yaw;
        EXPECT_NEAR(physics->m_RootMotion.y, 0.0f, tolerance) << c.yaw;
        EXPECT_NEAR(physics->m_RootMotion.z, 60.0f * m * c.z, tolerance) << c.yaw;
        EXPECT_NEAR(physics->m_Facing.x, c.x, 1e-5f) << c.yaw;
        EXPECT_NEAR(physics->m_Facing.z, c.z, 1e-5f) << c.yaw;
        EXPECT_EQ(physics->m_Facing.y, 0.0f);
    }

    // The facing takes the move's direction only when its squared horizontal length
    // exceeds 0.0000001: an animator scaled down to a step of 0.00025 leaves it, one
    // of 0.0004 turns it.
    item->m_Rotation = {0, 0, 0, 0};
    anim->m_TransformFlags |= KWPlacementItem::XF_SCALE;
    for (const auto& [step, turns] : {std::pair{0.00025f, false}, std::pair{0.0004f, true}}) {
        physics->m_Facing = {0, 0, -1, 0};
        anim->SetScale({step, step, step, 1});
        h->ApplyRootMotion(0.0f, 1.0f, 1.0f);
        EXPECT_NEAR(physics->m_RootMotion.x, 60.0f * step, 1e-4f) << step;
        EXPECT_NEAR(physics->m_Facing.x, turns ? 1.0f : 0.0f, 1e-5f) << step;
        EXPECT_NEAR(physics->m_Facing.z, turns ? 0.0f : -1.0f, 1e-5f) << step;
    }
    anim->m_TransformFlags &= uint8_t(~KWPlacementItem::XF_SCALE);
    anim->SetScale({1, 1, 1, 1});
    physics->m_Facing = {0, 0, -1, 0};

    // Standing (through the default command list): no root motion, the facing stays.
    h->RequestAnimation(GameDataSet::kCharacterStand);
    ASSERT_TRUE(h->ApplyAnimationRequest());
    anim->Update();
    h->ApplyRootMotion(0.0f, 1.0f, 1.0f);
    EXPECT_NEAR(physics->m_RootMotion.x, 0.0f, 1e-5f);
    EXPECT_NEAR(physics->m_RootMotion.z, 0.0f, 1e-5f);
    EXPECT_NEAR(physics->m_Facing.z, -1.0f, 1e-5f);

    // Without physics, or without an animator, nothing happens.
    item->SetPhysics(nullptr);
    h->ApplyRootMotion(0.0f, 1.0f, 1.0f);
    XItemHandler_Character* bare = Make();
    auto* bareMotion = static_cast<XItemPhysics*>(XItemPhysics::Create());
    bare->GetItem()->SetPhysics(bareMotion);
    bare->ApplyRootMotion(0.0f, 1.0f, 1.0f);
    EXPECT_EQ(bareMotion->m_RootMotion.x, 0.0f);
    delete physics;
}

}  // namespace
