/*
 * Drives the boss who sits on the sweeper machines and travels between them. UpdateActive is the
 * centre: it applies the requested animation, publishes hits and phase to the game, and acts on
 * the current state and the animation's signal. A round goes from hopping to popping up, then
 * alternates between choosing and attacking until he leaves and hops again. OnHit breaks into that
 * round and leads either to the next departure or to defeat. Seats are found through the
 * controller, so without one he has nowhere to sit.
 */
#include "Code/Game/ai/XItemHandler_Sweeper_Boss_Corvax.h"

#include "Code/Game/ai/XItemHandler_CorvaxMissile.h"
#include "Code/Game/ai/XItemHandler_Sweeper_Boss.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Sweeper_Boss_Controller.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWRandom.h"

#include <cmath>
#include <new>

const KWClassRecord XItemHandler_Sweeper_Boss_Corvax::s_Class = {
    &XItemHandler_Character::s_Class, "XItemHandler_Sweeper_Boss_Corvax",
    int32_t(sizeof(XItemHandler_Sweeper_Boss_Corvax)), &XItemHandler_Sweeper_Boss_Corvax::Create, nullptr};

void* XItemHandler_Sweeper_Boss_Corvax::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Sweeper_Boss_Corvax));
    return mem ? new (mem) XItemHandler_Sweeper_Boss_Corvax() : nullptr;
}

XItemHandler_Sweeper_Boss_Corvax::XItemHandler_Sweeper_Boss_Corvax() { EnsureSubFileLoaded(kFile, kSubFile); }

// The seat is looked up by index on each call and may be null, so callers test both the machine
// and its item.
XItemHandler_Sweeper_Boss* XItemHandler_Sweeper_Boss_Corvax::GetSeat() const
{
    return m_pController ? m_pController->GetPart(m_CurrentPart) : nullptr;
}

// The timer restarts but m_AttackStep is kept, so the attack sequence goes on where it was after
// each attack.
void XItemHandler_Sweeper_Boss_Corvax::Idle()
{
    RequestAnimation(kAnimIdle);
    m_BossState = STATE_CHOOSING;
    m_AttackTimer = 0.0f;
}

// Clearing the step starts a fresh sequence at the next seat, and clearing m_Seated makes the
// hopping state begin with HopStep.
void XItemHandler_Sweeper_Boss_Corvax::Leave()
{
    m_BossState = STATE_LEAVING;
    RequestAnimation(kAnimLeave);
    m_Seated = 0;
    m_AttackStep = 0;
}

void XItemHandler_Sweeper_Boss_Corvax::Attack(uint8_t state, HashCode anim)
{
    m_BossState = state;
    RequestAnimation(anim);
    m_Seated = 0;
}

void XItemHandler_Sweeper_Boss_Corvax::Taunt()
{
    const uint32_t q = g_Random.Next() % 100;
    // Splits 0 to 99 into near thirds: 0 to 32 low, 33 to 65 middle, 66 to 99 high.
    Attack(STATE_TAUNT, q <= 32 ? kAnimTauntLow : q > 65 ? kAnimTauntHigh : kAnimTauntMid);
}

// Called on each update while choosing; m_AttackStep remembers the place in the sequence between
// attacks. Step 0 waits and picks an opening move, step 1 is always attack A, step 2 leaves or
// taunts, and step 3 leaves. The later steps act at once, without the wait.
void XItemHandler_Sweeper_Boss_Corvax::ChooseAttack()
{
    m_AttackTimer += 1.0f;
    const uint32_t r = g_Random.Next() % 100;
    switch (m_AttackStep) {
    case 0: {
        if (!(m_AttackTimer > kChooseFrames)) break;
        m_AttackStep = 1;
        m_AttackTimer = 0.0f;
        const int32_t living = m_pController ? m_pController->CountLivingCharacters() : 0;
        // With no living characters the opening is a real attack: A for 66 to 99 (34 in 100),
        // otherwise B.
        if (living == 0) {
            if (r > 65)
                Attack(STATE_ATTACK_A, kAnimAttackA);
            else
                Attack(STATE_ATTACK_B, kAnimAttackB);
        } else if (r <= 49) {
            Attack(STATE_ATTACK_A, kAnimAttackA);
            // Attack A has just been used, so step 1, which would repeat it, is skipped; after the
            // taunt below it still follows.
            m_AttackStep = 2;
        } else {
            Taunt();
        }
        break;
    }
    case 1:
        m_AttackStep = 2;
        Attack(STATE_ATTACK_A, kAnimAttackA);
        break;
    case 2:
        m_AttackStep = 3;
        if (r <= 49)
            Leave();
        else
            Taunt();
        break;
    default:
        Leave();
        break;
    }
}

