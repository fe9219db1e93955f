// The player's side of the watch-bot: making and removing the companion, asking it for
// its modes, and the two move states in which the player stands with the control stick
// while the watch-bot is flown remotely (53 the start, 42 the control).
#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XInventoryTable.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/player/XPlayerVariantTable.h"
#include "Code/Game/player/XWeapon.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemCtrl.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/sound/KWSoundClient.h"

#include <cmath>

namespace {

// Ties the player to one companion item, held in m_pWatchBotItem and looked up through
// GetWatchBotHandler before its handler is used. StartWatchBotControl asks the bot for its remote
// mode, sets the app's style value to 1 and saves the anchor point and the music.
// UpdateWatchBotControl then holds the player in place, equips the stick and poses the player
// until that style value is no longer 1, when EndWatchBotControl puts back weapon, stance and
// music.
constexpr int32_t kFollowMode = 1, kWatchBotViewPreset = 13;
constexpr uint8_t kControlModeRemote = 1;
constexpr int32_t kStickSlot = 4;
constexpr float kStandLift = 0.2f;
constexpr float kTwoPi = 6.2831853f;

// The control mode is read from the app's health bar style, so changing that style elsewhere also
// ends remote control. With no app it counts as 0, which CreateWatchBot accepts.
uint8_t ControlModeNow()
{
    const XGameApp* app = XGameApp::Get();
    return app ? app->m_HealthBarStyle : 0;
}

}  // namespace

float XItemHandler_Player::s_StickPose[4] = {0, 0, 0, 0};

void XItemHandler_Player::CreateWatchBot()
{
    XInventoryTable* upgrades = GetInventoryTable(kWatchBotUpgrade);
    if (!upgrades || upgrades->GetCount(kWatchBotUpgrade) <= 0) return;
    const uint8_t mode = ControlModeNow();
    // A reference left set blocks a second bot, so whatever removes the bot has to clear
    // m_pWatchBotItem as KillWatchBot does.
    if (mode == 2 || mode == 3 || mode == 4 || mode == 6 || m_pWatchBotItem) return;
    const HashCode fileCode = XPlayerVariantTable::GetWatchBotFile();
    KWGeoFile* file = GetOrLoadGeoFile(fileCode, "XItemHandler_Player");
    if (!file) return;
    const KWClassRecord* handlerClass = XPlayerVariantTable::GetRow(XPlayerVariantTable::ROW_WATCH_BOT).m_HandlerClass;
    XItem* bot = XGameItemEnv::CreateItem(file, int32_t(kWatchBotEntity), handlerClass);
    if (!bot) return;
    // Stored before the handler lookup below, because GetWatchBotHandler reads this member.
    m_pWatchBotItem = bot;
    bot->m_HandlerWords[0] = kWatchBotCategory;
    bot->m_HandlerWords[1] = kWatchBotKind;
    bot->SetFadeLevel(1.0f);
    if (XItemHandler_WatchBot* handler = GetWatchBotHandler()) handler->AttachToOwner(GetItem());
    if (XGameApp* app = XGameApp::Get()) app->AddToFileList(fileCode);
}

void XItemHandler_Player::KillWatchBot()
{
    if (!m_pWatchBotItem) return;
    if (XItem* bot = g_GameItemEnv.ValidateItem(m_pWatchBotItem)) bot->Kill();
    m_pWatchBotItem = nullptr;
}

// Null when the bot is gone or its handler is of another class, so callers test the result instead
// of the item.
XItemHandler_WatchBot* XItemHandler_Player::GetWatchBotHandler() const
{
    XItem* bot = g_GameItemEnv.ValidateItem(m_pWatchBotItem);
    KWItemHandler* h = bot ? bot->m_pHandler : nullptr;
    return IsKindOf(h, &XItemHandler_WatchBot::s_Class) ? static_cast<XItemHandler_WatchBot*>(h) : nullptr;
}

bool XItemHandler_Player::IsWatchBotRemoteControlled() const
{
    const XItemHandler_WatchBot* handler = GetWatchBotHandler();
    return handler && handler->m_Mode == XItemHandler_WatchBot::MODE_REMOTE;
}

bool XItemHandler_Player::IsDrivingWatchBot() const
{
    const XItemHandler_WatchBot* handler = GetWatchBotHandler();
    return handler && handler->IsPlayerDriving();
}

void XItemHandler_Player::SetWatchBotCompanionMode(bool fade)
{
    if (XItemHandler_WatchBot* handler = GetWatchBotHandler())
        handler->RequestMode(XItemHandler_WatchBot::MODE_COMPANION, fade);
}

