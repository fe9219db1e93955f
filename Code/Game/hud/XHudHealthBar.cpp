/*
 * Runs two health bars that share one design: an update fades the element, picks the meter's
 * source by the app's style, then advances a pop-up counter. The counter is one text and one model
 * that up to four slots take in turn. m_SlotTime says which slot plays and how far it is, and
 * m_PendingSlot holds a request to jump the queue. The base class owns this sequence, while the
 * second bar supplies its own slot kinds, conditions and drawing. RebuildMissionSlots has to run
 * before mission slots can be wanted.
 */
#include "Code/Game/hud/XHudHealthBar.h"
#include "Code/Game/hud/XHudInventory.h"

#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"

#include <algorithm>
#include <cstdio>

// Each row is start, full, fadeOut, end in steps of m_SlotTime, one per PopUpStep call and not
// scaled by frame rate. Slot 0 fades in over 1 to 11, holds to 311 and is out at 321. The rows
// must not overlap, because the time alone identifies the slot, and they start at 1 because 0 and
// -1 have meanings of their own.
const XHudSlotTiming XHudHealthBar::s_Timing[kSlots] = {
    {1, 11, 311, 321}, {322, 332, 632, 642}, {643, 653, 953, 963}, {964, 974, 1274, 1284}};

namespace {

constexpr uint32_t kFullColour = 0xff4040ffu, kPlainColour = 0x80808080u, kMissionDoneColour = 0xff40ff40u;
constexpr HashCode kScrap = 0x47000001, kCountedItem = 0x47000002, kMeterWeapon = 0x48000003,
                   kDoubleMeterItem = 0x4700001e;
constexpr int32_t kPopUpModels[3] = {0x15000047, 0x150000a5, 0x150000ae};
// The same id as the last entry of kPopUpModels, so this binding is both gated on entry by
// OnModelEnter and switched by PopUpStep.
constexpr int32_t kPopUpVisibility = 0x150000ae;
// The inventory page table's weapon icons (the weapons: XHudInventory::kPageItems); the
// exclusive upgrades and theirs.
constexpr int32_t kWeaponIcons[8] = {0x200006e, 0x200006d, 0x200006a, 0x200006b,
                                     0x200006c, 0x2000070, 0x200006f, 0x2000069};
// Parallel to kExclusiveIcons: entry i here selects icon i there, and the first one held wins.
constexpr HashCode kExclusiveUpgrades[4] = {0x48000021, 0x48000022, 0x48000023, 0x48000024};
constexpr int32_t kExclusiveIcons[4] = {0x2000189, 0x200018a, 0x200018b, 0x200018c};
constexpr HashCode kFirstWeaponPart = 0x4800000e;
constexpr int kWeaponParts = 16;

// Without an app the style is 0, which Update treats as the ordinary hit-point display.
uint8_t Style()
{
    const XGameApp* app = XGameApp::Get();
    return app ? app->m_HealthBarStyle : 0;
}

// An empty mode stack counts as allowed and is tested before GetTopMode is asked. While this
// returns false PopUpStep is not called, so a playing slot freezes and later resumes at the same
// m_SlotTime.
bool PopUpModeAllowed()
{
    const XGameApp* app = XGameApp::Get();
    if (!app || app->m_Modes.GetCount() == 0) return true;
    const int32_t top = app->GetTopMode();
    return top == XGameApp::kModePlay || top == XGameApp::kModeLevelChange || top == XGameApp::kModeEnterLevel;
}

// No player or no table for the id reads as a count of 0, so the slot conditions need no null
// checks of their own.
int32_t Held(HashCode id)
{
    XItemHandler_Player* player = g_PlayerHandler;
    XInventoryTable* table = player ? player->GetInventoryTable(id) : nullptr;
    return table ? table->GetCount(id) : 0;
}

int32_t MaxOf(HashCode id)
{
    XItemHandler_Player* player = g_PlayerHandler;
    XInventoryTable* table = player ? player->GetInventoryTable(id) : nullptr;
    return table ? table->GetMaxCount(id) : 0;
}

// Counts distinct parts, not quantities: three of one part still add 1. The result stays within 0
// to kWeaponParts, so equality with kWeaponParts means a complete set.
int32_t WeaponPartsHeld()
{
    int32_t n = 0;
    for (int i = 0; i < kWeaponParts; ++i) n += Held(HashCode(kFirstWeaponPart + uint32_t(i))) > 0 ? 1 : 0;
    return n;
}

// The player's waiting weapon, or its current weapon when none waits (-1 none).
int32_t ShownWeapon()
{
    const XItemHandler_Player* player = g_PlayerHandler;
    if (!player) return -1;
    return player->m_WaitingWeaponId != -1 ? player->m_WaitingWeaponId : player->m_CurrentWeaponId;
}

void ShowBinding(XHudBinding* b, bool shown)
{
    if (b) b->SetShown(shown);
}

}  // namespace