// Makes one hop to a neighbouring machine per call. The index moves on as the hop starts, so the
// next call places him on the machine he landed on: from 1 to target 3, one call moves the index
// to 2 and the next to 3. When the target is already reached, the call only draws a new one.
void XItemHandler_Sweeper_Boss_Corvax::HopStep()
{
    XItemHandler_Sweeper_Boss* seat = GetSeat();
    XItem* seatItem = seat ? seat->GetItem() : nullptr;
    XItem* item = GetItem();
    if (!seatItem || !item) return;
    KWLocatorRecord record{};
    if (seatItem->GetLocator(kSeatLocator, &record, 0, nullptr)) {
        item->SetPosition(record.m_Position);
        m_Seated = 1;
    }
    if (m_CurrentPart == m_TargetPart) {
        // Draws until the seat differs from the current one, which needs kSeats to be at least 2.
        uint8_t target = m_CurrentPart;
        while (target == m_CurrentPart) target = uint8_t(g_Random.Next() % uint32_t(kSeats));
        m_TargetPart = target;
    } else if (m_TargetPart > m_CurrentPart) {
        ++m_CurrentPart;
        ForceAnimation(kAnimHopUp);
        // A quarter turn faces him along +x for rising indices; the other branch faces him along
        // -x.
        item->SetRotation(KWVector{0.0f, 1.5707964f, 0.0f, 0.0f});
    } else {
        --m_CurrentPart;
        ForceAnimation(kAnimHopDown);
        item->SetRotation(KWVector{0.0f, -1.5707964f, 0.0f, 0.0f});
    }
}

bool XItemHandler_Sweeper_Boss_Corvax::UpdateActive()
{
    XGameApp* app = XGameApp::Get();
    XFinalBossStatus* status = app ? &app->m_FinalBossStatus : nullptr;
    // Published ahead of the early returns, so the count is current even while he is hidden.
    if (status) status->m_BossHitsLeft = m_HitsLeft;
    XItem* item = GetItem();
    if (!item) return true;
    XItemHandler_Sweeper_Boss* seat = GetSeat();
    XItem* seatItem = seat ? seat->GetItem() : nullptr;

    if (IsKindOf(item->m_pPhysics, &XItemPhysics::s_Class)) {
        auto* physics = static_cast<XItemPhysics*>(item->m_pPhysics);
        ApplyRootMotion(1.0f, 1.0f, 1.0f);
        // Cleared after the root motion so that no velocity carries over into the next update.
        physics->m_Velocity = KWVector{0, 0, 0, 0};
        physics->m_Flags2 = 0;
        physics->m_GameFlags |= XItemPhysics::GAME_NO_STEP_LIMIT;
    }
    ApplyAnimationRequest();

    if (status) status->m_Phase = m_FinalPhase;
    // While such a mode is on top, or before his phase begins, he is parked below his seat and his
    // state machine stands still. Defeat is exempt from the phase test, so he stays in view at
    // phase 0.
    if ((app && app->IsTopModeTwoOrThree()) || (m_FinalPhase == 0 && m_BossState != STATE_DEFEATED)) {
        if (seatItem) {
            const KWVector& p = seatItem->m_Position;
            item->SetPosition(KWVector{p.x, p.y - kHiddenDepth, p.z, 0.0f});
        }
        if (status) status->m_Phase = 0;
        return true;
    }

    // Withdrawn here and granted again only by the states that can be hit, so leaving such a state
    // closes the window by itself.
    m_Vulnerable = 0;
    KWVector seatPoint{0, 0, 0, 0};
    KWLocatorRecord record{};
    if (seatItem && seatItem->GetLocator(kSeatLocator, &record, 0, nullptr)) seatPoint = record.m_Position;
    const uint8_t signal = GetSignal();
    bool place = true;
    switch (m_BossState) {
    case STATE_IDLE:
        Idle();
        break;
    case STATE_HOPPING:
        // The seat placement at the end would pull him back out of the hop, so it is skipped in
        // this state.
        place = false;
        if (!m_Seated) {
            HopStep();
        } else if (signal == 1) {
            m_Seated = 0;
            if (m_CurrentPart == m_TargetPart) {
                m_BossState = STATE_POPPED_UP;
                RequestAnimation(kAnimPopUp);
                item->SetRotation(KWVector{0.0f, 3.14159265f, 0.0f, 0.0f});
            } else {
                // The signal is used up here; left at 1 it would count as the end of the next hop
                // too.
                m_AnimFlags[1] = 0;
            }
        }
        break;
    case STATE_LEAVING:
        if (signal == 1) m_BossState = STATE_HOPPING;
        break;
    case STATE_POPPED_UP:
        // Signal 1 already opens him to hits while he is still rising, and 2 ends the movement.
        if (signal > 0) m_Vulnerable = 1;
        if (signal == 2) Idle();
        break;
    case STATE_CHOOSING:
        ChooseAttack();
        break;
    case STATE_TAUNT:
    case STATE_ATTACK_A:
    case STATE_ATTACK_7:
        if (signal == 1) Idle();
        // Set even on the update that returns him to choosing, so a hit then still counts.
        m_Vulnerable = 1;
        break;
    case STATE_ATTACK_B:
        // In this attack signal 1 comes partway and only raises m_HopRequest; the end is signal 2.
        if (signal == 1)
            m_HopRequest = 1;
        else if (signal == 2)
            Idle();
        m_Vulnerable = 1;
        break;
    case STATE_HIT:
        if (signal == 1) {
            m_HopRequest = 1;
            Leave();
        }
        break;
    // A defeated boss comes here: no state change, but he is still held at the seat and turned to
    // the player.
    default:
        break;
    }
    if (!place) return true;
    item->SetPosition(seatPoint);
    float yaw = item->m_Rotation.y;
    if (const XItem* player = g_PlayerItem) {
        // The yaw is measured from +z towards +x, hence x comes first: a player 3 away on both
        // axes gives a heading of pi/4. AngleLerp then turns him by kTurnRate towards it.
        const float heading = std::atan2(player->m_Position.x - seatPoint.x, player->m_Position.z - seatPoint.z);
        yaw = AngleLerp(yaw, heading, kTurnRate);
    }
    item->SetRotation(KWVector{0.0f, yaw, 0.0f, 0.0f});
    return true;
}

