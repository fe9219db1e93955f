// The player's energy refill at an ammunition point.
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGameSound.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/world/KWGeoFile.h"

#include <algorithm>

namespace {
// The interaction kind of an ammunition point.
constexpr int8_t kAmmunitionPoint = 9;
// The share of the maximum refilled a frame (a full bar in 300 frames).
constexpr float kRefillRate = 0.0033333334f;
// Change of the glow level per call: it rises by 0.01, so about 100 calls from 0 to 1, and falls
// by 0.1, so about 10 calls back.
constexpr float kLevelDown = 0.1f, kLevelUp = 0.01f;
}  // namespace

bool XItemHandler_Player::UpdateEnergyRegeneration()
{
    XItem* item = GetItem();
    // An attached glow keeps this block running after the interact target is gone, so that the
    // fade can finish before the skin is detached below.
    if (item && (m_pInteractTarget || FindChildSkin(kRefillGlow))) {
        KWGeoFile* file = GetGeoFile(kRefillFile);
        KWItemAnimator_Anim* anim = GetAnimAnimator();
        if (!file || !file->GetImage() || !anim) return false;
        XGameControls* controls = GetControls();
        // Without controls the button counts as held, so the refill then depends on the other
        // conditions alone.
        bool refill = m_InteractKind == kAmmunitionPoint && GetMaxEnergy() > m_Energy && !m_pAimViewArmItem &&
                      (!controls || controls->IsDown(kActionMultiUse));
        // The watch-bot glide, its landing and its loss.
        if (m_MoveState == 14 || m_MoveState == 35 || m_MoveState == 52) refill = false;
        float target = 0.0f;
        if (refill) {
            SetEnergy(m_Energy + GetMaxEnergy() * kRefillRate);
            // The particle system doubles as the "already started" mark: the start sound, the loop
            // and the glow skin are set up once per refill, not every frame.
            if (!anim->FindParticleSys()) {
                PlaySoundAt(item->m_Position, kRefillStartSound, 100, nullptr);
                m_Sounds.AddSound(kRefillLoopSound, item->m_Position, 0);
                m_Sounds.SetVolume(kRefillLoopSound, 0);
                anim->AttachParticleSys(file, kRefillParticles);
                AttachChildSkin(kRefillGlow, true);
            }
            target = 1.0f;
        } else {
            anim->DetachParticleSystems();
            m_Sounds.StopSound(kRefillLoopSound);
        }
        // Within one step of the target the level snaps to it: at target 1 a level of 0.995
        // becomes 1, at target 0 a level of 0.05 becomes 0. Without the snap the exact zero test
        // below might not be met.
        float& level = m_RegenerationLevel;
        if (target + kLevelDown < level)
            level -= kLevelDown;
        else if (level < target - kLevelUp)
            level += kLevelUp;
        else
            level = target;
        if (target != 0.0f || level != 0.0f) {
            if (auto* glow = static_cast<KWItemRender_SkinAnim*>(FindChildSkin(kRefillGlow))) {
                glow->m_RenderState.colour[0] = glow->m_RenderState.colour[1] = glow->m_RenderState.colour[2] = 1.0f;
                glow->m_RenderState.colour[3] = level;
                glow->m_RenderState.flags |= RENDER_TRANSLUCENT;
            }
            // The volume reaches its cap of 100 at half level: 0.25 gives 50, 0.5 and above give
            // 100.
            m_Sounds.SetVolume(kRefillLoopSound, std::min(int32_t(uint32_t(level * 200.0f)), 100));
            return true;
        }
    }
    DetachChildSkin(kRefillGlow);
    m_Sounds.StopSound(kRefillLoopSound);
    return false;
}
