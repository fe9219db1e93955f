/*
 * Runs the flying bot by handing its behaviour to one of three mode objects it owns: companion,
 * remote and path. Calls from the player, switches and the HUD either set a state in a mode or
 * store a mode request, which ApplyModeRequest carries out, if wanted behind a screen fade lasting
 * several frames. A normal frame applies the request first, then runs the current mode, and last
 * derives the body's lean and the rotor's speed from the movement. While the world is paused a
 * shorter frame runs that leaves stored requests alone.
 */
#include "Code/Game/ai/XItemHandler_WatchBot.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/app/XInventoryTable.h"
#include "Code/Game/hud/XHudScriptWnd.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemCtrl.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemEnv.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr int32_t kFadeFrames = 30;
constexpr uint32_t kEnvLists = 5, kGameLists = 0x801;
constexpr uint8_t kPriority = 100;

bool WorldPaused()
{
    const XGameApp* app = XGameApp::Get();
    return app && app->IsTopModeTwoOrThree();
}

}  // namespace

const KWClassRecord XItemHandler_WatchBot::s_Class = {&XItemHandler_Character::s_Class, "XItemHandler_WatchBot",
                                                      int32_t(sizeof(XItemHandler_WatchBot)),
                                                      &XItemHandler_WatchBot::Create, nullptr};

void* XItemHandler_WatchBot::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_WatchBot));
    return mem ? new (mem) XItemHandler_WatchBot() : nullptr;
}

// A failed allocation leaves a null entry, which is why the code checks a mode object before using
// it.
XItemHandler_WatchBot::XItemHandler_WatchBot()
{
    m_pModes[MODE_COMPANION] = new (std::nothrow) XWatchBotMode_Companion(this);
    m_pModes[MODE_REMOTE] = new (std::nothrow) XWatchBotMode_Remote(this);
    m_pModes[MODE_PATH] = new (std::nothrow) XWatchBotMode_Path(this);
}

XItemHandler_WatchBot::~XItemHandler_WatchBot()
{
    // The camera goes back to the player when it was looking through the bot.
    const void* item = m_pOwner;
    if (g_CameraHandler && g_CameraItem && g_PlayerItem && item &&
        static_cast<const void*>(g_CameraSubject.m_pItem) == item) {
        g_CameraHandler->SelectModePreset(1, 1);
        g_CameraHandler->SetTargetItem(g_PlayerItem);
        g_CameraHandler->SetMode(1, false, 0);
    }
    for (XWatchBotMode*& mode : m_pModes) {
        delete mode;
        mode = nullptr;
    }
}

bool XItemHandler_WatchBot::SetUp()
{
    if (!XItemHandler_Character::SetUp()) return false;
    XItem* item = GetItem();
    if (!item) return false;
    // The body stays visible and keeps advancing: an animator without the active flag is
    // never updated, so none of the bot's animations would ever reach its end.
    if (KWItemAnimator_Anim* anim = GetAnimAnimator()) anim->m_Flags = KWItemAnimator::FLAG_VISIBLE | KWItemAnimator::FLAG_ACTIVE;
    item->m_ProbeMode = 2;
    item->m_ProbeFlag = 0;
    // The rotor is made only once, so a repeated set-up keeps the existing one.
    if (!m_pRotorAnimator) {
        KWGeoFile* file = item->m_GeoRef.m_pFile;
        auto* rotor = static_cast<KWItemAnimator_Anim*>(KWItemAnimator_Anim::Create());
        // A file without the rotor's anim leaves the bot without a rotor.
        if (rotor && file && rotor->Bind(file, kRotorAnim)) {
            m_pRotorAnimator = rotor;
            rotor->m_Flags = kRotorFlags;
            rotor->PlayAnim(0, kRotorScript, kRotorScriptMode);
            item->AddAnimator(rotor);
            for (int layer = 0; layer < 3; ++layer) rotor->SetLayerMode(layer, 6, 1);
            KWItemAnimator_Anim* body = GetAnimAnimator();
            KWItemRender_SkinAnim* skeleton = body ? body->m_pSkeleton : nullptr;
            // Without the locator the rotor stays where it is, unattached.
            if (KWSkinBone* bone = skeleton ? skeleton->FindBone(kRotorLocator, 0) : nullptr) {
                rotor->m_Rotation = {0, 0, 0, 0};
                // The rotor borrows the bone's matrix instead of copying it, and so follows the
                // body's animation without further code. The body's skeleton must therefore stay
                // in place as long as the rotor uses it.
                rotor->m_pExternalMatrix = bone->m_pMatrix;
                rotor->m_WorldValid = 0;
            }
        } else if (rotor) {
            // This rotor was never added to the item, so nothing else would delete it.
            DeleteItemAnimator(rotor);
        }
    }
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, kEnvLists, kPriority);
    SetItemListMask(item, kGameLists);
    PlaySound(kRotorHum, true, 100);
    return true;
}

