/*
 * Exercises item controllers alone and inside an animation layer: default state, pruning, fading
 * and the ease curve. The fixture brings up the test heap before the layer, and on the way out
 * clears the layer before checking that the heap is empty. Controllers made through the helper
 * therefore belong to the layer, and tests compare the list left after pruning with the pointers
 * they kept.
 */
#include "Kordwell/anim/KWAnimLayer.h"
#include "Kordwell/anim/KWItemCtrl.h"
#include "Kordwell/anim/KWRootMotionRequest.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/engine/HeapWalker.h"

namespace {

class KWItemCtrlTest : public TestHeapFixture {
protected:
    void SetUp() override
    {
        TestHeapFixture::SetUp();
        m_Layer.Init();
    }
    void TearDown() override
    {
        m_Layer.Clear();
        EXPECT_TRUE(HeapIsEmpty()) << "controller leaked";
        TestHeapFixture::TearDown();
    }
    // The returned pointer is still owned by the layer, so a test must not delete it; after
    // pruning it may be good only for comparing addresses.
    KWItemCtrl* Add(float weight, bool finished = false)
    {
        auto* c = static_cast<KWItemCtrl*>(KWItemCtrl::Create());
        c->SetWeight(weight);
        if (finished) c->m_Flags |= KWItemCtrl::FLAG_FINISHED;
        m_Layer.AddController(c);
        return c;
    }
    // Walks from the head of the list, where the newest controller sits, so expected lists run
    // newest to oldest.
    std::vector<KWItemCtrl*> Listed()
    {
        std::vector<KWItemCtrl*> v;
        for (KWListNode* n = m_Layer.m_Controllers.m_pFirst; n; n = n->m_pNext) v.push_back(KWItemCtrl::FromListNode(n));
        return v;
    }
    KWAnimLayer m_Layer;
};

TEST_F(KWItemCtrlTest, ConstructionAndCreate)
{
    auto* c = static_cast<KWItemCtrl*>(KWItemCtrl::s_Class.Create());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetClass(), &KWItemCtrl::s_Class);
    EXPECT_EQ(c->m_Resource.m_Code, 0xffffffffu);
    EXPECT_EQ(c->m_Resource.m_Generation, -1);
    EXPECT_EQ(c->GetWeight(), 1.0f);
    EXPECT_EQ(c->GetFadeRate(), 0.0f);
    EXPECT_EQ(c->GetSpeed(), 1.0f);
    EXPECT_EQ(c->GetTime(), 0.0f);
    EXPECT_FALSE(c->EvaluatePose(nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(c->SampleRootMotion(nullptr, KWRootMotionRequest{}), 8);
    EXPECT_TRUE(c->Bind(nullptr));
    // This one never joined the layer, so it must be deleted here or the leak check in TearDown
    // fails.
    delete c;
    KWItemCtrl d(0x03000010u);
    EXPECT_EQ(d.m_Resource.m_Code, 0x03000010u);
}

TEST_F(KWItemCtrlTest, LayerMaximumKeepsTheNewest)
{
    m_Layer.m_MaxControllers = 6;
    std::vector<KWItemCtrl*> made;
    for (int i = 0; i < 8; ++i) made.push_back(Add(0.5f));
    m_Layer.PruneControllers();  // mode bit 0 clear: nothing happens
    EXPECT_EQ(m_Layer.m_Controllers.Count(), 8);
    m_Layer.m_Mode = 1;
    m_Layer.PruneControllers();
    // With eight made and a maximum of six, made[7] down to made[2] stay and the two oldest go.
    EXPECT_EQ(Listed(), std::vector<KWItemCtrl*>(made.rbegin(), made.rbegin() + 6));
}

TEST_F(KWItemCtrlTest, FullWeightCutsOlderAndFinishedGo)
{
    m_Layer.m_MaxControllers = 6;
    KWItemCtrl* oldest = Add(0.3f);
    (void)oldest;
    KWItemCtrl* full = Add(1.0f);
    Add(0.2f, true);  // finished: goes, does not count
    KWItemCtrl* newest = Add(0.4f);
    m_Layer.RemoveFinishedControllers();
    // The 0.4 controller leaves the older full one in place, but full weight removes everything
    // behind it, here the 0.3 one.
    EXPECT_EQ(Listed(), (std::vector<KWItemCtrl*>{newest, full}));
}

TEST_F(KWItemCtrlTest, FadeStepsAndClamps)
{
    KWItemCtrl c;
    c.SetWeight(0.0f);
    c.SetFadeFrames(4.0f);
    c.StepFade(0.0f);  // a paused animator keeps the fade going
    EXPECT_EQ(c.GetFadeRate(), 0.25f);
    for (int i = 0; i < 3; ++i) c.StepFade(1.0f);
    EXPECT_FLOAT_EQ(c.GetWeight(), 0.75f);
    // 0.75 + 2 * 0.25 would be 1.25; the weight stops at 1 and the rate drops to zero, ending the
    // fade.
    c.StepFade(2.0f);
    EXPECT_EQ(c.GetWeight(), 1.0f);
    EXPECT_EQ(c.GetFadeRate(), 0.0f);

    c.SetFadeFrames(0.0f);  // one step to full weight
    c.SetWeight(0.0f);
    c.StepFade(1.0f);
    EXPECT_EQ(c.GetWeight(), 1.0f);

    c.SetWeight(0.1f);
    // A negative frame count fades out, here by 0.25 a step.
    c.SetFadeFrames(-4.0f);
    c.StepFade(1.0f);  // would go to -0.15
    EXPECT_EQ(c.GetWeight(), 0.0f);
    EXPECT_EQ(c.GetFadeRate(), 0.0f);
}

TEST_F(KWItemCtrlTest, EaseCurve)
{
    KWItemCtrl c;
    struct Case {
        // Two points as x, y pairs in hundredths: {25, 50, 75, 50} passes through (0.25, 0.5) and
        // (0.75, 0.5). All zeros returns the weight unchanged.
        uint8_t curve[4];
        float weight;
        float eased;
    } cases[] = {
        {{0, 0, 0, 0}, 0.3f, 0.3f},
        {{25, 50, 75, 50}, 0.25f, 0.5f},  // t = 0 of segment 1
        {{25, 50, 75, 50}, 0.0f, 0.0f},
        {{25, 50, 75, 50}, 1.0f, 1.0f},
        {{25, 50, 75, 50}, 0.75f, 0.5f},
        {{25, 50, 75, 50}, 0.875f, 0.75f},  // t = 0.5 of the last segment, which ends at (1, 1)
        {{0, 100, 0, 100}, 0.5f, 1.0f},  // clamped
    };
    for (const Case& k : cases) {
        c.SetTarget(k.curve);
        c.SetWeight(k.weight);
        EXPECT_FLOAT_EQ(c.EvaluateBlendEaseCurve(), k.eased) << int(k.curve[0]) << " w " << k.weight;
    }
}

}  // namespace
