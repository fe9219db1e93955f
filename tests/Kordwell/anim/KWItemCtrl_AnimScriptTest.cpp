#include "Kordwell/anim/KWItemCtrl_AnimScript.h"

#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/core/KWObjectPool.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/RecordingSoundClient.h"
#include "tests/support/engine/SkinFile.h"

namespace {

using TestSupport::GeoFileBuilder;
using TestSupport::GeoImageFixture;
using Spec = TestSupport::ScriptSpec;
constexpr HashCode kCtrlScript = 0x04000002u;

TEST(KWItemCtrl_AnimScript, CrossingRule)
{
    struct Case {
        float advance, p, c, frame;
        bool crossed;
    } cases[] = {
        {1, 2, 5, 5, true},    {1, 2, 5, 2, false},  {1, 2, 5, 6, false},
        {1, 90, 3, 95, true},  {1, 90, 3, 1, true},  {1, 90, 3, 50, false},  // across the wrap
        {-1, 5, 2, 2, true},   {-1, 5, 2, 5, false}, {-1, 2, 90, 95, true}, {-1, 2, 90, 50, false},
        {0.0005f, 2, 5, 4, false},  // no advance: nothing is crossed
    };
    for (const Case& c : cases)
        EXPECT_EQ(KWItemCtrl_AnimScript::Crossed(c.advance, c.p, c.c, c.frame), c.crossed)
            << c.advance << " " << c.p << " " << c.c << " " << c.frame;
}

class Recorder : public KWItemHandler {
public:
    ~Recorder() override = default;
    int PostEvent(uintptr_t event, uintptr_t) override
    {
        log += "E" + std::to_string(reinterpret_cast<const KWScriptEvent*>(event)->m_Frame);
        return 0;
    }
    int ReservedOperation2(uintptr_t event, uintptr_t) override
    {
        log += "N" + std::to_string(reinterpret_cast<const KWScriptEvent*>(event)->m_Frame);
        return 0;
    }
    std::string log;
};

class AnimScriptTest : public ::testing::Test {
protected:
    void Load(const Spec& spec)
    {
        GeoFileBuilder b;
        b.AddScript(kCtrlScript, spec);
        m_Image = std::make_unique<GeoImageFixture>(b.Build());
        ASSERT_TRUE(m_Image->Link("anim-script.geo"));
        m_File = new KWGeoFile;
        m_File->m_pImage = m_Image->Header();
        m_Image->Header()->m_Owner = Platform::ToAddr32(m_File);
        m_Item = new KWItem;
        m_Item->SetHandler(&m_Handler);
        m_Anim = static_cast<KWItemAnimator_Anim*>(KWItemAnimator_Anim::Create());
        m_Item->AddAnimator(m_Anim);
        m_Ctrl = static_cast<KWItemCtrl_AnimScript*>(KWItemCtrl_AnimScript::Create());
        m_Ctrl->m_Resource.Set(m_File, kCtrlScript);
        m_Anim->m_Layers[0].AddController(m_Ctrl);
    }
    void TearDown() override
    {
        if (m_Item) {
            m_Item->SetHandler(nullptr);
            delete m_Item;
        }
        if (m_File) {
            m_File->m_pImage = nullptr;
            delete m_File;
        }
        m_Image.reset();
        EXPECT_EQ(g_AnimatorPool.GetBlockCount(), 0);
        g_AnimatorPool.DestroyAnimatorPool();
    }
    std::unique_ptr<GeoImageFixture> m_Image;
    KWGeoFile* m_File = nullptr;
    KWItem* m_Item = nullptr;
    KWItemAnimator_Anim* m_Anim = nullptr;
    KWItemCtrl_AnimScript* m_Ctrl = nullptr;
    Recorder m_Handler;
};

TEST_F(AnimScriptTest, CrossedEventsReachTheHandlerAndLoopsJump)
{
    Spec s;
    s.counters = 1;
    s.events = {Spec::Short(12, 5), Spec::Short(11, 6), Spec::Loop(8, 0, 0, 1, 2), Spec::Short(18, 20)};
    Load(s);
    const KWGeoScript* script = m_Ctrl->GetScript();
    ASSERT_NE(script, nullptr);
    EXPECT_FLOAT_EQ(m_Ctrl->ScriptLength(), 20.0f);
    EXPECT_TRUE(m_Ctrl->RunScriptEvents(m_Anim, script, 1.0f, 0.0f, 7.0f));
    EXPECT_EQ(m_Handler.log, "N5E6");
    // Crossing the loop sets the frame to its target and reports the jump.
    EXPECT_FALSE(m_Ctrl->RunScriptEvents(m_Anim, script, 1.0f, 7.0f, 9.0f));
    EXPECT_FLOAT_EQ(m_Ctrl->m_ScriptPosition, 2.0f / 20.0f);
    m_Ctrl->m_Flags |= KWItemCtrl_AnimScript::kNoHandlerEvents;
    m_Handler.log.clear();
    m_Ctrl->RunScriptEvents(m_Anim, script, 1.0f, 0.0f, 7.0f);
    EXPECT_EQ(m_Handler.log, "N5");
}

TEST_F(AnimScriptTest, TheScriptAnimatorIsCreatedOnceUnderTheSkeletalAnimator)
{
    Spec s;
    s.flags = 0x1;
    s.channelStates = {0};
    s.curves = {{}};
    s.events = {Spec::Event(9, 0, 10, 0, 0), Spec::Short(18, 20)};
    Load(s);
    const KWGeoScript* script = m_Ctrl->GetScript();
    ASSERT_NE(script, nullptr);
    m_Ctrl->RunScriptEvents(m_Anim, script, 1.0f, 0.0f, 3.0f);
    KWItemAnimator_Script* first = m_Ctrl->m_pScript;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_pParent, m_Anim);
    EXPECT_EQ(first->m_EnabledMask, KWItemCtrl_AnimScript::kAnimatorTypes);
    EXPECT_NE(m_Ctrl->m_Flags & KWItemCtrl_AnimScript::kHasScriptAnimator, 0u);
    EXPECT_EQ(first->GetFrame(), 3.0f);
    ASSERT_NE(first->Channel(0)->m_pAnimator, nullptr);  // started through the default callback
    m_Ctrl->RunScriptEvents(m_Anim, script, 1.0f, 3.0f, 4.0f);
    EXPECT_EQ(m_Ctrl->m_pScript, first);
}

