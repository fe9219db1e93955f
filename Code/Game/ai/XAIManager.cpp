/*
 * Schedules the AI characters from Update: it moves the clock, finds the mesh under the player,
 * gives one character its think and then passes on the attack token. The order matters, because
 * MayAttack compares each character with the player mesh found just before. Characters are held as
 * bare addresses between Register and Unregister, so a dead one must be taken out. The cooldown
 * entries are timed by the same clock.
 */
#include "Code/Game/ai/XAIManager.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XNavMeshList.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_AvoidRadius.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/math/KWRandom.h"

#include <cmath>

KW_STATIC_ORDER(KW_PRIO_GAME_TABLES) XAIManager g_AIManager;

XAIManager::XAIManager()
{
    // Both entries start as just used at clock 0, so key 1 first passes once the clock is beyond 3
    // seconds.
    SetCooldown(1, 3.0f);
    SetCooldown(2, 4.0f);
}

XAIManager::~XAIManager()
{
    m_Characters.FreeArrayStorage();
    m_Candidates.FreeArrayStorage();
    m_Cooldowns.FreeArrayStorage();
    m_AvoidAreas.FreeArrayStorage();
}

void XAIManager::Update()
{
    // A frame factor of 1 adds a sixtieth of a second, 2 a thirtieth.
    m_Clock += g_FrameRate.frameFactor / 60.0f;
    g_NavMeshList.Update();
    FindPlayerTriangle();
    if (m_Characters.GetCount() > 0) {
        if (m_ThinkIndex >= m_Characters.GetCount()) m_ThinkIndex = 0;
        m_Characters[m_ThinkIndex]->Think();
        if (++m_ThinkIndex >= m_Characters.GetCount()) m_ThinkIndex = 0;
    }
    ChooseAttacker();
}

void XAIManager::Register(XItemHandler_AI_Character* character)
{
    if (character) m_Characters.Add(character);
}

void XAIManager::Unregister(XItemHandler_AI_Character* character)
{
    if (!character) return;
    // Cleared because ChooseAttacker calls through m_pAttacker and cannot tell whether it still
    // lives.
    if (m_pAttacker == character) m_pAttacker = nullptr;
    if (m_pLastHit == character) m_pLastHit = nullptr;
    const int i = m_Characters.Find(character);
    if (i >= 0) m_Characters.RemoveRange(i, 1);
    if (m_ThinkIndex >= m_Characters.GetCount()) m_ThinkIndex = 0;
}

void XAIManager::FindPlayerTriangle()
{
    // An early return leaves the triangle at -1 while mesh and region keep their last values.
    m_PlayerTriangle = -1;
    if (!g_PlayerItem || !g_PlayerHandler) return;
    XItem* item = g_PlayerItem;
    XItemHandler_Character* handler = g_PlayerHandler;
    if (g_PlayerHandler->IsInWatchBotControl()) {
        item = g_PlayerHandler->m_pWatchBotItem;
        handler = item && IsKindOf(item->m_pHandler, &XItemHandler_Character::s_Class)
                      ? static_cast<XItemHandler_Character*>(item->m_pHandler)
                      : nullptr;
        if (!item || !handler) return;
    }
    KWVector at{0, 0, 0, 0};
    handler->GetGroundPosition(&at);
    int32_t triangle = -1, region = -1;
    m_PlayerNavMesh = int32_t(g_NavMeshList.FindTriangleAt(at, &triangle, &region));
    m_PlayerTriangle = triangle;
    m_PlayerRegion = region;
}

void XAIManager::ChooseAttacker()
{
    if (m_PlayerNavMesh == 0) return;
    if (m_pAttacker && !m_pAttacker->MayAttack()) m_pAttacker = nullptr;
    m_Candidates.ClearGrowableArray(false);
    int32_t best = 0;
    for (XItemHandler_AI_Character* c : m_Characters) {
        if (!c->MayAttack()) continue;
        // With the 2 extra points, a last-hit character of priority 0 scores 2 and takes the token
        // from a holder of priority 1.
        const int32_t score = c->GetAttackPriority() + (c == m_pLastHit ? 2 : 0);
        if (score > best) {
            best = score;
            m_Candidates.ClearGrowableArray(false);
            m_Candidates.Add(c);
        } else if (score == best) {
            m_Candidates.Add(c);
        }
    }
    const int count = m_Candidates.GetCount();
    if (!m_pAttacker || m_pAttacker->GetAttackPriority() < best) {
        // Equal scores are settled at random; without candidates nobody holds the token.
        m_pAttacker = count ? m_Candidates[int(g_Random.Next() % uint32_t(count))] : nullptr;
        return;
    }
    XItemHandler_AI_Character* nearest = nullptr;
    // Candidates about a thousand units away or more are not considered as nearest.
    float nearestSq = 999999.0f;
    for (XItemHandler_AI_Character* c : m_Candidates) {
        const float d = c->GetDistanceSquaredToTarget();
        if (d < nearestSq) {
            nearestSq = d;
            nearest = c;
        }
    }
    // Plain distances: the token moves for a lead of more than one unit.
    if (nearest && nearest != m_pAttacker &&
        std::sqrt(m_pAttacker->GetDistanceSquaredToTarget()) - 1.0f > std::sqrt(nearestSq))
        m_pAttacker = nearest;
}

void XAIManager::SetCooldown(int32_t key, float seconds)
{
    for (Cooldown& c : m_Cooldowns)
        if (c.m_Key == key) {
            // The last use stays, so the new length applies to a wait already running.
            c.m_Seconds = seconds;
            return;
        }
    m_Cooldowns.Add(Cooldown{key, seconds, m_Clock});
}

bool XAIManager::IsCooldownOver(int32_t key)
{
    for (Cooldown& c : m_Cooldowns)
        if (c.m_Key == key) {
            // A successful query uses the entry up, so ask it last, when the action will follow.
            // Exactly 3 seconds after a use, a 3-second entry still refuses.
            if (!(m_Clock - c.m_LastUse > c.m_Seconds)) return false;
            c.m_LastUse = m_Clock;
            return true;
        }
    return false;
}

void XAIManager::CollectAvoidRadiusTriggers()
{
    m_AvoidAreas.ClearGrowableArray(false);
    for (int32_t i = 0; i < g_TriggerManager.m_Triggers.GetCount(); ++i) {
        KWTrigger* t = g_TriggerManager.m_Triggers[i];
        if (t && XTriggerManager::TypeIdOfClassRow(t->m_ClassRow) == kAvoidRadiusType &&
            IsKindOf(t, &XTrigger_AvoidRadius::s_Class))
            m_AvoidAreas.Add(static_cast<XTrigger_AvoidRadius*>(t));
    }
}