void XItemHandler_Player::StartWatchBotControl(XItem* target, bool fade)
{
    XItemHandler_WatchBot* handler = GetWatchBotHandler();
    XItem* item = GetItem();
    // A mode request still pending on the bot refuses the start before any player state has
    // changed.
    if (!handler || handler->m_RequestedMode != XItemHandler_WatchBot::MODE_NONE) return;
    if (XGameApp* app = XGameApp::Get()) app->SetHealthBarStyle(kControlModeRemote);
    m_MoveState = MOVE_WATCHBOT_B;
    RequestAnimation(kControlStartAnim);
    if (target) {
        // The anchor lies 0.2 above the target's origin: a target at height 2.0 gives 2.2. Without
        // a target the player's own position serves.
        m_AnchorPoint = target->m_Position;
        m_AnchorPoint.y += kStandLift;
        handler->RequestModeAt(XItemHandler_WatchBot::MODE_REMOTE, target->m_Position, target->m_Rotation, fade);
    } else {
        if (item) m_AnchorPoint = item->m_Position;
        handler->RequestMode(XItemHandler_WatchBot::MODE_REMOTE, fade);
    }
    if (KWItemPhysics* p = item ? item->m_pPhysics : nullptr; p && p->GetClass()->IsKindOf(&XItemPhysics::s_Class)) {
        auto* physics = static_cast<XItemPhysics*>(p);
        physics->m_Flags = uint16_t(physics->m_Flags & ~(XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED));
        physics->m_FallSpeed = 0.0f;
    }
    const int32_t playing = g_SoundClient ? g_SoundClient->m_MusicId : -1;
    // -1 means nothing saved, so when no music is playing the quiet track is stored;
    // EndWatchBotControl then still has something to restore and still releases the music lock.
    m_SavedMusic = playing == -1 ? int32_t(kQuietMusic) : playing;
    const HashCode music = kControlMusic[g_Random.Next() & 1];
    if (g_SoundClient) g_SoundClient->PlayMusic(music, 5, 0, 1, 1);
    g_GameItemEnv.m_MusicLock = 1;
}

void XItemHandler_Player::UpdateWatchBotControl()
{
    m_MoveFlags |= 0x800;
    XItem* item = GetItem();
    if (item && g_CameraItem && g_CameraHandler &&
        g_CameraHandler->GetModePreset(kFollowMode) == kWatchBotViewPreset) {
        item->m_Position = m_AnchorPoint;
        item->m_WorldValid = 0;
    }
    // The start state stops here: no stick, no pose and no check of the control mode until the
    // move state has changed.
    if (m_MoveState == MOVE_WATCHBOT_B) return;
    if (ControlModeNow() != kControlModeRemote) {
        EndWatchBotControl();
        return;
    }
    if (!m_pWeapon || m_pWeapon->GetSlot() != kStickSlot) {
        // Parks the present weapon as the waiting one. SelectWeapon with force 0 leaves a
        // differing id in place, so EndWatchBotControl can bring it back.
        m_WaitingWeaponId = m_CurrentWeaponId;
        SelectWeapon(kControlStickItem, 0);
    }
    // The stick's pose: layer 1 leans toward the stick and fades in with its deflection.
    XGameControls* controls = GetControls();
    KWItemAnimator_Anim* anim = GetAnimAnimator();
    KWItemCtrl* layer0 = anim ? anim->GetLayerController(0) : nullptr;
    KWItemCtrl* layer1 = anim ? anim->GetLayerController(1) : nullptr;
    if (!controls || !layer0 || !layer1 || !item) return;
    float* s = s_StickPose;
    const float a = controls->AxisValue(kActionMoveLeft, kActionMoveRight);
    const float b = -controls->AxisValue(kActionMoveForward, kActionMoveBackward);
    // Each update closes a tenth of the gap, so a stick held at 1 from rest gives 0.1, 0.19,
    // 0.271.
    s[0] += (a - s[0]) * 0.1f;
    s[1] += (b - s[1]) * 0.1f;
    s[2] += (0.0f - s[2]) * 0.1f;
    s[3] += (0.0f - s[3]) * 0.1f;
    float angle = std::atan2(s[0], s[1]) + (g_CameraHandler ? g_CameraHandler->m_Yaw : 0.0f) + item->m_Rotation.y;
    if (angle < 0.0f) angle += kTwoPi;
    const float sum = s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + s[3] * s[3];
    const float m = sum > 0.0f ? std::sqrt(sum) : 0.0f;
    layer1->SetTime(359.0f - angle * 57.295776f);
    // The weights add up to 1: a smoothed lean of 0.3 and 0.4 gives m = 0.5, half of each layer.
    layer0->SetWeight(1.0f - m);
    layer1->SetWeight(m);
}

void XItemHandler_Player::EndWatchBotControl()
{
    // Asking for the waiting id itself gets past SelectWeapon's CanSwitchWeapon test, and force 1
    // clears it once equipped.
    if (m_WaitingWeaponId != -1) SelectWeapon(HashCode(m_WaitingWeaponId), 1);
    RequestAnimation(kControlEndAnim);
    m_MoveState = MOVE_STANDING;
    if (m_SavedMusic != -1) {
        if (g_SoundClient) g_SoundClient->PlayMusic(HashCode(m_SavedMusic), 15, 15, 1, 0);
        m_SavedMusic = -1;
        g_GameItemEnv.m_MusicLock = 0;
    }
}