// Binding places the controller without running the script's events; the first update
// runs them (the script holds a controller event), which makes the script animator.
TEST_F(AnimScriptTest, BindingRunsNoEventsTheFirstUpdateDoes)
{
    Spec s;
    s.flags = 0x1;
    s.channelStates = {0};
    s.curves = {{}};
    s.events = {Spec::Event(9, 0, 10, 0, 0), Spec::Short(12, 5), Spec::Short(18, 20)};
    Load(s);
    m_Anim->m_Flags &= ~uint16_t(0x08);  // no one-shot
    EXPECT_TRUE(m_Ctrl->Bind(m_Anim));
    EXPECT_EQ(m_Ctrl->m_pScript, nullptr);
    m_Ctrl->Update(m_Anim);
    EXPECT_NE(m_Ctrl->m_pScript, nullptr);
}

// An animator that counts its draws.
struct DrawCountingAnimator : KWItemAnimator {
    int Render(const KWMatrix*, const KWRenderState*, uint32_t*) override
    {
        ++m_Draws;
        return 0;
    }
    int m_Draws = 0;
};

// The controller's script animator is an attachment of the skeletal animator: created,
// it is drawn once a frame with the controller's weight as its alpha (script flag 0x2),
// so it fades with the controller.
TEST_F(AnimScriptTest, TheScriptAnimatorFadesWithTheControllerWeight)
{
    Spec s;
    s.flags = 0x1 | 0x2;
    s.channelStates = {0};
    s.curves = {{}};
    s.events = {Spec::Event(9, 0, 10, 0, 0), Spec::Short(18, 20)};
    Load(s);
    EXPECT_EQ(m_Anim->m_AttachmentsPending, 0);
    m_Ctrl->RunScriptEvents(m_Anim, m_Ctrl->GetScript(), 1.0f, 0.0f, 3.0f);
    ASSERT_NE(m_Ctrl->m_pScript, nullptr);
    EXPECT_EQ(m_Anim->m_AttachmentsPending, 1);
    m_Ctrl->SetWeight(0.5f);
    auto* drawn = new DrawCountingAnimator;
    m_Ctrl->m_pScript->AddChild(drawn);
    const KWRenderState state = KWRenderState::Default();
    uint32_t matrixFlags = 0;
    m_Anim->Render(nullptr, &state, &matrixFlags);
    EXPECT_EQ(m_Ctrl->m_pScript->m_RenderState.colour[3], 0.5f);
    EXPECT_NE(m_Ctrl->m_pScript->m_RenderState.flags & 0x2, 0);
    EXPECT_EQ(drawn->m_Draws, 1);  // by the attachments, not again among the children
    m_Ctrl->m_pScript->m_Children.Remove(&drawn->m_ListNode);
    delete drawn;
}