int XItemHandler_WatchBot::PostEvent(uintptr_t record, uintptr_t value)
{
    XWatchBotMode* mode = GetCurrentModeObject();
    // An event without a record is dropped, because the modes read the record as bytes.
    if (record && mode) mode->HandleEvent(reinterpret_cast<const uint8_t*>(record), value);
    return 0;
}

bool XItemHandler_WatchBot::UpdateActive()
{
    XItem* item = GetItem();
    if (!item) return true;
    // The player probes its ground every other frame and flips its toggle each update;
    // the bot, updated after the player, probes on the frames between (the toggle found
    // set again: the player left this frame out), so the two queries never share a frame.
    // Without a player the bot probes every frame.
    if (const XItemHandler_Player* player = g_PlayerHandler; !player || player->m_FrameToggle) ProbeGroundSurface();
    UpdateLighting(0, true);
    // Stands before the pause test, so the trails are updated in paused frames too.
    if (XWatchBotMode* current = GetCurrentModeObject()) current->UpdateTrails();
    // The paused frame leaves out mode requests, PostUpdate, surface contact and the spring lean,
    // but the mode's Update and the rotor still run.
    if (WorldPaused()) {
        const bool carried = FollowCarrier() != nullptr;
        XWatchBotMode* mode = GetCurrentModeObject();
        if (!mode) return true;
        ApplyAnimationRequest();
        mode->Update();
        UpdateRotorSpeed(mode);
        // Carried: the first lean value is 1 at full weight and the second is switched off.
        // Otherwise both are centred at the half weight UpdateLean also uses.
        m_LeanValues[0] = carried ? 1.0f : 0.0f;
        m_LeanWeights[0] = carried ? 1.0f : 0.5f;
        m_LeanValues[1] = 0.0f;
        m_LeanWeights[1] = carried ? 0.0f : 0.5f;
        return true;
    }
    ApplyModeRequest();
    // Fetched only after ApplyModeRequest, which may have replaced the current mode.
    XWatchBotMode* mode = GetCurrentModeObject();
    if (!mode) return true;
    mode->PostUpdate();
    // Between the two mode calls, so an animation asked for in PostUpdate is applied in this frame
    // and one asked for in Update waits for the next.
    ApplyAnimationRequest();
    if (const KWItemPhysics* p = item->m_pPhysics; p && p->GetClass()->IsKindOf(&XItemPhysics::s_Class)) {
        const auto* physics = static_cast<const XItemPhysics*>(p);
        if (physics->m_SurfaceClass) mode->OnSurface(physics->m_SurfaceClass);
    }
    mode->Update();
    // Runs after the mode's Update so that the lean is measured from the position the mode has
    // just set.
    UpdateLean(mode);
    UpdateRotorSpeed(mode);
    if (m_CurrentAnim == kRootMotionAnim) ApplyRootMotion(0, 1.0f, 1.0f);
    return true;
}

void XItemHandler_WatchBot::OnItemCollision(XItemHandler* other)
{
    (void)other;
    if (XWatchBotMode* mode = GetCurrentModeObject()) mode->OnItemCollision();
}

// The bot collects on behalf of its owner: the pickup goes to the handler of the mode's owner
// item. Without an owner, or with a handler of another class, it is refused.
bool XItemHandler_WatchBot::TryCollectPickup(XItemHandler* pickup)
{
    XWatchBotMode* mode = GetCurrentModeObject();
    XItem* owner = mode ? mode->m_pOwner : nullptr;
    KWItemHandler* h = owner ? owner->m_pHandler : nullptr;
    if (!h || !IsKindOf(h, &XItemHandler::s_Class)) return false;
    return static_cast<XItemHandler*>(h)->TryCollectPickup(pickup);
}