int XItemHandler_Sweeper_Boss_Corvax::PostEvent(uintptr_t record, uintptr_t value)
{
    (void)value;
    const XItemHandlerEvent e(reinterpret_cast<const uint8_t*>(record));
    if (e.Id() == kEventSignal) {
        // Outside input: the float is clamped into the byte (NaN gives 0).
        const float f = e.ArgFloat(0);
        m_AnimFlags[1] = f > 0.0f ? uint8_t(f >= 255.0f ? 255.0f : f) : 0;
    } else if (e.Id() == kEventFire) {
        // The attack states only start an animation; the missile is made when this event arrives.
        XItemHandler_CorvaxMissile::CreateCorvaxMissile(GetItem(), g_PlayerItem);
    }
    return 1;
}

bool XItemHandler_Sweeper_Boss_Corvax::OnHit()
{
    // Refusing hits in the hit state keeps one blow from costing several points before he has
    // left.
    if (!m_FinalPhase || m_BossState == STATE_HIT || !m_Vulnerable) return false;
    if (m_HitsLeft > 0) --m_HitsLeft;
    if (m_HitsLeft == 0) {
        m_BossState = STATE_DEFEATED;
        ForceAnimation(kAnimDefeated);
        XTrigger_Sweeper_Boss_Controller::RemoveCharacters();
        auto* trigger = g_PlayerItem ? static_cast<KWTrigger*>(g_PlayerItem->m_pOwnerTrigger) : nullptr;
        if (trigger) {
            // Defeat enables the first link of the trigger that owns the player's item, not one of
            // the boss's own.
            KWTrigger* link = trigger->GetLink(0);
            if (!link) return false;
            if (trigger->m_pManager)
                trigger->m_pManager->SendMessage(link, KWTrigger::MSG_ENABLE, trigger);
            else
                link->ReceiveMessage(KWTrigger::MSG_ENABLE, trigger);
        }
    } else {
        m_BossState = STATE_HIT;
        // Draws of 70 to 99 pick the hard reaction, 30 in 100.
        ForceAnimation(g_Random.Next() % 100 >= 70 ? kAnimHitHard : kAnimHit);
    }
    if (m_pController) m_pController->RaiseStage();
    return true;
}
