/*
 * Runs a mission from its start message to its end. Message 0x100 starts or counts it, and
 * UpdateRange then shows a waiting briefing, takes off time and looks for the ending. Each ending
 * found by a message or an update calls End, which clears the running state, and then Finish,
 * which updates the mission table and messages a link. The application's m_pMissionTrigger is
 * shared by all missions and decides which one a message may count for.
 */
#include "Code/Game/items/XTrigger_Mission.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudCountdown.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Clock.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTriggerStateBlock.h"
#include "Code/Game/items/XTrigger_Clock.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/sound/KWSoundClient.h"

#include <cmath>

const KWClassRecord XTrigger_Mission::s_Class = {&XTrigger::s_Class, "XTrigger_Mission",
                                                 int32_t(sizeof(XTrigger_Mission)), &XTrigger_Mission::Create, nullptr};

namespace {

constexpr float kMaxRemaining = 3.4028235e38f;
constexpr int32_t kMusicFade = 10;

// The menu modes (1, 2, 3) of the game-mode stack.
bool IsMenuMode(int32_t mode) { return mode >= 1 && mode <= 3; }

int32_t TopMode()
{
    const XGameApp* app = XGameApp::Get();
    return app ? app->GetTopMode() : 0;
}

XHud* Hud()
{
    XGameApp* app = XGameApp::Get();
    return app ? app->GetHud() : nullptr;
}

}  // namespace

void* XTrigger_Mission::Create() { return CreateOf<XTrigger_Mission>(); }

XTrigger_Mission::~XTrigger_Mission()
{
    // The application's reference outlives the mission otherwise (an ending with flag
    // 0x2000 leaves it), and the level's free would complete a deleted mission.
    if (XGameApp* app = XGameApp::Get(); app && app->m_pMissionTrigger == this) app->m_pMissionTrigger = nullptr;
}

// Start and End both ask this, so the music lock that Start sets is cleared again by End.
bool XTrigger_Mission::HasMusic() const
{
    const HashCode music = m_Parameters[5];
    return music != 0 && music != 0xFFFFFFFFu && music != 0x1AF00001;
}

void XTrigger_Mission::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    m_State |= STATE_LATCHED;
}

void XTrigger_Mission::Start()
{
    m_Started = 1;
    XGameApp* app = XGameApp::Get();
    XHud* hud = Hud();
    if (hud && (GetFlags() & FLAG_SHOW_400)) hud->Show(0x400);
    if (hud && (GetFlags() & FLAG_SHOW_800)) hud->Show(0x800);
    if (HasMusic()) {
        g_GameItemEnv.m_MusicLock = 1;
        if (g_SoundClient) g_SoundClient->PlayMusic(m_Parameters[5], kMusicFade, 0, 1, 1);
    }
    if (IsTimed()) m_Remaining = GetTimeLimit();
    const auto word3 = int32_t(m_Parameters[3]);
    // The mission ends when the count falls below 0. With word 3 at 3 it starts at 2, and three
    // counted messages take it to 1, 0 and -1.
    m_Count = word3 > 0 ? word3 - 1 : 0;
    if (GetFlags() & FLAG_BRIEFING) {
        if (app) {
            const int32_t top = app->GetTopMode();
            // The menu is lifted off, the mission mode slid in and the menu put back; UpdateRange
            // shows the briefing once the mission mode is on top.
            if (IsMenuMode(top)) {
                // The briefing waits under the menu.
                app->PopMode(top, false);
                app->PushMode(XGameApp::kModeMission);
                app->PushMode(top);
            } else {
                // Mode 15 goes on first, so that a mission screen that cannot be made
                // takes it off again rather than leaving it on the stack for good.
                app->PushMode(XGameApp::kModeMission);
                ShowMissionScreen();
            }
            app->m_pMissionTrigger = this;
        }
    } else {
        // With no briefing to wait for, both bytes are set at once, or IsMissionRunning would hold
        // the mission back. Only a timed mission becomes the application's current one here.
        m_BriefingShown = m_BriefingDone = 1;
        if (app) {
            app->PopMode(XGameApp::kModeMission, true);
            if (IsTimed()) app->m_pMissionTrigger = this;
        }
    }
    if (hud) hud->RefreshInventoryViews();
}