// Either pointer is cleared only if it still names this object, so a bar that has since taken the
// place is left registered. Both are tested because the second bar is destroyed through here too.
XHudHealthBar::~XHudHealthBar()
{
    if (g_Hud) {
        if (g_Hud->m_pHealthBar == this) g_Hud->m_pHealthBar = nullptr;
        if (g_Hud->m_pSecondHealthBar == this) g_Hud->m_pSecondHealthBar = nullptr;
    }
}

uint32_t XHudHealthBar::WatchedBit() const { return XHud::kHealthBar; }
uint32_t XHudSecondHealthBar::WatchedBit() const { return XHud::kSecondHealthBar; }

XHudScriptWnd* XHudHealthBar::Meter() { return FindChild(kMeter); }

// ----- Slots of the first bar -----

int32_t XHudHealthBar::GetSlotKind(int slot) { return slot == 0 ? 1 : slot == 1 ? 2 : 0; }

// The weapons accepted for slot 1 must match the cases in DrawSlot, which has no count or icon for
// others. A waiting weapon decides before the current one, so the slot follows a switch before it
// completes.
bool XHudHealthBar::IsSlotWanted(int slot)
{
    if (slot == 0) return true;
    if (slot != 1) return false;
    const int32_t weapon = ShownWeapon();
    return weapon == 0x48000006 || weapon == 0x48000009 || weapon == 0x4800001e;
}

// A null text changes the colour and leaves the characters as they are.
void XHudHealthBar::WriteCounter(const char* text, uint32_t colour)
{
    if (XHudTextChannel* t = FindText(kCounterText)) {
        t->m_Colour = colour;
        if (text) t->SetLiteralText(text);
    }
}

// Sets the slot's icon and applies its fade. With showModel false the binding's shown state stays
// as PopUpStep set it. The binding is looked up again after SetModelModel instead of keeping a
// pointer across that call.
void XHudHealthBar::FinishDraw(float alpha, int32_t model, bool showModel)
{
    if (FindModelBinding(kCounterModel)) {
        SetModelModel(kCounterModel, model, -1);
        if (XHudModelBinding* b = FindModelBinding(kCounterModel); b && showModel)
            b->flags |= XHudBinding::kShown | XHudBinding::kDirty;
    }
    FadeCounter(alpha);
}

// Icon and number take the same alpha so that they fade together; the icon's value is marked
// pending through its flags, the text's goes through SetAlpha.
void XHudHealthBar::FadeCounter(float alpha)
{
    if (XHudModelBinding* b = FindModelBinding(kCounterModel)) {
        b->alpha = alpha;
        b->flags |= XHudBinding::kAlphaPending;
    }
    if (XHudTextChannel* t = FindText(kCounterText)) t->SetAlpha(alpha);
}