// Sounds that script events start follow the skeletal animator while they play.
TEST_F(AnimScriptTest, ScriptSoundsFollowTheAnimator)
{
    constexpr HashCode kSound = 0x1a000007u;
    Spec s;
    s.channelStates = {0};
    s.curves = {{}};
    s.events = {Spec::Sound(1, 10, 0, 0, 100, 2.0f, 30.0f, {kSound}), Spec::Short(18, 20)};
    Load(s);
    TestSupport::RecordingSoundClient client;
    ASSERT_TRUE(SetSoundClient(&client));
    {
        EXPECT_TRUE(m_Ctrl->RunScriptEvents(m_Anim, m_Ctrl->GetScript(), 1.0f, 0.0f, 3.0f));
        ASSERT_NE(m_Ctrl->m_ScriptVoices.FirstVoice(), nullptr);
        EXPECT_EQ(m_Ctrl->m_ScriptVoices.FirstVoice()->m_SoundId, kSound);
        EXPECT_NE(m_Ctrl->m_Flags & KWItemCtrl_AnimScript::kHasVoices, 0u);
        EXPECT_EQ(m_Anim->m_AttachmentsPending, 1);
        const std::vector<TestSupport::RecordingSoundClient::Start3D> starts = client.TakeStarts3D();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].volume, 100u);  // the record's volume byte
        m_Anim->m_WorldMatrix.SetRow(3, {7, 8, 9, 1});
        const KWRenderState state = KWRenderState::Default();
        uint32_t matrixFlags = 0;
        m_Anim->Render(nullptr, &state, &matrixFlags);
        EXPECT_EQ(m_Ctrl->m_ScriptVoices.m_LastPosition.x, 7.0f);
        EXPECT_EQ(m_Ctrl->m_ScriptVoices.m_LastPosition.z, 9.0f);
        EXPECT_EQ(m_Anim->m_AttachmentsPending, 1);  // again next frame
        // The next frames, past the event: the voice of the remembered event plays on.
        KWSoundVoice* playing = m_Ctrl->m_ScriptVoices.FirstVoice();
        EXPECT_TRUE(m_Ctrl->RunScriptEvents(m_Anim, m_Ctrl->GetScript(), 1.0f, 3.0f, 4.0f));
        EXPECT_TRUE(m_Ctrl->RunScriptEvents(m_Anim, m_Ctrl->GetScript(), 1.0f, 4.0f, 5.0f));
        EXPECT_EQ(m_Ctrl->m_ScriptVoices.FirstVoice(), playing);
        EXPECT_EQ(client.VoiceCount(), 1);
        // Back before the event, its channel is not marked and the voice stops.
        client.Take();
        EXPECT_TRUE(m_Ctrl->RunScriptEvents(m_Anim, m_Ctrl->GetScript(), 0.5f, 0.0f, 0.5f));
        EXPECT_EQ(m_Ctrl->m_ScriptVoices.FirstVoice(), nullptr);
        EXPECT_EQ(client.VoiceCount(), 0);
        const std::vector<std::pair<uint32_t, uint32_t>> sent = client.Take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, uint32_t(CMD_REMOVE));  // the sound itself is stopped
        m_Ctrl->m_ScriptVoices.ReleaseAll(false);  // while the client is there
    }
    SetSoundClient(nullptr);
}