void XTrigger_Mission::ShowMissionScreen()
{
    XHud* hud = Hud();
    if (hud) hud->Show(kBriefingElement);
    m_BriefingShown = 1;
    // The countdown takes over the mission while the briefing is up. Without one the briefing is
    // marked done at once, so that the mission is not left waiting.
    if (XHudCountdown* countdown = hud ? hud->GetCountdown() : nullptr) {
        countdown->m_pMissionTrigger = this;
        return;
    }
    m_BriefingDone = 1;
    if (XGameApp* app = XGameApp::Get()) app->PopMode(XGameApp::kModeMission, true);
}

void XTrigger_Mission::MarkShownAndPopMode()
{
    m_BriefingShown = m_BriefingDone = 1;
    if (XGameApp* app = XGameApp::Get()) app->PopMode(XGameApp::kModeMission, true);
}

// Time and endings wait for the briefing to be done. Under a menu only a timed mission with the
// right flag goes on, and otherwise a dying player holds it up.
bool XTrigger_Mission::IsMissionRunning() const
{
    if (!m_BriefingDone) return false;
    if (IsMenuMode(TopMode())) return IsTimed() && (GetFlags() & FLAG_RUNS_UNDER_MENU);
    return !(g_PlayerHandler && g_PlayerHandler->m_MoveState == kDyingMoveState);
}

bool XTrigger_Mission::IsMissionComplete() const
{
    if (!HasMissionId() || !g_PlayerItem || !g_PlayerHandler) return false;
    const HashCode counter = g_PlayerHandler->m_Missions.GetCounterItem(GetMissionId());
    if (counter == 0xFFFFFFFFu) return false;
    // The mission is complete when the player holds the counter item's maximum: 9 of 10 is not
    // enough.
    return g_PlayerHandler->m_Pickups.GetCount(counter) == g_PlayerHandler->m_Pickups.GetMaxCount(counter);
}

uint32_t XTrigger_Mission::UpdateRange(int32_t band, float distanceSq)
{
    (void)band, (void)distanceSq;
    if (!m_Started) return kNothing;
    const int32_t top = TopMode();
    if ((GetFlags() & FLAG_BRIEFING) && top == XGameApp::kModeMission && !m_BriefingShown) ShowMissionScreen();
    if (!IsMissionRunning()) return kNothing;
    if (IsTimed()) {
        // This must be read before time is taken off: a full limit marks the first timed frame,
        // when the linked clock is switched on.
        const bool first = m_Remaining == GetTimeLimit();
        // A frame factor of 1 takes off 1/60 second, a factor of 2 takes off 1/30.
        m_Remaining -= g_FrameRate.frameFactor * (1.0f / 60.0f);
        m_Remaining = m_Remaining < 0.0f ? 0.0f : m_Remaining > kMaxRemaining ? kMaxRemaining : m_Remaining;
        if (!IsMenuMode(top))
            if (XHud* hud = Hud()) hud->ShowTimer(m_Remaining);
        if (KWTrigger* clock = FindLinkOfClass(&XTrigger_Clock::s_Class, nullptr)) {
            if (first && m_pManager) m_pManager->SendMessage(clock, MSG_ON, this);
            XItem* item = clock->GetItem();
            if (item && IsKindOf(item->m_pHandler, &XItemHandler_Clock::s_Class)) {
                // 75.5 seconds is shown as 1 minute, 15 seconds and 50 hundredths; the minutes
                // wrap at 60.
                const auto seconds = int32_t(m_Remaining);
                const int32_t hundredths = int32_t(m_Remaining * 100.0f) % 100;
                static_cast<XItemHandler_Clock*>(item->m_pHandler)
                    ->SetTime((seconds / 60) % 60, seconds % 60, hundredths, 3);
            }
        }
    }
    // A full counter item uses the same ending as a used-up count.
    if ((GetFlags() & FLAG_END_AT_MAXIMUM) && IsMissionComplete()) m_Count = -1;
    if (m_Remaining <= 0.0f || m_Count < 0) {
        End();
        Finish();
    }
    return kNothing;
}

void XTrigger_Mission::End()
{
    XGameApp* app = XGameApp::Get();
    if (app && !(GetFlags() & FLAG_KEEPS_CURRENT)) app->m_pMissionTrigger = nullptr;
    // m_Remaining and m_Count are left alone, because Finish still reads the time to choose its
    // link.
    m_Started = m_BriefingShown = m_BriefingDone = 0;
    if (HasMusic()) g_GameItemEnv.m_MusicLock = 0;
    if (!IsTimed()) return;
    if (XHud* hud = Hud()) hud->Hide(kTimerElement);
    if (KWTrigger* clock = FindLinkOfClass(&XTrigger_Clock::s_Class, nullptr); clock && m_pManager)
        m_pManager->SendMessage(clock, MSG_OFF, this);
}