// The slots share one text, so an unchanged count is no proof that the right number is on screen.
// refresh is set on a slot's first draw and forces the text to be written even then.
void XHudHealthBar::DrawSlot(int slot, float alpha, bool refresh)
{
    char buffer[32];
    if (slot == 0) {
        const int32_t count = Held(kScrap), maximum = MaxOf(kScrap);
        if (XHud* hud = g_Hud; hud && hud->m_ScrapCounterSymbol) {
            // The symbol in place of the number.
            if (XHudTextChannel* t = FindText(kCounterText)) {
                t->m_Colour = kPlainColour;
                const char16_t symbol[1] = {0x0001};
                t->SetLiteralText(KWWideString(symbol, 1));
            }
        } else if (count != m_ScrapShown || refresh) {
            std::snprintf(buffer, sizeof buffer, "%d", count);
            WriteCounter(buffer, count == maximum ? kFullColour : kPlainColour);
            m_ScrapShown = count;
        }
        FinishDraw(alpha, 0x20001aa, false);
    } else if (slot == 1) {
        const int32_t weapon = ShownWeapon();
        int32_t count = 0, maximum = 0, model = -1;
        switch (weapon) {
        case 0x48000006: count = Held(0x47000032), maximum = MaxOf(0x47000032), model = 0x200006c; break;
        case 0x48000009: count = WeaponPartsHeld(), maximum = kWeaponParts, model = 0x2000070; break;
        case 0x4800001e: count = Held(0x4700002d), maximum = MaxOf(0x4700002d), model = 0x200006f; break;
        default: break;
        }
        if (model != -1) {
            FormatHudCount(buffer, count, maximum);
            WriteCounter(buffer, count == maximum ? kFullColour : kPlainColour);
            m_WeaponCountShown = count;
            FinishDraw(alpha, model, false);
        } else {
            // Another weapon: the icon and count shown keep fading with the slot.
            FadeCounter(alpha);
        }
    }
}

// ----- Slots of the second bar -----

int32_t XHudSecondHealthBar::GetSlotKind(int slot) { return slot >= 0 && slot < kSlots ? 3 + slot : 0; }

// Mission slots fill in order: with one mission slot 1 is wanted, with two both are. Slot 3 is a
// one-time announcement that lasts until its flag is cleared in OnSlotFadeOut.
bool XHudSecondHealthBar::IsSlotWanted(int slot)
{
    switch (slot) {
    case 0: return Held(kCountedItem) > 0;
    case 1: return m_MissionCount >= 1;
    case 2: return m_MissionCount >= 2;
    case 3: return g_Hud && g_Hud->m_UpgradePartsFlag;
    default: return false;
    }
}

void XHudSecondHealthBar::DrawSlot(int slot, float alpha, bool refresh)
{
    char buffer[32];
    if (slot == 0) {
        const int32_t count = Held(kCountedItem);
        if (count != m_ItemCountShown || refresh) {
            std::snprintf(buffer, sizeof buffer, "%d", count);
            WriteCounter(buffer, kPlainColour);
            m_ItemCountShown = count;
        }
        FinishDraw(alpha, 0x20001a9, true);
    } else if (slot == 1 || slot == 2) {
        // Slot 1 shows m_Missions[0] and slot 2 m_Missions[1].
        const int32_t mission = m_Missions[slot - 1];
        XItemHandler_Player* player = g_PlayerHandler;
        int32_t current = 0, target = 0, icon = -1;
        // GetProgress must come first in the condition, because the comparisons after it read the
        // current and target it fills in. Both mission slots share the two remembered values, so a
        // change of slot relies on refresh.
        if (player && player->m_Missions.GetProgress(HashCode(mission), current, target) &&
            (current != m_ProgressShown || target != m_ProgressTargetShown || refresh)) {
            FormatHudCount(buffer, current, target);
            WriteCounter(buffer, current == target ? kMissionDoneColour : kPlainColour);
            m_ProgressShown = current;
            m_ProgressTargetShown = target;
        }
        if (const XMissionDefinition* d = player ? player->m_Missions.FindDefinition(HashCode(mission)) : nullptr)
            icon = d->m_Icon;
        FinishDraw(alpha, icon, false);
    } else if (slot == 3) {
        const int32_t parts = WeaponPartsHeld();
        std::snprintf(buffer, sizeof buffer, "%d/%d", parts, kWeaponParts);
        WriteCounter(buffer, parts == kWeaponParts ? kFullColour : kPlainColour);
        FinishDraw(alpha, 0x2000070, false);
    }
}

// Clearing the flag here makes slot 3 unwanted before SlotStep tests whether to extend the hold,
// so the parts count fades out even when no other slot is waiting.
void XHudSecondHealthBar::OnSlotFadeOut(int slot)
{
    if (slot == 3 && g_Hud) g_Hud->m_UpgradePartsFlag = 0;
}

