#include "Code/Game/player/XItemHandler_FinalBoss_Player.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/player/FireCarrierShot.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XWeapon.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <new>

namespace {
constexpr int32_t kLookAroundMode = XItemHandler_Camera::MODE_LOOK_AROUND;
// The preset of the scripted camera: while the current mode uses it, the fight waits.
constexpr int32_t kScriptedPreset = 6;
constexpr uint16_t kVisible = 0x01;
constexpr uint32_t kRepelFlags = 0x40000;
constexpr HashCode kEventAnimEnd = 0x16000001;
// In 100 draws, those below this strike the attacker; the rest remove it.
constexpr uint32_t kStrikeChance = 91;
}  // namespace

const KWClassRecord XItemHandler_FinalBoss_Player::s_Class = {&XItemHandler_Player::s_Class,
                                                              "XItemHandler_FinalBoss_Player",
                                                              int32_t(sizeof(XItemHandler_FinalBoss_Player)),
                                                              &XItemHandler_FinalBoss_Player::Create, nullptr};

void* XItemHandler_FinalBoss_Player::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_FinalBoss_Player));
    return mem ? new (mem) XItemHandler_FinalBoss_Player() : nullptr;
}

XItemHandler_FinalBoss_Player::XItemHandler_FinalBoss_Player()
{
    m_CurrentAnim = m_NextAnim = 0;
    m_Controller = 0;
    m_ForceFlag = 0;
}

XItemHandler_FinalBoss_Player::~XItemHandler_FinalBoss_Player()
{
    if (g_Hud) g_Hud->m_MarkerRequested = 0;
}

void XItemHandler_FinalBoss_Player::OnSkinChanged(uint32_t word)
{
    (void)word;
    XItem* item = GetItem();
    if (item)
        if (KWItemAnimator* skin = CreateItemAnimator(item->m_GeoRef.m_pFile, kSkinEntity)) item->AddAnimator(skin);
    if (XGameApp* app = XGameApp::Get()) app->SetHealthBarStyle(kControlMode);
    RequestAnimation(kReadyAnim);
    if (g_Hud) g_Hud->m_ScrapCounterSymbol = 1;
}

int XItemHandler_FinalBoss_Player::PostEvent(uintptr_t record, uintptr_t value)
{
    (void)value;
    if (!record) return 0;
    const XItemHandlerEvent e(reinterpret_cast<const uint8_t*>(record));
    if (e.Id() == kEventAnimEnd) RequestAnimation(kReadyAnim);
    return 0;
}

void XItemHandler_FinalBoss_Player::UpdateInvulnerability()
{
    if (m_InvulnerabilityTimer <= 0.0f) return;
    m_InvulnerabilityTimer -= g_FrameRate.frameFactor * 0.016666668f;
    if (m_InvulnerabilityTimer < 0.001f) m_HitTest.m_Sequence = 0;
}

bool XItemHandler_FinalBoss_Player::Update()
{
    XItem* item = GetItem();
    if (!item) return false;
    if (!m_pWeapon || m_pWeapon->GetSlot() != kGunSlot) {
        EquipWeaponSlot(kGunSlot);
        if (m_pWeapon) m_pWeapon->ShowCarrierGunModel(false);
    }
    XItemHandler_Camera* camera = g_CameraItem ? g_CameraHandler : nullptr;
    if (camera && camera->GetModePreset(camera->m_Mode) == kScriptedPreset) return true;
    if (camera && camera->m_Mode != kLookAroundMode) {
        camera->SetMode(kLookAroundMode, false, 0);
        camera->SetTargetItem(nullptr, false);
        RequestAnimation(kReadyAnim);
        ApplyAnimationRequest();
    }
    item->m_Flags |= kVisible;
    item->m_WorldValid = 0;
    if (g_Hud) g_Hud->m_CrossHairOn = 1;
    ApplyAnimationRequest();
    // The look-around camera carries the aim-view arm item: here the player itself.
    m_pAimViewArmItem = item;
    ProbeGroundSurface();
    UpdateInvulnerability();
    RepelAttackers();
    if (camera) {
        item->SetRotation({camera->m_Pitch, camera->m_Yaw, camera->m_Roll, camera->m_AngleW});
        item->m_WorldValid = 0;
    }
    if (IsControlBlocked()) return true;
    if (XGameControls* controls = GetControls()) {
        if (controls->JustPressed(kActionRanged)) {
            Fire();
        } else if (controls->IsDown(kActionRanged)) {
            m_AutoFireTimer += g_FrameRate.frameFactor;
            if (m_AutoFireTimer > kAutoFireFrames) Fire();
        } else {
            m_AutoFireTimer = 0.0f;
        }
    }
    if (m_pWeapon) m_pWeapon->Update();
    return true;
}

void XItemHandler_FinalBoss_Player::Fire()
{
    if (!m_pWeapon) return;
    m_pWeapon->ShowCarrierGunModel(true);
    FireCarrierShot(GetItem(), XAttackHitTest::s_Sequence++, nullptr);
    m_AutoFireTimer = 0.0f;
}

bool XItemHandler_FinalBoss_Player::RepelAttackers()
{
    XItem* self = GetItem();
    KWList* list = g_GameItemEnv.GetGameList(1);
    if (!self || !list) return false;
    XAttackHitTest test;
    test.Reset();
    test.m_Flags = kRepelFlags;
    test.m_pAttacker = self;
    test.m_Sequence = XAttackHitTest::s_Sequence++;
    bool struck = false;
    KWListNode* node = list->m_pFirst;
    while (node) {
        // A removed attacker may leave the list: the next node is read first.
        KWListNode* next = node->m_pNext;
        XItem* item = XItem::FromGameNode(node);
        node = next;
        KWItemHandler* h = item ? item->m_pHandler : nullptr;
        if (!IsKindOf(h, &XItemHandler_AI_Character::s_Class)) continue;
        auto* attacker = static_cast<XItemHandler_AI_Character*>(h);
        if (!attacker->m_Targetable) continue;
        const float dx = item->m_Position.x - self->m_Position.x, dz = item->m_Position.z - self->m_Position.z;
        if (dx * dx + dz * dz >= kRepelRangeSq) continue;
        if (g_Random.Next() % 100 < kStrikeChance) {
            attacker->CopyHitTest(test);
            attacker->OnHit();
            struck = true;
        } else {
            // The rest leave the fight without an explosion.
            attacker->RemoveSelf();
        }
        m_HitTest.m_Sequence = XAttackHitTest::s_Sequence++;
        OnHit();
    }
    return struck;
}

bool XItemHandler_FinalBoss_Player::OnHit()
{
    if (IsControlBlocked() || m_Health < 0.001f || m_InvulnerabilityTimer > 0.001f) return false;
    XGameApp* app = XGameApp::Get();
    const uint8_t* lock = app ? app->GetDeveloperToggle(XGameApp::kToggleHealthLock) : nullptr;
    if (!(lock && *lock)) {
        m_Health -= 0.2f * m_MaxHealth;
        if (app) app->ShakeCameraAndPad(200, 50, true, true);
        if (m_Health <= 0.001f) {
            XItem* item = GetItem();
            auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
            if (!trigger) {
                if (app) app->RestartFromContinuePoint();
                return true;
            }
            KWTrigger* fight = trigger->GetLink(1);
            if (!fight) return false;
            g_TriggerManager.StartStateGather(0);
            g_TriggerManager.SendMessage(fight, kOutOfHealthMessage, nullptr);
            m_Health = m_MaxHealth;
            return true;
        }
    }
    StartInvulnerability(kHitInvulnerableSeconds);
    return true;
}
