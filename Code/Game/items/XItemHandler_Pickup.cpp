/*
 * Runs a pickup up to its collection. UpdateActive spins it, ages a timed one and, when its check
 * delay has run out, measures the distance to the collector, then calls Collect or asks the player
 * handler to attract it. Collect starts the item's end, offers the pickup to the collector and
 * sets PICKUP_COLLECTED, after which the distance checks stop. An attracted pickup that is updated
 * while hidden is collected at once. Pickups share s_RoundRobin, which spreads their checks over
 * frames, and the sparkle counters in XGameItemEnv.
 */
#include "Code/Game/items/XItemHandler_Pickup.h"

#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XInventoryItemTable.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_PickupAttract.h"
#include "Code/Game/items/XTrigger_Pickup.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Code/Game/player/XEffect_ColourBlend.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <algorithm>

namespace {

constexpr HashCode kNoId = 0xFFFFFFFFu;
// The collect bursts and sparkles of model pickups (the second for kind 45).
constexpr int32_t kBurst = 0x040002F9, kBurstAlt = 0x040002FA, kSparkle = 0x040002FB, kSparkleAlt = 0x040002FC;
constexpr uint8_t kAltKind = 45;
// Trigger word 7: fire the links when collected, keep checking while dormant, never pull.
constexpr uint32_t kFireLinks = 0x1, kDormantChecks = 0x4, kNeverPull = 0x40;
constexpr float kSpinPerFrame = -0.034906585f;

// The control mode byte: 2 the ball, 3 and 4 the ball variants that collect from afar.
uint8_t ControlMode()
{
    const XGameApp* app = XGameApp::Get();
    return app ? app->m_HealthBarStyle : 0;
}

bool Accepts(XInventoryTable* table, HashCode id, int32_t amount)
{
    if (!table) return false;
    const int32_t r = table->CanAdd(id, amount);
    // Only results 1 and 4 count as acceptance; a missing table counts as a refusal.
    return r == 1 || r == 4;
}

}  // namespace

uint8_t XItemHandler_Pickup::s_RoundRobin = 0;

const KWClassRecord XItemHandler_Pickup::s_Class = {&XItemHandler_Script::s_Class, "XItemHandler_Pickup",
                                                    int32_t(sizeof(XItemHandler_Pickup)), &XItemHandler_Pickup::Create,
                                                    nullptr};

void* XItemHandler_Pickup::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Pickup));
    return mem ? new (mem) XItemHandler_Pickup() : nullptr;
}

XItemHandler_Pickup::XItemHandler_Pickup() : m_CheckDelay(RoundRobin(10)) {}

uint8_t XItemHandler_Pickup::RoundRobin(uint8_t n)
{
    ++s_RoundRobin;
    // The result takes n + 1 values: with n = 3 it runs 1, 2, 3, 0. Calls with different n share
    // the byte, so an 8 left by a call with n = 10 turns to 0 at a call with n = 3.
    if (s_RoundRobin > n) s_RoundRobin = 0;
    return s_RoundRobin;
}

KWTrigger* XItemHandler_Pickup::Trigger() const
{
    const XItem* item = GetItem();
    return item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
}

void XItemHandler_Pickup::SetAttracted(bool on)
{
    if (on)
        m_PickupFlags |= PICKUP_ATTRACTED;
    else
        m_PickupFlags &= uint8_t(~PICKUP_ATTRACTED);
}

void XItemHandler_Pickup::Spin()
{
    XItem* item = GetItem();
    if (item && item->CullResult() == 0) AddRotation({0.0f, kSpinPerFrame, 0.0f, 0.0f});
}

XItem* XItemHandler_Pickup::FindCollector(float* distanceSq) const
{
    *distanceSq = -1.0f;
    const XItem* item = GetItem();
    if (!item) return nullptr;
    if (m_PickupId == kScrap) {
        float d = 0.0f;
        XItem* nearest = g_GameItemEnv.FindNearestItem(0, item->m_Position, false, &d);
        if (nearest) *distanceSq = d;
        return nearest;
    }
    if (!g_PlayerItem) return nullptr;
    *distanceSq = g_PlayerItem->GetDistanceSquared(item->m_Position);
    return g_PlayerItem;
}

void XItemHandler_Pickup::AddHealthGlow()
{
    // From the model's colour to itself; every update then sets the target.
    XItem* item = GetItem();
    const KWItemAnimator* model = item ? item->GetFirstAnimator() : nullptr;
    const float* c = model ? model->m_RenderState.colour : nullptr;
    const KWVector colour = c ? KWVector{c[0], c[1], c[2], c[3]} : KWVector{1.0f, 1.0f, 1.0f, 1.0f};
    m_Effects.CreateColourBlend(colour, colour, kGlowMarker);
}

