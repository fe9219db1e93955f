/*
 * Directs a fight whose parts are items owned by other triggers. StartFight collects the parts
 * into m_Parts, and ProcessKind then periodically picks an attack kind and offers it to randomly
 * chosen parts. The parts call back through RegisterHit, which moves the fight along the stage
 * table, and ClearChildBit, which frees a slot in the busy mask. A part's position in m_Parts is
 * also its bit in that mask, so the list must keep its order while a fight runs.
 */
#include "Code/Game/items/XTrigger_BossExecController.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XItemHandler_BossExec.h"
#include "Code/Game/ai/XItemHandler_BossExecBomb.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_BossExecutive.h"
#include "Code/Game/items/XTrigger_Cutscene.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWRandom.h"

const KWClassRecord XTrigger_BossExecController::s_Class = {
    &XTrigger::s_Class, "XTrigger_BossExecController", int32_t(sizeof(XTrigger_BossExecController)),
    &XTrigger_BossExecController::Create, nullptr};

// Later rows shorten the delays and raise the character and bomb numbers. The second column steers
// the holding attack in ChooseAttack: 0 gives kind 1, 1 gives kind 4, and a larger n gives kind 4
// once in n draws, so the rows yield kind 4 with chance 0, 1/4, 1/2 and 1.
const XTrigger_BossExecController::Stage XTrigger_BossExecController::kStages[4] = {
    {true, 0, 180.0f, 180.0f, 1, 0, 0},
    {true, 4, 150.0f, 150.0f, 2, 1, 1},
    {true, 2, 120.0f, 120.0f, 3, 2, 1},
    {true, 1, 90.0f, 90.0f, 3, 3, 2},
};

namespace {

// Calls fn(item, handler) for each item of game item list 8; the next node is taken
// first, so fn may kill or remove the item.
template <typename Fn>
void ForEachListItem(int list, Fn fn)
{
    KWList* head = g_GameItemEnv.GetGameList(list);
    for (KWListNode* node = head ? head->m_pFirst : nullptr; node;) {
        KWListNode* next = node->m_pNext;
        if (XItem* item = XItem::FromGameNode(node)) fn(item, item->m_pHandler);
        node = next;
    }
}

}  // namespace

void* XTrigger_BossExecController::Create() { return CreateOf<XTrigger_BossExecController>(); }

void XTrigger_BossExecController::Reset()
{
    m_Hits = 0;
    m_AttackTimer = 0.0f;
    m_Active = 0;
    m_BusyMask = 0;
    m_Parts.ClearGrowableArray(true);
}

void XTrigger_BossExecController::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    Reset();
}

void XTrigger_BossExecController::ReapplyPlacement(const KWTriggerRecord& record, uint16_t zoneCode,
                                                   int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    Reset();
}

XItemHandler_BossExec* XTrigger_BossExecController::GetPart(int32_t i) const
{
    // An empty list rejects index 0 too, which ProcessKind relies on when it has no parts to draw
    // from.
    if (i < 0 || i >= m_Parts.GetCount()) return nullptr;
    const Part& part = m_Parts[i];
    // The handler went with its item.
    return g_GameItemEnv.ValidateItem(part.item) ? part.handler : nullptr;
}

// Hits 0 and 1 give row 0, 2 and 3 row 1, 4 and 5 row 2, and 6 or more row 3.
int32_t XTrigger_BossExecController::StageRow(int32_t hits)
{
    if (hits > 5) return 3;
    if (hits > 3) return 2;
    if (hits > 1) return 1;
    return 0;
}

bool XTrigger_BossExecController::StartFight()
{
    m_Parts.ClearGrowableArray(false);
    for (int32_t i = 0; i < kLinkCount; ++i) {
        KWTrigger* link = GetLink(i);
        if (!IsKindOf(link, &XTrigger_BossExecutive::s_Class)) continue;
        XItem* item = link->GetItem();
        KWItemHandler* handler = item ? item->m_pHandler : nullptr;
        if (!IsKindOf(handler, &XItemHandler_BossExec::s_Class)) continue;
        auto* part = static_cast<XItemHandler_BossExec*>(handler);
        // The count before adding is the index the part will get. A part that refuses is not
        // added, so the next one is offered the same number and the indices stay without gaps:
        // parts behind links 0 and 3 become 0 and 1.
        if (part->Attach(this, m_Parts.GetCount())) m_Parts.Add({part, item});
    }
    if (m_Parts.GetCount() == 0) return false;
    m_Active = 1;
    m_Hits = 0;
    m_AttackTimer = 0.0f;
    return true;
}

void XTrigger_BossExecController::StopFight()
{
    m_Parts.ClearGrowableArray(false);
    m_Active = 0;
    m_BusyMask = 0;
    // Each kind of leftover is ended in its own way: pickups are marked collected, characters die
    // in an explosion and bombs go off.
    ForEachListItem(kItemList, [](XItem* item, KWItemHandler* handler) {
        (void)item;
        if (IsKindOf(handler, &XItemHandler_Pickup::s_Class))
            static_cast<XItemHandler_Pickup*>(handler)->m_PickupFlags |= XItemHandler_Pickup::PICKUP_COLLECTED;
        else if (IsKindOf(handler, &XItemHandler_AI_Character::s_Class))
            static_cast<XItemHandler_AI_Character*>(handler)->SpawnDeathExplosion(0, true);
        else if (IsKindOf(handler, &XItemHandler_BossExecBomb::s_Class))
            static_cast<XItemHandler_BossExecBomb*>(handler)->Explode();
    });
    if (g_Hud) g_Hud->SuspendElements(kBossBar);
}

