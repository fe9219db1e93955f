// Monsters in the whole program on the generated data: the test level's type-5 spawner
// makes a Dogbot with its builder's states and its character-table row, the type-6
// spawner an EP02 turret with its part. The Dogbot, with the higher attack priority,
// takes the attack token and pursues the player, and lives through the pursuit; the
// turret's yaw follows the player by at most its aim rate a frame. The Dogbot's own file
// links its builder's animations, and a one-shot of them ends. Back in the front end no
// character is left.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_MonsterKinds.h"
#include "Code/Game/ai/XItemHandler_Monster_Turret.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Monster.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/FlowHarness.h"

using TestSupport::FlowHarness;
using TestSupport::GameDataSet;

namespace {

XItem* MonstersFlowSpawnedItem(int trigger)
{
    auto* spawner = static_cast<XTrigger_Monster*>(g_TriggerManager.GetTrigger(trigger));
    return spawner ? spawner->m_pItem : nullptr;
}

}  // namespace

TEST(LevelFlowMonsters, DogbotPursuesAndTheTurretFollowsThePlayer)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel());
    FlowHarness::LookAcrossTheTestLevel();
    h.Frame(5);

    XItem* dogbotItem = MonstersFlowSpawnedItem(T::kMonster);
    ASSERT_NE(dogbotItem, nullptr);
    ASSERT_STREQ(dogbotItem->m_pHandler->GetClass()->m_Name, "XItemHandler_Monster_Dogbot");
    auto* dogbot = static_cast<XItemHandler_Monster_Dogbot*>(dogbotItem->m_pHandler);
    // The default idle, then the builder's twelve states; the row's values.
    ASSERT_EQ(dogbot->m_MainList.GetCount(), 13);
    EXPECT_STREQ(dogbot->m_MainList.At(0)->GetName(), "AI_Idle");
    EXPECT_STREQ(dogbot->m_MainList.At(12)->GetName(), "AI_JumpTurn");
    EXPECT_EQ(dogbot->m_HealthByte, T::kMonsterHealth);
    EXPECT_EQ(dogbot->GetAttackPriority(), T::kMonsterAttackPriority);
    EXPECT_EQ(dogbot->m_MagnetWeight, T::kMonsterMagnetWeight);
    EXPECT_EQ(dogbot->m_ScrapCount, T::kMonsterScrap);
    // Its own file links the animations its builder names.
    EXPECT_EQ(dogbotItem->m_GeoRef.m_pFile->GetImage()->m_Code, T::kDogbotFile);
    for (HashCode animation : T::kDogbotAnimations) EXPECT_TRUE(dogbot->HasAnimationLink(animation)) << animation;

    XItem* turretItem = MonstersFlowSpawnedItem(T::kMonsterTurret);
    ASSERT_NE(turretItem, nullptr);
    ASSERT_STREQ(turretItem->m_pHandler->GetClass()->m_Name, "XItemHandler_Monster_EP02_Turret");
    auto* turret = static_cast<XItemHandler_Monster_EP02_Turret*>(turretItem->m_pHandler);
    EXPECT_EQ(turret->GetAttackPriority(), T::kMonsterTurretAttackPriority);
    EXPECT_NE(turret->GetExtraAnimator(0), nullptr) << "the part is attached on its bone";
    EXPECT_GT(turret->m_SecondList.GetCount(), 0) << "its states are built";

    // The player stands at the mesh's far corner.
    const KWVector corner{T::kNavMeshAt[0] + 15.5f, T::kFloorHeight, T::kNavMeshAt[2] + 0.5f, 1.0f};
    const KWVector start = dogbotItem->m_Position;
    bool pursued = false, heldToken = false;
    float largestStep = 0.0f, yaw = turret->m_TurretYaw;
    for (int frame = 0; frame < 300; ++frame) {
        g_PlayerItem->m_Position = corner;
        static_cast<XItemPhysics*>(g_PlayerItem->m_pPhysics)->m_Velocity = KWVector{0, 0, 0, 0};
        h.Frame();
        ASSERT_EQ(MonstersFlowSpawnedItem(T::kMonster), dogbotItem) << "the Dogbot died at frame " << frame;
        const AI_Controller* current = dogbot->m_MainList.GetCurrent();
        pursued |= current && std::strcmp(current->GetName(), "AI_PursueNavMesh") == 0;
        heldToken |= dogbot->HoldsAttackToken();
        largestStep = std::fmax(largestStep, std::fabs(turret->m_TurretYaw - yaw));
        yaw = turret->m_TurretYaw;
    }
    EXPECT_TRUE(pursued);
    EXPECT_TRUE(heldToken);
    EXPECT_NE(g_AIManager.m_pAttacker, static_cast<XItemHandler_AI_Character*>(turret));
    EXPECT_GT(std::hypot(dogbotItem->m_Position.x - start.x, dogbotItem->m_Position.z - start.z), 3.0f);
    EXPECT_GT(largestStep, 0.0f);
    EXPECT_LE(largestStep, XItemHandler_Monster_Turret::kAimRate + 1e-5f);
    const KWVector& at = turretItem->m_Position;
    const float towardsPlayer = std::atan2(corner.x - at.x, corner.z - at.z);
    EXPECT_LT(std::fabs(AngleDelta(turret->m_TurretYaw, towardsPlayer)), 0.01f);

    // A one-shot of its file (a hit) plays to its end, whose event gives the AI back.
    dogbot->PauseAIAndPlayAnimation(0x09000029, true);
    int resumedAt = -1;
    for (int frame = 0; frame < 60 && resumedAt < 0; ++frame) {
        h.Frame();
        if (!dogbot->m_MainList.IsPaused()) resumedAt = frame;
    }
    // It ends after about its length (one or two game frames to a script frame), not at once.
    ASSERT_GE(resumedAt, 0) << "the hit never ended";
    EXPECT_GE(resumedAt, T::kAICharacterOneShotFrames / 2 - 1) << "the hit plays first";
    EXPECT_LE(resumedAt, 2 * T::kAICharacterOneShotFrames + 2);

    h.app.RequestLevelChange(XGameApp::kStateFrontEnd, T::kFrontEndLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    EXPECT_EQ(g_AIManager.GetCharacterCount(), 0);
    EXPECT_EQ(g_AIManager.m_pAttacker, nullptr);
    EXPECT_EQ(g_TriggerManager.GetTrigger(T::kMonster), nullptr);
    EXPECT_EQ(h.Finish(), 0);
}
