/*
 * Turns a fan's blades, feeds its particles and decides whether its air column holds the player.
 * Both parts read the owning XTrigger_Fan: Update takes its total lift for the looks, UpdateActive
 * its current lift and parameters for the column. The result is shared through the player
 * handler's m_pCurrentFan, which every fan item reads and may overwrite, so a fan clears it only
 * after checking that it names itself. m_pHoldingFan remembers this fan's last claim for the
 * destructor.
 */
#include "Code/Game/items/XItemHandler_Fan.h"

#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger_Fan.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/anim/KWItemAnimator_Particle.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/anim/KWScriptChannel.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

#include <cmath>
#include <new>

const KWClassRecord XItemHandler_Fan::s_Class = {&XItemHandler::s_Class, "XItemHandler_Fan",
                                                 int32_t(sizeof(XItemHandler_Fan)), &XItemHandler_Fan::Create, nullptr};

void* XItemHandler_Fan::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Fan));
    return mem ? new (mem) XItemHandler_Fan() : nullptr;
}

XItemHandler_Fan::~XItemHandler_Fan()
{
    // m_pHoldingFan can be out of date, since UpdateActive has returns that skip setting it.
    // Comparing it with the player's current fan keeps this item from releasing a player whom
    // another fan has caught meanwhile.
    if (m_pHoldingFan && g_PlayerHandler && g_PlayerHandler->m_pCurrentFan == m_pHoldingFan)
        g_PlayerHandler->m_pCurrentFan = nullptr;
}

XTrigger_Fan* XItemHandler_Fan::GetFanTrigger() const
{
    const XItem* item = GetItem();
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    return IsKindOf(trigger, &XTrigger_Fan::s_Class) ? static_cast<XTrigger_Fan*>(trigger) : nullptr;
}

bool XItemHandler_Fan::IsFanOn() const
{
    const XTrigger_Fan* trigger = GetFanTrigger();
    return !trigger || trigger->m_On != 0;
}

void XItemHandler_Fan::AnimateFan(float step, float strength, int32_t axis)
{
    const XItem* item = GetItem();
    KWItemAnimator* first = item ? item->GetFirstAnimator() : nullptr;
    if (!IsKindOf(first, &KWItemAnimator_Script::s_Class)) return;
    auto* script = static_cast<KWItemAnimator_Script*>(first);
    const bool on = IsFanOn();
    for (int i = 0; i < script->m_ChannelCount; ++i) {
        KWItemAnimator* animator = script->Channel(i)->m_pAnimator;
        if (!animator) continue;
        const KWGeoFile* file = animator->m_GeoRef.m_pFile;
        const KWGeoFileHeader* image = file ? file->GetImage() : nullptr;
        // The animator's code may need resolving through its file's header before it can be
        // compared with the global entity codes; with no file image the code is compared as it is.
        const HashCode code = image ? image->ResolveHashCode(animator->m_GeoRef.m_Code) : animator->m_GeoRef.m_Code;
        if (code == kBladesEntity) {
            animator->m_RenderState.flags |= 0x1;
            if (!on) continue;
            animator->m_RotationOrder = static_cast<KWEulerOrder>(4);
            // The rotation is changed directly, so the world transform is marked invalid;
            // otherwise the blades could be drawn with the old one.
            animator->m_WorldValid = 0;
            float* angles[3] = {&animator->m_Rotation.x, &animator->m_Rotation.y, &animator->m_Rotation.z};
            if (axis >= 0 && axis < 3) *angles[axis] += step;
            // Wrapping after each step keeps the angles bounded however long the fan turns.
            for (float* a : angles) *a = WrapAngle(*a);
        } else if (code == kParticlesEntity && IsKindOf(animator, &KWItemAnimator_Particle::s_Class)) {
            if (KWBaseParticleSys* system = static_cast<KWItemAnimator_Particle*>(animator)->FindParticleSys()) {
                // A fan that is off, or whose strength is below 0.001, stops its particle system.
                // The emission rate is then left at its last value and is written again once the
                // fan blows.
                const bool emitting = on && strength >= 0.001f;
                system->m_Stopped = emitting ? 0 : 1;
                if (emitting) system->m_EmissionRate = strength;
            }
        }
    }
}

bool XItemHandler_Fan::Update()
{
    if (XTrigger_Fan* trigger = GetFanTrigger()) AnimateFan(trigger->m_TotalLift * 3.0f, trigger->m_TotalLift, AXIS_Y);
    return XItemHandler::Update();
}

bool XItemHandler_Fan::UpdateActive()
{
    XTrigger_Fan* fan = GetFanTrigger();
    XItemHandler_Player* player = g_PlayerHandler;
    const XItem* item = GetItem();
    if (!fan || !player || !g_PlayerItem || !item) return true;
    // A fan switched off lets go of the player at once, wherever the player stands.
    if (!fan->m_On) {
        if (player->m_pCurrentFan == fan) player->m_pCurrentFan = nullptr;
        return true;
    }
    const float lift = fan->GetLift();
    const KWVector& p = g_PlayerItem->m_Position;
    const float dx = p.x - item->m_Position.x, dz = p.z - item->m_Position.z;
    const float d2 = dx * dx + dz * dz;
    // Entry is tested only while the player is not yet in this fan. The height limits apply here
    // alone: once caught, the player may rise above the lift and is still held.
    if (player->m_pCurrentFan != fan && lift >= 0.001f) {
        // Strength is the size of parameter 2 times 0.1. A player in a fan of 30 (3.0) is not
        // taken by one of 50 (5.0), while a fan of equal or lower strength goes on to the entry
        // test.
        const auto strength = [](const KWTrigger* t) { return std::fabs(t->GetParameter(2)) * 0.1f; };
        // The player keeps a weaker fan it is already in.
        if (player->m_pCurrentFan && strength(player->m_pCurrentFan) < strength(fan)) return true;
        const float height = p.y - item->m_Position.y;
        if (height < -0.001f) return true;
        const float entry = std::fabs(fan->GetParameter(0)) * 0.1f;
        if (height <= lift && d2 < entry * entry) {
            player->m_pCurrentFan = fan;
            player->CatchFan();
        }
    }
    // This also runs in the update that caught the player, so a leave radius below the entry
    // radius could release at once. With parameters 15 and 20 the radii are 1.5 and 2.0: at
    // distance 1.8 a player already inside stays, but one outside does not enter.
    if (player->m_pCurrentFan == fan) {
        const float leave = std::fabs(fan->GetParameter(1)) * 0.1f;
        if (!(d2 <= leave * leave && lift >= 0.001f)) player->m_pCurrentFan = nullptr;
    }
    m_pHoldingFan = player->m_pCurrentFan == fan ? fan : nullptr;
    return true;
}