// ----- Pop-ups -----

bool XHudHealthBar::PopUpSlotOfKind(int32_t kind)
{
    // The first bar uses kinds 1 and 2, the second 3 to 6, so a kind belonging to the other bar
    // finds no slot here. A failed search leaves any earlier request in m_PendingSlot standing.
    for (int slot = 0; slot < kSlots; ++slot)
        if (GetSlotKind(slot) == kind && IsSlotWanted(slot)) {
            m_PendingSlot = slot;
            return true;
        }
    return false;
}

// Kinds 4 and 5 are the mission slots, and kind - 4 is the index into m_Missions. The id may be
// the mission itself or the item it counts; if both slots match, the later one is requested.
void XHudHealthBar::PopUpSlotForItem(uint32_t itemId)
{
    XItemHandler_Player* player = g_PlayerHandler;
    for (int slot = 0; slot < kSlots; ++slot) {
        const int32_t kind = GetSlotKind(slot);
        if ((kind != 4 && kind != 5) || !IsSlotWanted(slot)) continue;
        const int32_t mission = m_Missions[kind - 4];
        if (uint32_t(mission) == itemId ||
            (player && player->m_Missions.GetCounterItem(HashCode(mission)) == HashCode(itemId)))
            m_PendingSlot = slot;
    }
}

// Keeps the first two active missions that have both a definition and progress, then requests a
// pop-up for the first one not listed before. With A known and A, B now active, i = 1 is new and
// kind 5 is asked for, which is slot 2 of the second bar. The first bar has no such kind, so the
// request does nothing there.
bool XHudHealthBar::RebuildMissionSlots()
{
    const int32_t old[2] = {m_Missions[0], m_Missions[1]};
    const int32_t oldCount = m_MissionCount;
    m_MissionCount = 0;
    if (XItemHandler_Player* player = g_PlayerHandler) {
        GrowableArray<HashCode> active{0, 4};
        player->m_Missions.ListActiveMissions(active);
        for (HashCode id : active) {
            int32_t current = 0, target = 0;
            if (!player->m_Missions.FindDefinition(id) || !player->m_Missions.GetProgress(id, current, target))
                continue;
            m_Missions[m_MissionCount++] = int32_t(id);
            if (m_MissionCount == 2) break;
        }
    }
    // m_MissionCount has to be final by now, since PopUpSlotOfKind asks IsSlotWanted, which reads
    // it. One request is enough because m_PendingSlot holds a single slot.
    for (int i = 0; i < m_MissionCount; ++i) {
        const bool known = (oldCount > 0 && old[0] == m_Missions[i]) || (oldCount > 1 && old[1] == m_Missions[i]);
        if (known) continue;
        PopUpSlotOfKind(4 + i);
        break;
    }
    return m_MissionCount > 0;
}

// Ramps up from start to full, stays at 1, then ramps down from fadeOut to end. For slot 1, t =
// 327 gives 5/10 = 0.5 and t = 637 gives 1 - 5/10 = 0.5.
float XHudHealthBar::SlotAlpha(const XHudSlotTiming& row, int32_t t)
{
    if (t < row.full) return float(t - row.start) / float(row.full - row.start);
    if (t <= row.fadeOut) return 1.0f;
    return 1.0f - float(t - row.fadeOut) / float(row.end - row.fadeOut);
}

// m_SlotStarting outlives this call, so a slot started at the end of SlotStep still gets its
// forced refresh on the next PopUpStep.
void XHudHealthBar::StartSlot(int slot)
{
    m_SlotTime = s_Timing[slot].start;
    m_SlotStarting = 1;
}

