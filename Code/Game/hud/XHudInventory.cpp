#include "Code/Game/hud/XHudInventory.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"

#include <algorithm>

namespace {

bool Holds(XItemHandler_Player* player, HashCode id)
{
    XInventoryTable* table = player ? player->GetInventoryTable(id) : nullptr;
    return table && table->GetCount(id) > 0;
}

}  // namespace

XHudInventory::XHudInventory(XHudScriptWnd** owner) : XHudScriptWnd(owner) { m_Timeline.m_Rate = 6.0f; }

XHudInventory::~XHudInventory()
{
    if (XGameApp* app = XGameApp::Get()) app->m_Options.SetMusicVolumePercent(100);
    if (g_Hud && g_Hud->m_pInventory == this) g_Hud->m_pInventory = nullptr;
}

int32_t XHudInventory::ShownEntry() const
{
    const int32_t page = PageOf(m_Page);
    return (m_OwnedMask & (1u << page)) ? page : kEmptyPage;
}

float XHudInventory::GetDefaultStartKey()
{
    const XItemHandler_Player* player = g_PlayerHandler;
    int32_t weapon = player ? player->m_WaitingWeaponId : -1;
    if (weapon == -1 && player) weapon = player->m_CurrentWeaponId;
    int32_t index = 0;
    for (int32_t i = 0; i < 8; ++i)
        if (int32_t(kPageItems[i]) == weapon) {
            index = i;
            break;
        }
    m_Page = index;
    return float(PageOf(m_Page));
}

void XHudInventory::RefreshOwnedMask()
{
    XItemHandler_Player* player = g_PlayerHandler;
    m_OwnedMask = 0;
    for (int32_t i = 0; i < 8; ++i)
        if (Holds(player, kPageItems[i])) m_OwnedMask |= 1u << i;
    m_OwnedMask |= 1u;
    m_ExclusiveUpgrade = -1;
    for (int32_t i = 0; i < 4 && m_ExclusiveUpgrade < 0; ++i)
        if (Holds(player, kFirstExclusiveUpgrade + HashCode(i))) m_ExclusiveUpgrade = i;
}

void XHudInventory::OnScriptLoaded() { RefreshOwnedMask(); }

bool XHudInventory::CanClose()
{
    m_Alpha -= 0.1f * g_FrameRate.frameFactor;
    return m_Alpha < 0.001f;
}

void XHudInventory::Update()
{
    const float step = 0.1f * g_FrameRate.frameFactor;
    if (XHud::IsSuspended(XHud::kInventory)) {
        m_Alpha -= step;
    } else if (!IsClosing()) {
        m_Alpha += step;
        if (g_Hud) m_SuspendedByInventory |= g_Hud->SuspendElements(XHud::kAllElements & ~kKeptBits);
    }
    m_Alpha = std::clamp(m_Alpha, 0.0f, 1.0f);
    if (IsClosing() || XHud::IsSuspended(XHud::kInventory)) return;
    HandlePageInput();
    const int32_t index = ShownEntry();
    if (index == m_PageNameShown && m_PageNameAlpha == 1.0f) return;
    bool swap = false;
    if (index == m_PageNameShown) {
        m_PageNameAlpha = std::min(m_PageNameAlpha + 0.2f * g_FrameRate.frameFactor, 1.0f);
    } else {
        m_PageNameAlpha -= 0.3f * g_FrameRate.frameFactor;
        if (m_PageNameAlpha < 0.0f) {
            m_PageNameAlpha = 0.0f;
            swap = true;
        }
    }
    if (XHudTextChannel* text = FindText(kNameText)) text->SetAlpha(m_PageNameAlpha);
    if (swap) {
        SetText(kNameText, kPageNames[index]);
        m_PageNameShown = index;
    }
}

bool XHudInventory::HandlePageInput()
{
    XGameApp* app = XGameApp::Get();
    XGameControls* input = app ? app->GetInputDevice() : nullptr;
    if (uint32_t(m_EntityId) == kBallScript || !input) return false;
    int32_t target;
    if (input->JustPressed(kFirstPageAction) && m_Page != 0) {
        m_Page = 0;
        m_PageChanged = 1;
        target = 0;
    } else {
        const bool left = input->JustPressed(kPageLeftAction), right = input->JustPressed(kPageRightAction);
        if (left == right) return false;
        m_PageChanged = 1;
        m_Page += right ? 1 : -1;
        if (m_Page >= kPages) {
            target = kPages;
        } else if (m_Page < 0) {
            if (GetCurrentKey() == 0) {
                OnKeyReached(0);
                return false;
            }
            target = 0;
        } else {
            target = m_Page;
        }
    }
    return GoToKey(float(target), false);
}

void XHudInventory::OnKeyReached(int32_t key)
{
    if (key == 0 && m_Page < 0) {
        GoToKey(float(kPages), true);
        while (m_Page < 0) m_Page += kPages;
        GoToKey(float(m_Page), false);
    } else if (key == kPages && m_Page >= kPages) {
        GoToKey(0, true);
        m_Page %= kPages;
        GoToKey(float(m_Page), false);
    }
}

bool XHudInventory::OnTextEnter(XHudTextChannel& text)
{
    if (text.m_Id == kNameText && !(text.m_Flags & XHudTextChannel::kShown)) {
        m_PageNameShown = ShownEntry();
        m_PageNameAlpha = 1.0f;
        SetText(kNameText, kPageNames[m_PageNameShown]);
    }
    // The mission rows keep their shown state.
    for (int32_t row : kMissionRowTexts)
        if (text.m_Id == row) return (text.m_Flags & XHudTextChannel::kShown) != 0;
    return true;
}
