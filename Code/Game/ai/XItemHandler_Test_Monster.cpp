/*
 * Builds a test character from data: three state rows become the build that BuildBehaviour runs on
 * the handler, and a single frame function drives it whether the character is active or hidden.
 */
#include "Code/Game/ai/XItemHandler_Test_Monster.h"

#include "Code/Game/ai/XItemHandler_Monster.h"

const KWClassRecord XItemHandler_Test_Monster::s_Class =
    MonsterClassRecord<XItemHandler_Test_Monster, XItemHandler_AI_Character>("XItemHandler_Test_Monster");

namespace {
using S = XMonsterState;
constexpr XMonsterStateRow kTestMonsterRows[] = {
    MonsterState(S::Patrol, 0, 5, 0, -1.0),
    MonsterState(S::Attack, 0x09000025, 0, 2.0, 0.7853982, 1, 0, 0, 1000.0),
    MonsterState(S::PeriodicIdle, 360, 2, 0x09000006, 0x09000007),
};
}  // namespace

// The rows are constexpr, so they are ready whenever this static is initialised.
const XMonsterBuild XItemHandler_Test_Monster::kBuild = MakeMonsterBuild(kTestMonsterRows);

void XItemHandler_Test_Monster::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }

bool XItemHandler_Test_Monster::UpdateTestFrame()
{
    ApplyAnimationRequest();
    m_MainList.Update();
    m_SecondList.Update();
    ApplyRootMotion(0.0f, 1.0f, 1.0f);
    return true;
}
