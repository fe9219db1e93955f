/*
 * Fills two script rows with mission icons and progress text taken from the player's active
 * missions. Missions are read in RebuildList alone, so the rows keep their contents until it is
 * called again. Opening and closing are timeline moves: a loaded script plays to key 1, and
 * CanClose plays back to the start.
 */
#include "Code/Game/hud/XHudMissionDisplay.h"

#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/player/XItemHandler_Player.h"

#include <cstdio>

XHudMissionDisplay::~XHudMissionDisplay()
{
    m_MissionIds.ClearGrowableArray(true);
    // The slot is cleared only while it still points here, so a display that has taken this one's
    // place keeps its registration.
    if (g_Hud && g_Hud->m_pMissionDisplay == this) g_Hud->m_pMissionDisplay = nullptr;
}

void XHudMissionDisplay::RebuildList()
{
    XItemHandler_Player* player = g_PlayerHandler;
    GrowableArray<HashCode> active{0, 4};
    // Without a player the list stays empty, so neither loop below reaches the null pointer.
    if (player) player->m_Missions.ListActiveMissions(active);
    if (active.GetCount() > 10) active.SetCount(10);
    m_MissionIds.SetCount(0);
    const XMissionDefinition* shown[2] = {};
    int shownCount = 0;
    for (HashCode id : active) {
        const XMissionDefinition* d = player->m_Missions.FindDefinition(id);
        if (!d || d->m_Icon == -1) continue;
        if (shownCount < 2) shown[shownCount++] = d;
        m_MissionIds.Add(int32_t(id));
    }
    for (int r = 0; r < 2; ++r) {
        SetModelModel(kRows[r].model, r < shownCount ? shown[r]->m_Icon : kNoMissionIcon, -1);
        XHudTextChannel* text = FindText(kRows[r].text);
        if (!text) continue;
        text->SetPositionAnchor(kRows[r].anchor, 0);
        text->m_Flags |= 0x1000 | 0x400 | XHudTextChannel::kLayoutNeeded;
        int32_t current = 0, target = 0;
        char buffer[32] = "";
        if (r < active.GetCount() && player->m_Missions.GetProgress(active[r], current, target))
            FormatHudCount(buffer, current, target);
        // A row without progress gets the empty buffer, which wipes what an earlier rebuild left
        // there.
        text->SetLiteralText(buffer);
    }
}

void XHudMissionDisplay::Update() { XHud::FadeElement(*this, XHud::kMissionDisplay); }

// The first call normally only starts the rewind and answers false; the answer becomes true once
// the timeline rests at its start, so the caller has to ask again.
bool XHudMissionDisplay::CanClose()
{
    m_Timeline.m_Rate = 3.0f;
    if (GetCurrentKey() == kBeforeFirst) return true;
    GoToKey(float(kBeforeFirst), false);
    return false;
}

void XHudMissionDisplay::OnScriptLoaded() { GoToKey(1, false); }

void XHudMissionDisplay::GetScreenRect(int32_t rect[4])
{
    int32_t s[4];
    XHud::GetSafeRect(s);
    // Right-aligned in the safe area: with a left edge of 32 and a width of 576, x is 32 + 576 -
    // 150 = 458.
    XHud::ElementRect(rect, s[0] + s[2] - 150, s[1], 150);
}