// m_SlotTime is -1 when idle, 0 when a slot is to be chosen, and otherwise a position in s_Timing.
// Idle turns into 0 on each call, so a slot that becomes wanted is noticed on the next step.
void XHudHealthBar::PopUpStep()
{
    bool started = false;
    if (m_SlotTime == -1) m_SlotTime = 0;
    if (m_SlotTime == 0) {
        // A request goes ahead of the slot order. If its slot is no longer wanted it is dropped
        // and this step stays idle; the ordinary scan runs on the next one.
        if (m_PendingSlot != -1) {
            if (IsSlotWanted(m_PendingSlot)) {
                StartSlot(m_PendingSlot);
                started = true;
            }
            m_PendingSlot = -1;
        } else {
            for (int slot = 0; slot < kSlots && !started; ++slot)
                if (IsSlotWanted(slot)) {
                    StartSlot(slot);
                    started = true;
                }
        }
        if (!started) m_SlotTime = -1;
    }
    const bool visible = m_SlotTime != -1;
    if (XHudTextChannel* t = FindText(kCounterText))
        t->m_Flags = visible ? t->m_Flags | XHudTextChannel::kShown : t->m_Flags & ~XHudTextChannel::kShown;
    ShowBinding(FindModelBinding(kPopUpVisibility), visible);
    ShowBinding(FindModelBinding(kCounterModel), visible);
    // Read before the flag is cleared, so that exactly one draw per start is forced.
    const bool refresh = m_SlotStarting || started;
    m_SlotStarting = 0;
    if (!visible) return;
    // Both ends of a row are included, and the return keeps SlotStep to one slot per call even
    // though it may move m_SlotTime into another row.
    for (int slot = 0; slot < kSlots; ++slot)
        if (m_SlotTime >= s_Timing[slot].start && m_SlotTime <= s_Timing[slot].end) {
            SlotStep(slot, refresh);
            return;
        }
}

// Draws the slot at its current time, advances, then decides whether to hold, fade or hand over.
// The draw comes first so that a new slot begins at its start row with alpha 0.
void XHudHealthBar::SlotStep(int i, bool refresh)
{
    const XHudSlotTiming& r = s_Timing[i];
    if (m_PendingSlot == i) {
        // Asked again while playing: the hold starts over.
        if (m_SlotTime > r.full) m_SlotTime = r.full;
        m_PendingSlot = -1;
    }
    DrawSlot(i, SlotAlpha(r, m_SlotTime), refresh);
    ++m_SlotTime;
    const bool other = m_PendingSlot != -1 && m_PendingSlot != i;
    // A slot that lost its reason, or has another one waiting, skips the rest of its hold. Slot 0
    // at 50 goes straight to 311 and is gone ten steps later.
    if ((!IsSlotWanted(i) || other) && m_SlotTime < r.fadeOut) m_SlotTime = r.fadeOut;
    const int next[3] = {(i + 1) % kSlots, (i + 2) % kSlots, (i + 3) % kSlots};
    // Equality is enough, as time reaches fadeOut either by single steps or by the jump above. If
    // this slot is the sole one wanted, it returns to full, for slot 0 from 311 to 11, and so
    // stays visible without fading.
    if (m_SlotTime == r.fadeOut) {
        OnSlotFadeOut(i);
        if (!other && !IsSlotWanted(next[0]) && !IsSlotWanted(next[1]) && !IsSlotWanted(next[2]) && IsSlotWanted(i))
            m_SlotTime = r.full;
    }
    if (m_SlotTime == r.end) {
        if (other) {
            StartSlot(m_PendingSlot);
            m_PendingSlot = -1;
            return;
        }
        // Looks at the following slots in ring order, so slot 3 passes to 0 and each wanted slot
        // gets its turn. This slot is not in the list; if it is wanted again, the next PopUpStep
        // finds it from idle.
        for (int j : next)
            if (IsSlotWanted(j)) {
                StartSlot(j);
                return;
            }
        m_SlotTime = -1;
    }
}

// ----- Steps -----

void XHudHealthBar::HitPointsStep()
{
    const XItemHandler_Player* player = g_PlayerHandler;
    if (!player) return;
    const float maximum = player->m_MaxHealth;
    // No maximum (0 or less, or not a number) reads as key 0.
    float key = maximum > 0 ? player->m_Health / maximum * 5.0f : 0.0f;
    // Written as a negated comparison so that a key that is not a number also becomes 0. Health 30
    // of 100 gives 0.3 * 5 = key 1.5.
    if (!(key > 0)) key = 0;
    if (key > 5) key = 5;
    GoToKey(key, false);
}