bool XItemHandler_WatchBot::OnHit()
{
    XWatchBotMode* mode = GetCurrentModeObject();
    if (!mode) return false;
    mode->OnHit();
    return true;
}

void XItemHandler_WatchBot::AttachToOwner(XItem* owner)
{
    // All modes get the owner, not just the current one, and they get it before RequestMode, which
    // reads the start position from the requested mode's owner.
    for (XWatchBotMode* mode : m_pModes)
        if (mode) mode->m_pOwner = owner;
    if (owner) m_LeanSpring.Reset(0.01f, 0.95f, owner->m_Position);
    RequestMode(MODE_COMPANION, true);
}

// ----- Mode requests -----

bool XItemHandler_WatchBot::RequestModeAt(int32_t mode, const KWVector& position, const KWVector& rotation, bool fade)
{
    m_RequestedMode = mode;
    m_RequestPosition = position;
    m_RequestRotation = rotation;
    m_FadeOnModeChange = fade ? 1 : 0;
    // Paused frames never reach ApplyModeRequest, so a fading request would hang until the pause
    // ends. Dropping the fade makes the switch happen right here.
    if (WorldPaused()) m_FadeOnModeChange = 0;
    if (!m_FadeOnModeChange) ApplyModeRequest();
    // True means the request is still stored: it waits for the fade, there is no view, or the mode
    // asked for is already the current one. False follows a switch made at once.
    return m_RequestedMode != MODE_NONE;
}

bool XItemHandler_WatchBot::RequestMode(int32_t mode, bool fade)
{
    const XWatchBotMode* object = GetModeObject(mode);
    // The start position is the owner's, else the camera's, else the origin.
    const XItem* owner = object ? object->m_pOwner : nullptr;
    if (owner) return RequestModeAt(mode, owner->m_Position, owner->m_Rotation, fade);
    const KWVector rest = g_CameraItem ? g_CameraItem->m_Position : KWVector{0, 0, 0, 1};
    return RequestModeAt(mode, rest, {0, 0, 0, 0}, fade);
}

// With a fade this takes many calls. The first finds no fade running, exits the old mode, starts
// the fade out and returns. Later calls skip that part, because the view is now fading, and return
// until the fade value drops below 0.001. The last one starts the fade in and enters the new mode.
// Until then m_Mode still names the old mode, so it goes on being updated after its Exit. Without
// an old mode the new one enters at once.
void XItemHandler_WatchBot::ApplyModeRequest()
{
    XGameView* view = XGameView::GetCurrent();
    if (!view || m_RequestedMode == MODE_NONE || m_RequestedMode == m_Mode) return;
    const int32_t from = m_Mode, to = m_RequestedMode;
    // Changes between remote and path, in either direction, are made without a fade.
    const bool seamless = (from == MODE_REMOTE && to == MODE_PATH && GetModeObject(MODE_REMOTE)) ||
                          (from == MODE_PATH && to == MODE_REMOTE);
    const bool fade = m_FadeOnModeChange != 0;
    XWatchBotMode* old = GetModeObject(from);
    // A fade already running for another reason holds a fading request back: the exit has to wait
    // until the view is free.
    if (old && (!fade || view->m_FadeMode == XGameView::kFadeNone)) {
        if ((from == MODE_REMOTE || from == MODE_PATH) && to == MODE_COMPANION) {
            if (XGameApp* app = XGameApp::Get()) app->SetHealthBarStyle(0);
            if (g_PlayerHandler) g_PlayerHandler->EndWatchBotControl();
        }
        old->Exit();
        if (!seamless && fade) view->StartFade(XGameView::kFadeOut, kFadeFrames, false);
    }
    // Both conditions count: a low value alone could belong to a fade in, so only a finished fade
    // out lets the switch go on.
    if (fade && old && !seamless && (view->m_FadeValue >= 0.001f || view->m_FadeMode != XGameView::kFadeOut)) return;
    if (old && !seamless && fade) view->StartFade(XGameView::kFadeIn, kFadeFrames, false);
    m_Mode = to;
    if (XWatchBotMode* mode = GetModeObject(to)) {
        mode->Enter(GetItem(), from, m_RequestPosition, m_RequestRotation);
        // The path may have been set while another mode was current, and SetPath passes it to the
        // current mode only, so the new one gets it here.
        mode->SetPath(m_pPath);
        ForceAnimation(kHoverAnim);
        mode->SetState(mode->m_InitialState, true);
    }
    m_RequestedMode = MODE_NONE;
    m_FadeOnModeChange = 1;
}