void XItemHandler_Pickup::RefreshHealthGlow()
{
    // Health shows dim while the player cannot use it.
    m_GlowAlpha = g_PlayerHandler && Accepts(g_PlayerHandler->GetInventoryTable(m_PickupId), m_PickupId, m_Amount)
                      ? 1.0f
                      : 0.25f;
    // Without an effect from AddHealthGlow only m_GlowAlpha changes.
    if (auto* glow = static_cast<XEffect_ColourBlend*>(m_Effects.FindEffect(XEffect_ColourBlend::kKind)))
        glow->m_Target = KWVector{1.0f, 1.0f, 1.0f, m_GlowAlpha};
}

void XItemHandler_Pickup::Collect(XItem* collector, bool wanted)
{
    // Nothing has been touched yet, so a pickup refused here can be collected by a later check.
    if (g_ContinuePointManager.IsGathering()) return;
    // An unwanted pickup goes through its own end and is still marked collected, but is offered to
    // nobody.
    if (!wanted) collector = nullptr;
    XItem* item = GetItem();
    if (!item) return;
    if (m_PickupFlags & PICKUP_MODEL) {
        item->Kill();
        SpawnModelItemHere(item->GetKind() == kAltKind ? kBurstAlt : kBurst, nullptr);
    } else {
        SeekToLabel(0);
    }
    if (collector) {
        auto* handler = static_cast<XItemHandler*>(collector->m_pHandler);
        // TryCollectPickup is called for a pulled pickup too, but its refusal is then ignored. For
        // one that is not pulled, a refusal returns before the trigger and the collected flag are
        // set.
        const bool pulled = (m_PickupFlags & (PICKUP_ATTRACTED | PICKUP_GADGET_PULL)) != 0;
        if ((!handler || !handler->TryCollectPickup(this)) && !pulled) return;
    }
    if (KWTrigger* trigger = Trigger()) {
        if (IsKindOf(trigger, &XTrigger_Pickup::s_Class)) static_cast<XTrigger_Pickup*>(trigger)->m_Collected = 1;
        if (trigger->GetParameterWord(7) & kFireLinks) trigger->m_State |= KWTrigger::STATE_OUTPUTS_PENDING;
    }
    m_PickupFlags |= PICKUP_COLLECTED;
}

void XItemHandler_Pickup::Sparkle()
{
    if (m_SparkleCountdown > 0) --m_SparkleCountdown;
    XItem* item = GetItem();
    // The running count serves as this pickup's index: it may sparkle only when the index equals
    // the random pick and both the shared cooldown and its own countdown have run out.
    if (item && XGameItemEnv::s_CandidateCounter == XGameItemEnv::s_RandomPick && XGameItemEnv::s_SharedCooldown < 1 &&
        m_SparkleCountdown < 1) {
        if (item->CullResult() == 0) SpawnModelItemHere(item->GetKind() == kAltKind ? kSparkleAlt : kSparkle, nullptr);
        // Both waits restart even when the cull test kept the sparkle from being spawned.
        m_SparkleCountdown = 30;
        XGameItemEnv::s_SharedCooldown = 5;
    }
    ++XGameItemEnv::s_CandidateCounter;
}

bool XItemHandler_Pickup::Update()
{
    // Done before the collected test, so a collected model pickup still takes its place in the
    // candidate count.
    if (m_PickupFlags & PICKUP_MODEL) Sparkle();
    if (m_PickupFlags & PICKUP_COLLECTED) return true;
    if (m_PickupId == kHealth || m_PickupId == kBigHealth) RefreshHealthGlow();
    XItem* item = GetItem();
    if (m_PickupFlags & PICKUP_MODEL) {
        if (item) item->m_RenderState.flags |= XItem::kTranslucentFlag;
        return XItemHandler::Update();
    }
    if (item) item->m_RenderState.flags &= uint16_t(~XItem::kTranslucentFlag);
    return XItemHandler_Script::Update();
}

void XItemHandler_Pickup::LifeStep()
{
    // At frame factor 1 a call adds 1/60 second, so the default life of 5 lasts 300 calls.
    m_LifeClock += g_FrameRate.frameFactor / 60.0f;
    if (m_LifeClock <= m_LifeTime - 1.0f) return;
    // With a life of 5 the fade starts after clock 4; at 4.75 the alpha is 0.25.
    float remaining = m_LifeTime - m_LifeClock;
    if (remaining <= 0.0f) {
        if (m_PickupFlags & PICKUP_REMOVE_AT_END)
            RemoveItem();
        else
            Collect(nullptr, false);
        // Gives a final alpha of 1 instead of 0, so an item ending through Collect is not left
        // invisible.
        remaining = 1.0f;
    }
    XItem* item = GetItem();
    KWItemAnimator* first = item ? item->GetFirstAnimator() : nullptr;
    if (!first) return;
    first->m_RenderState.flags |= XItem::kTranslucentFlag;
    first->m_RenderState.colour[3] = std::clamp(remaining, 0.0f, 1.0f);
}

