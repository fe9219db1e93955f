// The AI in the whole program on the generated data: the test level's monster is an AI
// character registered with the manager, on the navigation mesh and the player's region;
// the manager finds the player's triangle and collects the level's avoid area; back in
// the front end no character is left.
#include <gtest/gtest.h>

#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_AvoidRadius.h"
#include "Code/Game/items/XTrigger_Monster.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/FlowHarness.h"

using TestSupport::FlowHarness;
using TestSupport::GameDataSet;

TEST(LevelFlowAI, TheTestLevelsMonsterIsAnAICharacterOnTheMesh)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel(T::kTestLevel));
    FlowHarness::LookAcrossTheTestLevel();
    h.Frame(30);
    auto* monster = static_cast<XTrigger_Monster*>(g_TriggerManager.GetTrigger(T::kMonster));
    ASSERT_NE(monster, nullptr);
    XItem* item = monster->m_pItem;
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(IsKindOf(item->m_pHandler, &XItemHandler_AI_Character::s_Class));
    auto* character = static_cast<XItemHandler_AI_Character*>(item->m_pHandler);
    int registered = 0;
    for (int i = 0; i < g_AIManager.GetCharacterCount(); ++i) registered += g_AIManager.GetCharacter(i) == character;
    EXPECT_EQ(registered, 1);
    EXPECT_EQ(character->m_Variant, 0);
    // A Dogbot: its default idle first, its states running one of the data set's
    // animations (the idle, or the walk while it patrols).
    ASSERT_GE(character->m_MainList.GetCount(), 1);
    EXPECT_STREQ(character->m_MainList.At(0)->GetName(), "AI_Idle");
    EXPECT_NE(character->m_MainList.GetCurrent(), nullptr);
    EXPECT_TRUE(character->m_CurrentAnim == T::kAICharacterIdle || character->m_CurrentAnim == T::kAICharacterWalk);
    // On the mesh and the player's region; the manager found the player's triangle.
    EXPECT_EQ(character->m_NavMesh, int32_t(T::kNavMeshPlacer));
    EXPECT_GE(character->m_Triangle, 0);
    EXPECT_EQ(g_AIManager.m_PlayerNavMesh, int32_t(T::kNavMeshPlacer));
    EXPECT_GE(g_AIManager.m_PlayerTriangle, 0);
    EXPECT_TRUE(character->IsOnPlayerMesh());
    // The level's avoid area.
    ASSERT_EQ(g_AIManager.m_AvoidAreas.GetCount(), 1);
    EXPECT_EQ(static_cast<KWTrigger*>(g_AIManager.m_AvoidAreas[0]), g_TriggerManager.GetTrigger(T::kAvoidArea));

    h.app.RequestLevelChange(XGameApp::kStateFrontEnd, T::kFrontEndLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    EXPECT_EQ(g_AIManager.GetCharacterCount(), 0);
    EXPECT_EQ(g_AIManager.m_AvoidAreas.GetCount(), 0);
    EXPECT_EQ(g_AIManager.m_pAttacker, nullptr);
    EXPECT_EQ(h.Finish(), 0);
}