void XHudHealthBar::HealthMeterStep()
{
    XItemHandler_Player* player = g_PlayerHandler;
    XHudScriptWnd* meter = Meter();
    if (!player || !meter) return;
    const XHud* hud = g_Hud;
    // Key 0 is the meter without its weapon, keys 1.0 to 1.9 its filling. Energy 150 gives 1.9 on
    // the scale of 100, where the fraction is capped, and 1.75 on the scale of 200.
    if (Held(kMeterWeapon) > 0 || (hud && hud->m_HealthMeterForced)) {
        const float scale = Held(kDoubleMeterItem) > 0 ? 200.0f : 100.0f;
        const float fraction = std::clamp(player->m_Energy / scale, 0.0f, 0.9f);
        meter->m_Timeline.m_Rate = 2.0f;
        meter->GoToKey(1.0f + fraction, false);
    } else {
        meter->m_Timeline.m_Rate = 4.0f;
        meter->GoToKey(0, false);
    }
}

void XHudHealthBar::BoostMeterStep()
{
    const XItemHandler_Player* player = g_PlayerHandler;
    XHudScriptWnd* meter = Meter();
    if (!player || !meter) return;
    const float energy = player->m_BoostEnergy;
    // The boost energy is used directly as the fraction, with no scale: 0.5 gives key 1.5,
    // negative values give 1.0 and anything above 0.9 stays at 1.9.
    meter->GoToKey(energy < 0 ? 1.0f : 1.0f + std::min(energy, 0.9f), false);
}

void XHudHealthBar::WatchBotMeterStep()
{
    const XItemHandler_Player* player = g_PlayerHandler;
    XHudScriptWnd* meter = Meter();
    KWItemHandler* handler = player && player->m_pWatchBotItem ? player->m_pWatchBotItem->m_pHandler : nullptr;
    // The handler may be null or of another class, so the cast depends on the IsKindOf test before
    // it.
    if (meter && IsKindOf(handler, &XItemHandler_WatchBot::s_Class))
        static_cast<XItemHandler_WatchBot*>(handler)->ShowBoostCharge(meter);
}

void XHudHealthBar::WeaponIconStep()
{
    XHudModelBinding* icon = FindModelBinding(kWeaponIcon);
    const uint8_t style = Style();
    if (style == 3) {
        ShowBinding(icon, false);
        return;
    }
    const XItemHandler_Player* player = g_PlayerHandler;
    if (!player) return;
    const int32_t weapon = ShownWeapon();
    // kPageItems and kWeaponIcons are matched by position and must keep the same order. A weapon
    // not in the list, including -1 for none, leaves index at 0 and shows the first icon.
    int index = 0;
    for (int i = 0; i < 8; ++i)
        if (int32_t(XHudInventory::kPageItems[i]) == weapon) {
            index = i;
            break;
        }
    int32_t model = style == 2 ? -1 : kWeaponIcons[index];
    // This is the icon at index 1, the one weapon whose picture changes with an exclusive upgrade.
    // Style 2 has already set the model to -1, so it never gets here with a match.
    if (model == 0x200006d)
        for (int i = 0; i < 4; ++i)
            if (Held(kExclusiveUpgrades[i]) > 0) {
                model = kExclusiveIcons[i];
                break;
            }
    if (model == -1) {
        ShowBinding(icon, false);
    } else if (icon) {
        ShowBinding(icon, true);
        SetModelModel(kWeaponIcon, model, -1);
        if ((icon = FindModelBinding(kWeaponIcon)) != nullptr) {
            // A weapon still waiting is drawn dimmed at 0.4 and returns to full once it is the
            // current one.
            icon->alpha = player->m_WaitingWeaponId != -1 ? 0.4f : 1.0f;
            icon->flags |= XHudBinding::kAlphaPending;
        }
    }
    m_WeaponShown = weapon;
}

// ----- Element hooks -----