void XItemHandler_WatchBot::SetPath(XPath* path)
{
    // The bot keeps the pointer without ever deleting it, so the path has to outlive its use here;
    // null clears it.
    m_pPath = path;
    if (XWatchBotMode* mode = GetCurrentModeObject()) mode->SetPath(path);
}

HashCode XItemHandler_WatchBot::GetPathId() const { return m_pPath ? m_pPath->GetId() : kNoPath; }

// ----- Calls of the player, the switches and the HUD -----

bool XItemHandler_WatchBot::StartTrick()
{
    XWatchBotMode* mode = GetCurrentModeObject();
    // The trick needs the inventory item and, below, a settled camera. A refusal leaves the mode's
    // state untouched.
    if (!mode || !g_PlayerHandler || !PlayerOwns(kTrickItem)) return false;
    if (!g_CameraHandler || !g_CameraHandler->IsCameraSettled(0.1f)) return false;
    mode->SetState(XWatchBotMode::kStateCommandAction);
    return true;
}

bool XItemHandler_WatchBot::Recall()
{
    if (m_Mode != MODE_COMPANION) return false;
    XWatchBotMode* mode = GetModeObject(MODE_COMPANION);
    if (!mode) return false;
    mode->SetState(XWatchBotMode::kStateCarry);
    return true;
}

bool XItemHandler_WatchBot::UseSwitch(XItem* switchItem)
{
    XWatchBotMode* remote = GetModeObject(MODE_REMOTE);
    // Refused while a change to companion or remote is pending, as that would end or restart the
    // state set here. A pending change to path does not refuse it.
    if (m_Mode != MODE_REMOTE || !remote || m_RequestedMode == MODE_COMPANION || m_RequestedMode == MODE_REMOTE ||
        remote->GetState() == XWatchBotMode::kStateLost)
        return false;
    // Stored before the state changes, so the new state finds its switch from the start.
    m_pSwitch = switchItem;
    remote->SetState(XWatchBotMode::kStateUseSwitch);
    return true;
}

void XItemHandler_WatchBot::ClearSwitchTarget(XItem* switchItem)
{
    // Only the matching switch is cleared; another switch calling this must not cancel the one in
    // use.
    if (m_pSwitch == switchItem) m_pSwitch = nullptr;
}

KWVector XItemHandler_WatchBot::GetModeVelocity() const
{
    const XWatchBotMode* mode = GetCurrentModeObject();
    return mode ? mode->m_Velocity : KWVector{0, 0, 0, 0};
}

void XItemHandler_WatchBot::ShowBoostCharge(XHudScriptWnd* window)
{
    const XWatchBotMode* mode = GetCurrentModeObject();
    if (window) window->GoToKey(std::clamp(mode ? mode->m_BoostCharge : 0.0f, 0.0f, 1.0f), true);
}

void XItemHandler_WatchBot::ResetAnimations()
{
    KWItemAnimator_Anim* anim = GetAnimAnimator();
    // The rest and hover animations are forgotten as current and as next; others are kept. Layer 0
    // then gets its full weight back.
    if (m_CurrentAnim == kRestAnim || m_CurrentAnim == kHoverAnim) m_CurrentAnim = 0;
    if (m_NextAnim == kRestAnim || m_NextAnim == kHoverAnim) m_NextAnim = 0;
    if (anim)
        if (KWItemCtrl* ctrl = anim->GetLayerController(0)) ctrl->SetWeight(1.0f);
}

bool XItemHandler_WatchBot::PlayerOwns(HashCode id)
{
    XItemHandler_Player* player = g_PlayerHandler;
    XInventoryTable* table = player ? player->GetInventoryTable(id) : nullptr;
    return table && table->GetCount(id) > 0;
}

bool XItemHandler_WatchBot::IsPlayerDocking()
{
    return g_PlayerHandler && (g_PlayerHandler->m_MoveState == 14 || g_PlayerHandler->m_MoveState == 55);
}