// With play flag 0x8000 the record's sound is drawn from its list: the shared
// generator's next draw modulo the count picks the code, every code in turn can play.
TEST_F(AnimScriptTest, ARandomScriptSoundPlaysTheDrawnCode)
{
    const std::vector<uint32_t> codes = {0x1a000007u, 0x1a000008u, 0x1a000009u};
    Spec s;
    s.channelStates = {0};
    s.curves = {{}};
    s.events = {Spec::Sound(1, 10, 0, 0x8000, 100, 2.0f, 30.0f, codes), Spec::Short(18, 20)};
    Load(s);
    TestSupport::RecordingSoundClient client;
    ASSERT_TRUE(SetSoundClient(&client));
    const KWRandom saved = g_Random;
    bool played[3] = {};
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        g_Random.Seed(seed);
        KWRandom predict(seed);
        const uint32_t pick = predict.Next() % 3u;
        EXPECT_TRUE(m_Ctrl->RunScriptEvents(m_Anim, m_Ctrl->GetScript(), 1.0f, 0.0f, 3.0f));
        KWSoundVoice* v = m_Ctrl->m_ScriptVoices.FirstVoice();
        EXPECT_NE(v, nullptr) << "seed " << seed;
        if (v) {
            EXPECT_EQ(v->m_SoundId, codes[pick]) << "seed " << seed;
        }
        played[pick] = true;
        m_Ctrl->m_ScriptVoices.ReleaseAll(false);
    }
    EXPECT_TRUE(played[0] && played[1] && played[2]);
    g_Random = saved;
    SetSoundClient(nullptr);
}

// A channel named by a bone code and without a parent channel follows that bone of the
// skeleton: own transform, attached under the parent, the bone's matrix as external
// matrix. A parented channel or another name keeps its place.
TEST_F(AnimScriptTest, ChannelsNamedByABoneFollowThatBone)
{
    GeoFileBuilder::SkinSpec skin;
    skin.parents = {0xFFFF, 0};  // bone ids 100 and 101
    TestSupport::SkinFile skinFile(skin);
    ASSERT_TRUE(skinFile.Linked());
    constexpr HashCode kBone = 0x0E000000u | 101;
    Spec s;
    s.flags = 0x1;
    s.channelStates = {1, 1, 1};
    s.curves = {{0, {{KW_CURVE_POSITION, 0, {0, 1, 0, 0}, {}}}}};
    s.events = {Spec::Event(9, 0, 10, 0, 0, 255, kBone), Spec::Event(9, 0, 10, 0, 1, 0, kBone),
                Spec::Event(9, 0, 10, 0, 2, 255, 0x0E000000u | 150), Spec::Short(18, 20)};
    Load(s);
    m_Anim->m_pSkeleton = skinFile.BuildSkeleton();
    ASSERT_NE(m_Anim->m_pSkeleton, nullptr);
    KWMatrix& bone = m_Anim->m_pSkeleton->m_pMatrices[1];
    bone = KWMatrix::Identity();
    bone.SetRow(3, {0, 5, 0, 1});
    m_Ctrl->RunScriptEvents(m_Anim, m_Ctrl->GetScript(), 1.0f, 0.0f, 1.0f);
    ASSERT_NE(m_Ctrl->m_pScript, nullptr);
    KWItemAnimator* attached = m_Ctrl->m_pScript->Channel(0)->m_pAnimator;
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached->m_pExternalMatrix, &bone);
    EXPECT_EQ(attached->m_TransformFlags & 0x0F, KWPlacementItem::XF_OWN | KWPlacementItem::XF_ATTACHED_UNDER_PARENT);
    attached->ComputeWorldMatrixFromRoot();
    EXPECT_FLOAT_EQ(attached->m_WorldMatrix.m[3][0], 1.0f);  // its own position, then the bone
    EXPECT_FLOAT_EQ(attached->m_WorldMatrix.m[3][1], 5.0f);
    bone.SetRow(3, {0, 7, 0, 1});  // the bone moves: so does the channel
    attached->ComputeWorldMatrixFromRoot();
    EXPECT_FLOAT_EQ(attached->m_WorldMatrix.m[3][1], 7.0f);
    for (int channel : {1, 2}) {
        KWItemAnimator* other = m_Ctrl->m_pScript->Channel(channel)->m_pAnimator;
        ASSERT_NE(other, nullptr) << channel;
        EXPECT_EQ(other->m_pExternalMatrix, nullptr) << channel;
    }
}

}  // namespace