bool XItemHandler_Pickup::UpdateActive()
{
    Spin();
    KWTrigger* trigger = Trigger();
    bool mayPull;
    if (m_PickupFlags & PICKUP_TIMED) {
        LifeStep();
        mayPull = true;
    } else {
        mayPull = !(trigger && (trigger->GetParameterWord(7) & kNeverPull));
    }
    // Tested after LifeStep, which may just have collected the pickup.
    if (m_PickupFlags & PICKUP_COLLECTED) return true;
    if (m_CheckDelay > 0) {
        --m_CheckDelay;
        return true;
    }
    float d = -1.0f;
    XItem* collector = FindCollector(&d);
    const uint8_t mode = ControlMode();
    if (g_PlayerHandler) {
        const float r = std::max(g_PlayerHandler->GetPickupAttractRange(), 2.5f);
        // The collector has to be tested as well: without one d is -1 and would pass the range
        // test. The range is at least 2.5 units, so the squared limit is at least 6.25.
        if (collector && d <= r * r) {
            const bool wanted = IsCollectionPickup(m_PickupId) ||
                                Accepts(g_PlayerHandler->GetInventoryTable(m_PickupId), m_PickupId, m_Amount);
            // Returning here leaves the check delay at 0, so an unwanted pickup is tested again on
            // the next call and shows no delay once there is room.
            if (!wanted && m_PickupId != kScrap) return true;
            // Squared limits: 1 unit by default, 1.4 in mode 2 and 3 in modes 3 and 4, all still
            // bounded by the range test above.
            float collectSq = 1.0f;
            if (mode == 2) collectSq = 1.9599999f;
            if (mode == 3 || mode == 4) {
                collectSq = 9.0f;
                mayPull = false;
            }
            if (d < collectSq) {
                Collect(collector, wanted);
                return true;
            }
            // If the player handler declines, the flag stays clear and the pull is tried again at
            // a later check.
            if (!(m_PickupFlags & PICKUP_ATTRACTED) && mayPull)
                SetAttracted(g_PlayerHandler->AttractPickup(GetItem(), 0, 0, 0));
        }
    }
    // A delay of 20 skips 20 calls and checks on the next. Without a collector d is -1, which
    // takes the near branch; modes 3 and 4 get delay 0 and check on each call.
    if (!m_Staggered)
        m_CheckDelay = 0;
    else if (d > kFarCheckSq)
        m_CheckDelay = 20;
    else
        m_CheckDelay = RoundRobin(mode == 2 ? 3 : mode == 3 || mode == 4 ? 0 : 10);
    return true;
}

bool XItemHandler_Pickup::RunDormant()
{
    SetFadeIfEnabled((m_HandlerFlags & FLAG_FADE_WHEN_BLOCKING) && IsHiddenFromView() ? 0.0f : 1.0f);
    const XItem* item = GetItem();
    if (!item || (item->m_Flags & XItem::FLAG_ONE_SHOT)) return true;
    Spin();
    const KWTrigger* trigger = Trigger();
    // A pickup already being pulled must keep its distance checks while dormant, or it could
    // arrive without being collected.
    if ((m_PickupFlags & (PICKUP_ATTRACTED | PICKUP_GADGET_PULL)) ||
        (trigger && (trigger->GetParameterWord(7) & kDormantChecks)))
        UpdateActive();
    return true;
}

bool XItemHandler_Pickup::UpdateHidden()
{
    if (!(m_PickupFlags & PICKUP_ATTRACTED) || (m_PickupFlags & PICKUP_COLLECTED)) return true;
    const XItem* item = GetItem();
    auto* pull = item && IsKindOf(item->m_pPhysics, &XItemPhysics_PickupAttract::s_Class)
                     ? static_cast<XItemPhysics_PickupAttract*>(item->m_pPhysics)
                     : nullptr;
    // The pull's own target is the collector here, whatever the distance. Without attract physics
    // it is null, so the pickup ends and its trigger is marked, but nobody receives it.
    Collect(pull ? pull->m_pTarget : nullptr, true);
    return true;
}

int XItemHandler_Pickup::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    (void)value;
    // Other events are answered with 0 and not passed on to the script handler.
    if (XItemHandlerEvent(record).Id() != kNoId) return 0;
    RemoveItem();
    if (trigger) trigger->OnItemRemovedByScript();
    return 1;
}
