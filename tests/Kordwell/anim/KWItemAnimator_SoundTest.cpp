#include "Kordwell/anim/KWItemAnimator_Sound.h"

#include <gtest/gtest.h>

#include "Kordwell/sound/KWSoundBankFile.h"
#include "Kordwell/world/KWPlacementItem.h"
#include "tests/support/SoundBankDataBuilder.h"
#include "tests/support/engine/RecordingSoundClient.h"

namespace {

class SoundAnimatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_SavedPass = g_RenderPassFlags;
        ASSERT_TRUE(SetSoundClient(&m_Client));
        m_Animator = static_cast<KWItemAnimator_Sound*>(KWItemAnimator_Sound::Create());
    }
    void TearDown() override
    {
        delete m_Animator;
        SetSoundClient(nullptr);
        g_RenderPassFlags = m_SavedPass;
    }
    int Render(uint32_t pass)
    {
        g_RenderPassFlags = pass;
        uint32_t flags = KWPlacementItem::WORD_RECOMPUTED;
        const KWMatrix parent = KWMatrix::Identity();
        const KWRenderState state = KWRenderState::Default();
        return m_Animator->Render(&parent, &state, &flags);
    }

    TestSupport::RecordingSoundClient m_Client;
    KWItemAnimator_Sound* m_Animator = nullptr;
    uint32_t m_SavedPass = 0;
};

// While the view draws its sorted buckets the animator plays nothing; the next drawing
// pass starts its sample.
TEST_F(SoundAnimatorTest, TheSortedBucketPassPlaysNothing)
{
    ASSERT_TRUE(m_Animator->Bind(nullptr, 0x1a000003u));
    m_Animator->Start(1.0f, 50.0f, 5, 0, 0x20000007u);
    EXPECT_EQ(Render(3 | RENDER_PASS_SORTED_BUCKETS), 1);
    EXPECT_EQ(m_Client.VoiceCount(), 0);
    EXPECT_EQ(m_Animator->m_Started, 0);
    EXPECT_EQ(Render(3), 1);
    EXPECT_EQ(m_Client.VoiceCount(), 1);
    EXPECT_EQ(m_Animator->m_Started, 1);
    ASSERT_NE(m_Animator->m_Voices.FirstVoice(), nullptr);
    EXPECT_EQ(m_Animator->m_Voices.FirstVoice()->m_InstanceWord, 0x20000007u);
}

// An environment code sets the environment only when drawn (moving) near a listener,
// and never in the sorted-bucket pass.
TEST_F(SoundAnimatorTest, AnEnvironmentCodeSetsTheEnvironmentNearAListener)
{
    ASSERT_TRUE(m_Animator->Bind(nullptr, 0x1c000002u));
    m_Animator->Start(0.0f, 10.0f, 6, 0, 0);
    KWSoundListener* listener = m_Client.NewListener();
    listener->m_Position = {3, 0, 0, 1};
    m_Client.m_ActiveListenerCount = 1;
    m_Animator->Update();  // not moving
    EXPECT_EQ(m_Client.Environment(), 0);
    Render(3 | RENDER_PASS_SORTED_BUCKETS);
    EXPECT_EQ(m_Client.Environment(), 0);
    Render(3);
    EXPECT_EQ(m_Client.Environment(), 6);
    m_Client.SetEnvironment(0);
    listener->m_Position = {30, 0, 0, 1};  // beyond the outer distance
    Render(3);
    EXPECT_EQ(m_Client.Environment(), 0);
    m_Client.RemoveListener(listener);
}

// A ranged sample started without an outer distance of its own plays within the
// sample's outer distance (50) of a listener; beyond it the animator asks to be removed.
TEST_F(SoundAnimatorTest, ARangedSampleWithoutItsOwnOuterDistanceUsesTheSamples)
{
    TestSupport::SoundBankDataBuilder bank;
    TestSupport::SoundBankDataBuilder::Entry ranged;
    ranged.inner = 5;
    ranged.outer = 50;
    ranged.ranged = 1;
    bank.SetEntry(3, ranged);
    ASSERT_NE(bank.AddLoadedBank(), nullptr);
    KWSoundListener* listener = m_Client.NewListener();
    m_Client.m_ActiveListenerCount = 1;
    for (const float at : {30.0f, 80.0f}) {
        listener->m_Position = {at, 0, 0, 1};
        delete m_Animator;
        m_Animator = static_cast<KWItemAnimator_Sound*>(KWItemAnimator_Sound::Create());
        ASSERT_TRUE(m_Animator->Bind(nullptr, 0x1a000003u));
        m_Animator->Start(0.0f, 0.0f, 5, 0, 0);
        Render(3);
        const bool near = at < 50.0f;
        EXPECT_EQ(m_Animator->m_Started, near ? 1 : 0) << at;
        EXPECT_EQ((m_Animator->m_Flags & KWPlacementItem::FLAG_REMOVE) != 0, !near) << at;
    }
    delete m_Animator;
    m_Animator = nullptr;
    m_Client.RemoveListener(listener);
    UnloadAllSoundBankFiles();
}

}  // namespace