bool XItemHandler_WatchBot::IsPlayerStanding()
{
    return g_PlayerHandler && (g_PlayerHandler->m_MoveState == 2 || g_PlayerHandler->m_MoveState == 3);
}

void XItemHandler_WatchBot::ShowRotorParts(bool visible)
{
    KWItemAnimator_Anim* body = GetAnimAnimator();
    if (body)
        for (HashCode part : kRotorParts) body->SetVisible(part, visible);
    // The rotor is a separate animator, so hiding the body's parts does not hide it. Only its
    // visible bit changes; the other flags stay as they were.
    if (m_pRotorAnimator) {
        if (visible)
            m_pRotorAnimator->m_Flags |= KWPlacementItem::FLAG_VISIBLE;
        else
            m_pRotorAnimator->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
    }
}

void XItemHandler_WatchBot::UpdateRotorSpeed(XWatchBotMode* mode)
{
    if (!m_pRotorAnimator || !mode) return;
    // Climbing speeds the rotor up and sinking slows it down. At a vertical speed of 2.0 the
    // companion gets v = 0.6 and a target of 1.6, remote v = 0.5 and 1.25, path v = 0.5 and 1.5.
    // The clamp keeps the target within 0.5 to 1.5 in remote and 0 to 2 otherwise.
    const float v = std::clamp(mode->m_Velocity.y * (m_Mode == MODE_COMPANION ? 0.3f : 0.25f), -1.0f, 1.0f);
    float target = m_Mode == MODE_REMOTE ? v * 0.5f + 1.0f : v + 1.0f;
    if (m_Mode == MODE_COMPANION) {
        // For v = 0.6 the pitch is 1800. Other modes leave the last companion value standing.
        m_HumPitch = int32_t(v * 3000.0f);
        m_Sounds.SetPitch(kRotorHum, m_HumPitch);
    }
    // Carrying overrides the vertical speed with a steady, slower rotor.
    if (mode->GetState() == XWatchBotMode::kStateCarry) target = 0.8f;
    // Each call closes 15 percent of the gap: from 1.0 towards 1.6 the first step gives 1.09.
    m_RotorSpeed += (target - m_RotorSpeed) * 0.15f;
    if (KWItemCtrl* ctrl = m_pRotorAnimator->GetLayerController(0)) ctrl->SetSpeed(m_RotorSpeed);
}

void XItemHandler_WatchBot::TurnRotor(float radians)
{
    if (!m_pRotorAnimator) return;
    m_pRotorAnimator->m_Rotation.y = WrapAngle(m_pRotorAnimator->m_Rotation.y + radians);
    m_pRotorAnimator->m_WorldValid = 0;
}

// The spring point trails the bot, and the horizontal offset to it, seen from the bot's heading,
// sets the lean. If the point lies 0.5 straight behind, a is pi, so the sideways value is about 0
// and the forward one -1.0.
void XItemHandler_WatchBot::UpdateLean(XWatchBotMode* mode)
{
    XItem* item = GetItem();
    if (!item) return;
    m_LeanSpring.Update(item->m_Position);
    const KWVector d = m_LeanSpring.m_Position - item->m_Position;
    // Capped at 1, so both values stay within -2 and 2 however far the spring falls behind.
    const float s = std::min(std::sqrt(d.x * d.x + d.z * d.z), 1.0f);
    const float a = AngleDelta(item->m_Rotation.y, std::atan2(d.x, d.z));
    const bool carry = mode && mode->GetState() == XWatchBotMode::kStateCarry;
    m_LeanValues[0] = carry ? 0.0f : std::sin(a) * 2.0f * s;
    m_LeanValues[1] = carry ? 0.0f : std::cos(a) * 2.0f * s;
    m_LeanWeights[0] = m_LeanWeights[1] = 0.5f;
    if (KWItemAnimator_Anim* anim = GetAnimAnimator())
        for (int layer = 1; layer <= 2; ++layer)
            if (KWItemCtrl* ctrl = anim->GetLayerController(layer)) {
                // The lean value serves as the time within the layer's animation, so it picks a
                // pose rather than playing one. Layers 1 and 2 use entries 0 and 1; layer 0 is not
                // touched.
                ctrl->SetTime(m_LeanValues[layer - 1]);
                ctrl->SetWeight(m_LeanWeights[layer - 1]);
            }
}