void XHudHealthBar::Update()
{
    XHud::FadeElement(*this, WatchedBit());
    // An invisible or closing bar stops completely: the meters keep their keys and the pop-up time
    // does not advance.
    if (m_Alpha < 0.001f || IsClosing()) return;
    ++m_FrameCount;
    const uint8_t style = Style();
    // Styles 2 to 4 move the meter by the ball's boost, style 1 by the watch-bot's charge.
    if (style == 0 || style == 5 || style == 6) {
        HitPointsStep();
        HealthMeterStep();
    } else if (style == 2 || style == 3 || style == 4) {
        HitPointsStep();
        BoostMeterStep();
    } else if (style == 1) {
        WatchBotMeterStep();
    }
    if (PopUpModeAllowed()) PopUpStep();
    WeaponIconStep();
}

// This bar has no hit-point or weapon-icon step. Styles other than 0, 2, 3 and 5 leave its meter
// where it is, while the pop-ups run in any style.
void XHudSecondHealthBar::Update()
{
    XHud::FadeElement(*this, WatchedBit());
    if (m_Alpha < 0.001f || IsClosing()) return;
    ++m_FrameCount;
    const uint8_t style = Style();
    if (style == 0 || style == 2 || style == 5) HealthMeterStep();
    if (style == 3) BoostMeterStep();
    if (PopUpModeAllowed()) PopUpStep();
}

// Each call lowers the alpha, so it has to be called repeatedly until it returns true: about ten
// times from full alpha at a frame factor of 1.
bool XHudHealthBar::CanClose()
{
    m_Alpha -= 0.1f * g_FrameRate.frameFactor;
    if (m_Alpha < 0.001f) {
        m_Alpha = 0;
        return true;
    }
    return false;
}

void XHudHealthBar::OnScriptLoaded()
{
    // The meter is positioned at once when the child attaches, instead of waiting for the first
    // visible Update.
    if (AttachChild(kMeter)) HealthMeterStep();
    RebuildMissionSlots();
}

void XHudSecondHealthBar::OnScriptLoaded()
{
    m_Timeline.m_Rate = 2.0f;
    XHudHealthBar::OnScriptLoaded();
}

// Keeps the pop-up's models and text from entering while there is nothing to count. IsSlotWanted
// is answered by the bar's own class, so the same test serves both bars.
bool XHudHealthBar::OnModelEnter(XHudModelBinding& binding)
{
    if (binding.id == kPopUpModels[0] || binding.id == kPopUpModels[1] || binding.id == kPopUpModels[2] ||
        binding.id == kCounterText)
        return IsSlotWanted(0) || IsSlotWanted(1) || IsSlotWanted(2);
    return true;
}

// -1 differs from any count of 0 or more, so the next draw of the slot writes its text again.
void XHudHealthBar::ResetShownValues()
{
    m_ItemCountShown = m_ScrapShown = m_WeaponCountShown = -1;
}

void XHudSecondHealthBar::ResetShownValues()
{
    XHudHealthBar::ResetShownValues();
    m_ProgressShown = m_ProgressTargetShown = -1;
}

// Emptying the text makes the remembered counts untrue. Without the reset an unchanged count would
// be taken as already displayed and the text would stay blank.
bool XHudHealthBar::OnTextEnter(XHudTextChannel& text)
{
    if (text.m_Id == kCounterText) {
        text.SetLiteralText("");
        ResetShownValues();
    }
    return true;
}

// The counter starts transparent and gets its real alpha from FadeCounter, so it does not appear
// at full strength before its slot's fade-in.
bool XHudHealthBar::FilterTextId(XHudTextChannel& text, int32_t& textId)
{
    if (text.m_Id == kCounterText) text.SetAlpha(0);
    (void)textId;
    return true;
}

void XHudHealthBar::GetScreenRect(int32_t rect[4])
{
    int32_t s[4];
    XHud::GetSafeRect(s);
    XHud::ElementRect(rect, s[0] - 8, s[1] - 10, 200);
}

// Mirrors the first bar on the right: the 200 subtracted equals the size passed to ElementRect, so
// the two numbers have to change together.
void XHudSecondHealthBar::GetScreenRect(int32_t rect[4])
{
    int32_t s[4];
    XHud::GetSafeRect(s);
    XHud::ElementRect(rect, s[0] + s[2] - 200, s[1] - 10, 200);
}