void XTrigger_BossExecController::WakeParts()
{
    for (int32_t i = 0; i < m_Parts.GetCount(); ++i)
        if (XItemHandler_BossExec* part = GetPart(i)) part->Close();
    if (g_Hud) g_Hud->Show(kBossBar);
}

uint32_t XTrigger_BossExecController::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    // The tests form one chain, so a message does at most one thing: 0x110 starts an idle fight
    // without waking the parts, but wakes them once the fight is on. An on message that finds no
    // parts returns kNothing and leaves the controller inactive.
    if ((message & MSG_ON) && !m_Active) {
        if (StartFight()) return 0x10000000u;
    } else if (message & kMsgWake) {
        WakeParts();
    } else if ((message & MSG_OFF) && m_Active) {
        StopFight();
        return 0x20000000u;
    }
    return kNothing;
}

bool XTrigger_BossExecController::RegisterHit(XItemHandler_BossExec* part)
{
    (void)part;
    // Testing for equality ends the fight once. StopFight leaves m_Hits alone, so a late ninth hit
    // is counted without sending the message again; StartFight sets the count back to 0.
    if (++m_Hits == kHitsToWin) {
        if (XTrigger_Cutscene* cutscene = FindNextCutscene())
            if (m_pManager) m_pManager->SendMessage(cutscene, kWonMessage, this);
        StopFight();
    }
    return true;
}

void XTrigger_BossExecController::ClearChildBit(XItemHandler_BossExec* part)
{
    // Handlers are only compared, not dereferenced, so entries whose item is gone do no harm. The
    // limit of 32 matches the width of the mask.
    for (int32_t i = 0; i < m_Parts.GetCount() && i < 32; ++i)
        if (m_Parts[i].handler == part) m_BusyMask &= ~(1u << i);
}

XTrigger_Cutscene* XTrigger_BossExecController::FindNextCutscene() const
{
    for (int32_t i = 0; i < kLinkCount; ++i) {
        const KWTrigger* link = GetLink(i);
        if (KWTrigger* found = link ? link->FindLinkOfClass(&XTrigger_Cutscene::s_Class, nullptr) : nullptr)
            return static_cast<XTrigger_Cutscene*>(found);
    }
    return nullptr;
}

// Counts what earlier attacks left on the item list, then draws from a list in which repeated
// entries act as weights. The list holds at most 2 + 3 + 1 + 1 = 7 entries, which fits its eight
// places.
int32_t XTrigger_BossExecController::ChooseAttack(const Stage& row)
{
    int32_t pickups = 0, characters = 0, bombs = 0;
    ForEachListItem(kItemList, [&](XItem* item, KWItemHandler* handler) {
        (void)item;
        if (IsKindOf(handler, &XItemHandler_Pickup::s_Class))
            ++pickups;
        else if (IsKindOf(handler, &XItemHandler_AI_Character::s_Class))
            ++characters;
        else if (IsKindOf(handler, &XItemHandler_BossExecBomb::s_Class))
            ++bombs;
    });
    // Too few characters overrides every other choice: kind 2 or 3 is returned with even chance.
    if (characters < row.aiMinimum) return (g_Random.Next() & 1) ? 3 : 2;

    int32_t list[8];
    int32_t count = 0;
    if (characters < row.aiWanted) list[count++] = 3, list[count++] = 2;
    // A holding attack is offered only while no part is busy with one, and its three entries make
    // it the likeliest. In row 1 with one character, no bombs, no pickup and a hurt player, the
    // list has 7 entries: the holding kind has chance 3/7 and kinds 3, 2, 5 and 6 have 1/7 each.
    if (m_BusyMask == 0) {
        int32_t holding = 1;
        if (row.holdingChoice == 1)
            holding = 4;
        else if (row.holdingChoice != 0)
            holding = g_Random.Next() % uint32_t(row.holdingChoice) != 0 ? 1 : 4;
        for (int k = 0; k < 3; ++k) list[count++] = holding;
    }
    const XItemHandler_Player* player = g_PlayerHandler;
    if (row.pickupAllowed && pickups < 1 && player && player->m_Health < player->m_MaxHealth) list[count++] = 5;
    if (row.bombsWanted > 0 && bombs < row.bombsWanted) list[count++] = 6;
    // Must come before the draw, since a count of 0 would divide by zero.
    if (count == 0) return 0;
    return list[g_Random.Next() % uint32_t(count)];
}

uint32_t XTrigger_BossExecController::ProcessKind()
{
    if (!m_Active) return kNothing;
    m_AttackTimer += g_FrameRate.frameFactor;
    const Stage& row = kStages[StageRow(m_Hits)];
    // The comparison is strict, so with a frame factor of 1 a decision falls on the 31st frame.
    // The timer restarts before the choice, so a round that yields no attack still waits a full
    // period.
    if (!(m_AttackTimer > kDecisionPeriod)) return kNothing;
    m_AttackTimer = 0.0f;
    const int32_t kind = ChooseAttack(row);
    if (kind == 0) return kNothing;
    // Each try draws from all parts again and may hit the same one twice. If four tries find no
    // part that is ready and accepts, this attack is dropped.
    for (int32_t attempt = 0; attempt < kAttackTries; ++attempt) {
        const int32_t count = m_Parts.GetCount();
        const int32_t index = count > 0 ? int32_t(g_Random.Next() % uint32_t(count)) : 0;
        XItemHandler_BossExec* part = GetPart(index);
        if (part && part->IsReady() && part->Open(kind, row.delayLow, row.delayHigh)) {
            // Set only after Open succeeded; ClearChildBit takes the bit out again.
            if (part->IsTurretMode() && index < 32) m_BusyMask |= 1u << index;
            break;
        }
    }
    return kNothing;
}
