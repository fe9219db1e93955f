/*
 * Extends the magnet beam with a burst that keeps firing after a press. FireTick runs the burst
 * timer, spends the energy and, while firing, calls the inherited AimBeam, which calls back into
 * AttachBeam and ApplyBeamHit here. When firing stops, and again on destruction, ChargeBurst
 * settles whatever is left on the timer.
 */
#include "Code/Game/player/XWeapon_ElectroShot.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/player/XItemHandler_ElectricityArc.h"
#include "Code/Game/player/XItemHandler_Player.h"

#include <algorithm>
#include <new>

namespace {
constexpr uint16_t kElectroSequence = 999;
constexpr uint32_t kElectroHitFlag = 0x10;
constexpr float kSegmentRadius = 0.25f;
}  // namespace

const KWClassRecord XWeapon_ElectroShot::s_Class = {&XWeapon_Magnet::s_Class, "XWeapon_ElectroShot",
                                                    int32_t(sizeof(XWeapon_ElectroShot)),
                                                    &XWeapon_ElectroShot::Create, nullptr};

void* XWeapon_ElectroShot::Create()
{
    void* mem = MemAlloc(sizeof(XWeapon_ElectroShot));
    return mem ? new (mem) XWeapon_ElectroShot() : nullptr;
}

XWeapon_ElectroShot::~XWeapon_ElectroShot() { ChargeBurst(); }

void XWeapon_ElectroShot::ChargeBurst()
{
    // A running burst costs two steps a frame, one for the burst and one for firing, so each unit
    // left on the timer is worth two of energy: 3 left cost 6.
    if (m_BurstTimer > 0.0f && g_PlayerHandler && !EnergyLocked())
        g_PlayerHandler->SetEnergy(g_PlayerHandler->m_Energy - 2.0f * m_BurstTimer);
    m_BurstTimer = 0.0f;
}

void XWeapon_ElectroShot::FireTick()
{
    XItemHandler_Player* player = g_PlayerHandler;
    if (!g_PlayerItem || !player) return;
    if (XItemHandler_Player* owner = OwnerPlayer()) owner->m_pWeaponHeldItem = nullptr;
    const bool held = (m_InputBits & INPUT_HELD) != 0, released = (m_InputBits & INPUT_RELEASED) != 0;
    const bool locked = EnergyLocked();
    if (released) m_pTarget = nullptr;
    // Capped by the energy in hand, so a press with none starts no burst. A full 5 lasts about 30
    // frames.
    if ((m_InputBits & INPUT_PRESSED) && m_BurstTimer <= 0.0f) m_BurstTimer = std::min(player->m_Energy, kBurstMax);
    bool bursting = false;
    if (m_BurstTimer > 0.0f) {
        m_BurstTimer -= kEnergyStep;
        // The step that empties the timer no longer counts as bursting, so from then on only a
        // held control keeps the beam firing.
        bursting = m_BurstTimer > 0.0f;
        if (bursting && !locked) player->SetEnergy(player->m_Energy - kEnergyStep);
    }
    uint8_t pose = POSE_IDLE;
    if (!released && (held || bursting)) {
        if (player->m_Energy > 0.0f || bursting) {
            if (!locked) player->SetEnergy(player->m_Energy - kEnergyStep);
            AimBeam(15);
            SetHeldModelState(POSE_FIRING);
            return;
        }
        pose = POSE_EMPTY;
    }
    ChargeBurst();
    m_pTarget = nullptr;
    KillBeam();
    SetHeldModelState(pose);
}

void XWeapon_ElectroShot::AttachBeam()
{
    AttachArc(&XItemHandler_ElectricityArc::s_Class, "XWeapon_ElectroShot::AttachBeam");
}

void XWeapon_ElectroShot::ApplyBeamHit()
{
    m_HitTest.m_pAttacker = m_pOwner;
    m_HitTest.m_pIgnored = g_PlayerItem;
    m_HitTest.m_Sequence = kElectroSequence;
    m_HitTest.m_Flags |= kElectroHitFlag;
    // The whole segment is tested, so m_pTarget plays no part in what is hit here.
    m_HitTest.TestSegment(m_BeamStart, m_BeamEnd, kSegmentRadius, nullptr);
}
