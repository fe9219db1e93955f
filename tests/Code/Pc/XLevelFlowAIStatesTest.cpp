// The AI's movement and attack states in the whole program on the generated data: the
// test level's monster, given a nav-mesh pursuit and an attack, walks over the mesh (by
// its walk's root motion) to the player standing at the mesh's far corner and attacks
// once in range.
#include <gtest/gtest.h>

#include <cmath>

#include "Code/Game/ai/AI_Attack.h"
#include "Code/Game/ai/AI_PursueNavMesh.h"
#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XItemHandler_Monster.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Monster.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/FlowHarness.h"

using TestSupport::FlowHarness;
using TestSupport::GameDataSet;

TEST(LevelFlowAIStates, PursuesOverTheMeshAndAttacksInRange)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel());
    FlowHarness::LookAcrossTheTestLevel();
    h.Frame(5);
    auto* monster = static_cast<XTrigger_Monster*>(g_TriggerManager.GetTrigger(T::kMonster));
    ASSERT_NE(monster, nullptr);
    XItem* item = monster->m_pItem;
    ASSERT_NE(item, nullptr);
    auto* character = static_cast<XItemHandler_AI_Character*>(item->m_pHandler);
    // The data set's monster is a Dogbot. The test measures its own pursuit and attack, so
    // the kind's states (its own pursuit and attacks would compete with them) are removed.
    while (character->m_MainList.GetCount() > 1) ASSERT_TRUE(character->RemoveController(character->m_MainList.At(1)));
    // The level's other monsters (the turret, the rolling monster, ...) take no part in the
    // attacks measured here: their own states go too.
    for (int32_t i = 0; i < g_TriggerManager.GetTriggerCount(); ++i) {
        KWTrigger* other = g_TriggerManager.GetTrigger(i);
        XItem* otherItem = other ? other->m_pItem : nullptr;
        if (!otherItem || otherItem == item || !IsKindOf(otherItem->m_pHandler, &XItemHandler_Monster::s_Class))
            continue;
        auto* otherCharacter = static_cast<XItemHandler_AI_Character*>(otherItem->m_pHandler);
        otherCharacter->m_BehaviourFlags |= XItemHandler_AI_Character::BF_NEVER_ATTACKER;
        while (otherCharacter->m_MainList.GetCount() > 1)
            ASSERT_TRUE(otherCharacter->RemoveController(otherCharacter->m_MainList.At(1)));
    }
    g_AIManager.m_LastAttackStart = 0.0f;
    auto* pursue = new AI_PursueNavMesh;
    pursue->Setup(character, 1.5f, 0, 5.0f);
    ASSERT_TRUE(character->AddController(pursue, 0));
    auto* attack = new AI_Attack;
    attack->Setup(character, T::kAICharacterAttack, 0.0f, 2.0f, 0.2617994f, 1, 0, 0.0f, 1000.0f);
    ASSERT_TRUE(character->AddController(attack, 0));

    // The player stands at the mesh's far corner (x 20, z -2), off the walls' way.
    const KWVector corner{T::kNavMeshAt[0] + 15.5f, T::kFloorHeight, T::kNavMeshAt[2] + 0.5f, 1.0f};
    const KWVector start = item->m_Position;
    ASSERT_GT(std::hypot(corner.x - start.x, corner.z - start.z), 13.0f);
    float nearestBeforeAttack = 1e9f;
    bool pursued = false, heldToken = false, offMesh = false;
    int frame = 0;
    for (; frame < 1200 && g_AIManager.m_LastAttackStart == 0.0f; ++frame) {
        g_PlayerItem->m_Position = corner;
        static_cast<XItemPhysics*>(g_PlayerItem->m_pPhysics)->m_Velocity = KWVector{0, 0, 0, 0};
        h.Frame();
        pursued |= character->m_MainList.GetCurrent() == pursue;
        heldToken |= character->HoldsAttackToken() && character->m_MainList.GetCurrent() == pursue;
        offMesh |= character->m_Triangle < 0;
        if (g_AIManager.m_LastAttackStart == 0.0f)
            nearestBeforeAttack = std::fmin(nearestBeforeAttack, std::sqrt(character->GetDistanceSquaredToTarget()));
    }
    EXPECT_TRUE(pursued);
    EXPECT_TRUE(heldToken);
    EXPECT_FALSE(offMesh) << "walked along the mesh";
    ASSERT_GT(g_AIManager.m_LastAttackStart, 0.0f) << "no attack in " << frame << " frames";
    EXPECT_EQ(g_AIManager.m_LastAttackStart, g_AIManager.m_Clock);
    EXPECT_EQ(character->m_MainList.GetCurrent(), attack);
    EXPECT_LT(nearestBeforeAttack, 5.0f) << "holding the token, the pursuit does not stop at 5 units";
    EXPECT_LE(std::sqrt(character->GetDistanceSquaredToTarget()), 2.0f);
    EXPECT_GT(std::hypot(item->m_Position.x - start.x, item->m_Position.z - start.z), 11.0f);
    // The attack's animation plays and its attack record starts a hit test.
    bool played = false, recordTest = false;
    for (int f = 0; f < 60; ++f) {
        g_PlayerItem->m_Position = corner;
        h.Frame();
        played |= character->m_CurrentAnim == T::kAICharacterAttack;
        recordTest |= character->GetRecordHitTestCount() > 0;
    }
    EXPECT_TRUE(played);
    EXPECT_TRUE(recordTest);
    EXPECT_EQ(h.Finish(), 0);
}