void XTrigger_Mission::Finish()
{
    XMissionTable* table = HasMissionId() && g_PlayerItem && g_PlayerHandler ? &g_PlayerHandler->m_Missions : nullptr;
    int32_t link = kCountLink;
    // Zero or negative time takes the time-out link, even if the count ran out in the same frame.
    if (m_Remaining <= 0.0f) {
        if (table && !(GetFlags() & FLAG_TIMEOUT_KEEPS_STATE)) table->CompleteMission(GetMissionId());
        link = kTimeOutLink;
    } else if (table && !(GetFlags() & FLAG_COUNT_KEEPS_STATE)) {
        table->CloseMission(GetMissionId());
    }
    // This undoes the sign change made by message 0x200: 42.5 became -42.5 to choose the time-out
    // link and is 42.5 again here.
    m_Remaining = std::fabs(m_Remaining);
    SendMessageToLink(link, XTriggerManager::kLinkDefaultMessage);
}

void XTrigger_Mission::Count()
{
    --m_Count;
    // Each count can add time: word 2 is read as a float, and only a value above 0 is added.
    const float bonus = GetParameter(2);
    if (bonus > 0.0f) m_Remaining += bonus;
}

uint32_t XTrigger_Mission::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    if (message & MSG_ON) {
        XGameApp* app = XGameApp::Get();
        // While a mission is current, messages to other missions are dropped and those to itself
        // only count.
        if (XTrigger_Mission* current = app ? app->m_pMissionTrigger : nullptr) {
            // The next frame's update finds the ending.
            if (current == this) Count();
            return kNothing;
        }
        if (HasMissionId() && g_PlayerHandler) {
            XMissionTable& table = g_PlayerHandler->m_Missions;
            const int32_t state = table.GetCount(GetMissionId());
            // A closed mission ignores the message, so it cannot be started again this way.
            if (state == XMissionTable::kClosed) return kNothing;
            if (state == XMissionTable::kActive) {
                if (!m_Started) {
                    Start();
                    // With word 3 non-zero the starting message is not counted. With 0 it is: the
                    // count goes from 0 to -1 and the mission ends at once.
                    if (m_Parameters[3] != 0) return kNothing;
                }
                Count();
                if (m_Count < 0) {
                    End();
                    Finish();
                }
                return kNothing;
            }
            table.ActivateMission(GetMissionId());
        }
        // A mission without an id skips the table and comes straight here, so a second message
        // that reaches this point ends it.
        if (m_Started) {
            End();
            Finish();
        } else {
            Start();
        }
        return kNothing;
    }
    if (message & MSG_OFF) {
        m_Remaining = -m_Remaining;
        End();
        Finish();
    }
    return kNothing;
}

// This path leaves out Finish, so no link is messaged and the flag that keeps the table's state is
// not asked.
void XTrigger_Mission::CompleteMission()
{
    End();
    if (HasMissionId() && g_PlayerHandler) g_PlayerHandler->m_Missions.CompleteMission(GetMissionId());
}

int32_t XTrigger_Mission::SaveState(XBinaryBuffer& buffer)
{
    XTriggerStateBlock block(kStateRecordSize);
    PutStateBlock(block);
    // The offsets must match those in LoadState. The count goes out as an unsigned word and is
    // cast back there, so -1 survives.
    block.PutByte(24, m_Started);
    block.PutFloat(28, m_Remaining);
    block.PutWord(32, uint32_t(m_Count));
    block.PutByte(36, m_BriefingShown);
    block.PutByte(37, m_BriefingDone);
    return block.Append(buffer);
}

bool XTrigger_Mission::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    XTriggerStateBlock block(kStateRecordSize);
    // A failed read returns before any field is changed.
    if (!block.Read(buffer, size, "XTrigger_Mission")) return false;
    TakeStateBlock(block);
    m_Started = block.Byte(24);
    m_Remaining = block.Float(28);
    m_Count = int32_t(block.Word(32));
    m_BriefingShown = block.Byte(36);
    m_BriefingDone = block.Byte(37);
    return true;
}
