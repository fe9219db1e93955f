/*
 * Drives the inventory carousel, its fading page name, the mission rows and the level map window.
 * OnScriptLoaded reads what the player holds into m_OwnedMask and creates the map; the model and
 * text callbacks choose models, names and visibility from that state. Update fades the element and
 * calls HandlePageInput, which moves the counter m_Page and sends the timeline to a key. The
 * counter may step outside 0 to 6 until OnKeyReached wraps it, so ShownEntry reduces it with
 * PageOf. The map window and its frame sprite take their alpha from m_Alpha.
 */
#include "Code/Game/hud/XHudInventory.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudMap.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWGeoFile.h"

#include <algorithm>
#include <cstring>

namespace {

bool Holds(XItemHandler_Player* player, HashCode id)
{
    // A null player or an item without an inventory table counts as not held, so callers need no
    // check of their own.
    XInventoryTable* table = player ? player->GetInventoryTable(id) : nullptr;
    return table && table->GetCount(id) > 0;
}

}  // namespace

XHudInventory::XHudInventory(XHudScriptWnd** owner) : XHudScriptWnd(owner) { m_Timeline.m_Rate = 6.0f; }

XHudInventory::~XHudInventory()
{
    if (XGameApp* app = XGameApp::Get()) app->m_Options.SetMusicVolumePercent(100);
    if (g_Hud && g_Hud->m_pInventory == this) g_Hud->m_pInventory = nullptr;
    // The map window leaves the owning window before either is freed. Without an owning
    // window the view is going and deletes its children, the map among them.
    XHudScriptView* owner = GetOwningWindow();
    if (g_HudMap && owner && g_HudMap->m_pParent == owner) owner->DestroyChild(g_HudMap);
}

int32_t XHudInventory::ShownEntry() const
{
    // A counter of -1 reads as page 6 and 7 as page 0, so the name is right while a wrap is still
    // pending. A page without its bit gives entry 7, the empty page.
    const int32_t page = PageOf(m_Page);
    return (m_OwnedMask & (1u << page)) ? page : kEmptyPage;
}

float XHudInventory::GetDefaultStartKey()
{
    const XItemHandler_Player* player = g_PlayerHandler;
    // -1 stands for no waiting weapon. Without a player, or with a weapon that has no page, the
    // index stays 0. Entry 7 repeats the item of entry 0, so the search stops at 0 and the start
    // key lies within 0 to 6.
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
    // Page 0 counts as owned whatever the inventory says, so ShownEntry cannot fall back to the
    // empty page there.
    m_OwnedMask |= 1u;
    m_ExclusiveUpgrade = -1;
    // The first held upgrade of the four wins, as the loop ends once the index is set.
    for (int32_t i = 0; i < 4 && m_ExclusiveUpgrade < 0; ++i)
        if (Holds(player, kFirstExclusiveUpgrade + HashCode(i))) m_ExclusiveUpgrade = i;
}

void XHudInventory::OnScriptLoaded()
{
    RefreshOwnedMask();
    RefreshMissionRows();
    CreateMapView();
}

void XHudInventory::RefreshMissionRows()
{
    XItemHandler_Player* player = g_PlayerHandler;
    GrowableArray<HashCode> missions{0, kMaxActiveMissions};
    if (player) player->m_Missions.ListActiveMissions(missions);
    for (int32_t row = 0; row < 3; ++row) {
        // A row keeps its mission's place in the list: if the second of three missions has no
        // definition, row 1 is hidden and the third stays in row 2.
        const XMissionDefinition* definition =
            player && row < missions.GetCount() ? player->m_Missions.FindDefinition(missions[row]) : nullptr;
        m_MissionRows[row] = definition ? int32_t(missions[row]) : -1;
        if (definition) SetText(kMissionRowTexts[row], definition->m_NameText);
        if (XHudTextChannel* text = FindText(kMissionRowTexts[row]))
            text->m_Flags = definition ? text->m_Flags | XHudTextChannel::kShown : text->m_Flags & ~XHudTextChannel::kShown;
        if (XHudModelBinding* model = FindModelBinding(kMissionRowModels[row]))
            model->flags = (definition ? model->flags | XHudBinding::kShown : model->flags & ~XHudBinding::kShown) |
                           XHudBinding::kDirty;
    }
    missions.ClearGrowableArray(true);
}

bool XHudInventory::CreateMapView()
{
    const XGameApp* app = XGameApp::Get();
    const XLevelTableRow* row = app ? FindLevelTableRow(HashCode(app->m_CurrentLevel)) : nullptr;
    XHudScriptView* owner = GetOwningWindow();
    // These conditions come before the allocation because the XHudMap constructor already sets
    // g_HudMap. If Init fails, deleting the map clears that pointer again.
    if (!FindObjectBinding(kMapWindowBinding) || !row || row->m_InventoryEntity == -1 || !owner) return false;
    XHudMap* map = new XHudMap();
    if (!map->Init(row->m_InventoryEntity)) {
        delete map;
        return false;
    }
    owner->AddChild(map);
    ShowInViewB(kMapFrameBinding, true);
    return true;
}

void XHudInventory::UpdateMapRect()
{
    XHudMap* map = g_HudMap;
    if (!map) return;
    float rect[4];
    // The first SetRect also activates the map, so it stays undrawn until the binding can be
    // measured. If a later measurement fails, the last rectangle stays while the alpha still
    // follows.
    if (GetObjectScreenRect(kMapWindowBinding, rect)) {
        const int32_t r[4] = {int32_t(rect[0]), int32_t(rect[1]), int32_t(rect[2]), int32_t(rect[3])};
        map->SetRect(r);
    }
    map->SetAlpha(m_Alpha);
}

void XHudInventory::PreDraw()
{
    UpdateMapRect();
    float rect[4];
    if (GetObjectScreenRect(kMapFrameBinding, rect)) {
        for (int i = 0; i < 4; ++i) m_MapRect[i] = int32_t(rect[i]);
        m_MapRectKnown = 1;
    }
}

void XHudInventory::DrawExtra(KWViewWnd* view)
{
    if (!m_MapRectKnown || !view) return;
    KWGeoFile* file = GetOrLoadGeoFile(HashCode(XHud::kHudFile), "XHudInventory");
    if (!file || !file->GetImage()) return;
    view->DrawTextureByHash(file, kMapFrameTexture, false, false);
    view->AddDrawValue(0);
    KWSpriteRect sprite{};
    // Alpha 0 to 1 becomes 0 to 128 in the top byte: 0.5 gives 64, so the colour is 0x40808080.
    // CanClose can leave m_Alpha below 0, which the clamp keeps out of the unsigned conversion.
    sprite.colour = (uint32_t(std::clamp(m_Alpha, 0.0f, 1.0f) * 128.0f) << 24) | 0x808080u;
    sprite.x = int16_t(m_MapRect[0]);
    sprite.y = int16_t(m_MapRect[1]);
    // A negative size would wrap to a huge one in 16 unsigned bits, so it becomes 0.
    sprite.w = uint16_t(std::max(m_MapRect[2], 0));
    sprite.h = uint16_t(std::max(m_MapRect[3], 0));
    sprite.u1 = sprite.v1 = 1.0f;
    view->AddDrawSprite(sprite);
}

int32_t XHudInventory::IndexIn(const int32_t (&ids)[7], int32_t id)
{
    for (int32_t i = 0; i < 7; ++i)
        if (ids[i] == id) return i;
    return -1;
}

bool XHudInventory::OnModelEnter(XHudModelBinding& binding)
{
    for (int32_t row : kMissionRowModels)
        if (binding.id == row) return (binding.flags & XHudBinding::kShown) != 0;
    const int32_t page = IndexIn(kPageModels, binding.id), name = IndexIn(kPageNameModels, binding.id);
    if (page < 0 && name < 0) return true;
    const int32_t file = GetInheritedFileId();
    // Page 1 takes the look of the held upgrade: index 2 gives page model 0x0200018f and name
    // model 0x0200018b. This precedes the ownership tests, so the locked model is set last when
    // page 1's own gadget is not held.
    if (m_ExclusiveUpgrade >= 0) {
        if (binding.id == kPageModels[1]) SetModelModel(binding.id, kExclusivePageModel + m_ExclusiveUpgrade, file);
        if (binding.id == kPageNameModels[1]) SetModelModel(binding.id, kExclusiveNameModel + m_ExclusiveUpgrade, file);
    }
    if (page >= 0) {
        if (!Owns(page)) SetModelModel(binding.id, kLockedModel, file);
        return true;
    }
    if (!Owns(name)) {
        SetModelModel(binding.id, kLockedModel, file);
        return false;
    }
    // The page's name model takes the place of its page model.
    if (XHudModelBinding* model = FindModelBinding(kPageModels[name]))
        model->flags = (model->flags & ~XHudBinding::kShown) | XHudBinding::kDirty;
    return true;
}

void XHudInventory::OnModelLeave(XHudModelBinding& binding)
{
    // Undoes the hiding done in OnModelEnter: the page model is shown again once its name model
    // leaves.
    const int32_t name = IndexIn(kPageNameModels, binding.id);
    if (name < 0) return;
    if (XHudModelBinding* model = FindModelBinding(kPageModels[name]))
        model->flags |= XHudBinding::kShown | XHudBinding::kDirty;
}

bool XHudInventory::CanClose()
{
    // At frame factor 1 closing takes about ten calls from full alpha. The threshold above 0
    // absorbs the remainder that repeated float subtraction can leave.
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
        // The returned bits are merged over the frames, so a later call cannot lose those recorded
        // earlier. kKeptBits contains the inventory's own bit 0x4, so the element does not suspend
        // itself.
        if (g_Hud) m_SuspendedByInventory |= g_Hud->SuspendElements(XHud::kAllElements & ~kKeptBits);
    }
    m_Alpha = std::clamp(m_Alpha, 0.0f, 1.0f);
    if (g_HudMap) g_HudMap->SetAlpha(m_Alpha);
    if (IsClosing() || XHud::IsSuspended(XHud::kInventory)) return;
    HandlePageInput();
    const int32_t index = ShownEntry();
    // The exact comparison works because std::min below ends the fade-in at exactly 1.0f.
    if (index == m_PageNameShown && m_PageNameAlpha == 1.0f) return;
    bool swap = false;
    if (index == m_PageNameShown) {
        m_PageNameAlpha = std::min(m_PageNameAlpha + 0.2f * g_FrameRate.frameFactor, 1.0f);
    } else {
        // At frame factor 1 the old name goes 0.7, 0.4, 0.1 and falls below 0 on the fourth frame,
        // where the text is swapped. Turning back earlier makes the index match again, and the old
        // name fades in from where it was.
        m_PageNameAlpha -= 0.3f * g_FrameRate.frameFactor;
        if (m_PageNameAlpha < 0.0f) {
            m_PageNameAlpha = 0.0f;
            swap = true;
        }
    }
    if (XHudTextChannel* text = FindText(kNameText)) text->SetAlpha(m_PageNameAlpha);
    // The swap comes after the alpha was set to 0, so the new name starts invisible and fades in
    // from the next update.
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
        // The target stops at key 0 or 7 while the counter goes on: from page 6, two quick presses
        // right give 8 with target 7, and OnKeyReached then turns 8 into page 1.
        if (m_Page >= kPages) {
            target = kPages;
        } else if (m_Page < 0) {
            // The timeline already stands on key 0, so the wrap is run directly.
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
    // Keys 0 and 7 show the same page, so changing from one to the other hides the wrap. With
    // m_Page at -1 on key 0, the timeline goes to key 7, the counter becomes 6 and the timeline
    // runs on to key 6.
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
    // A name that is not shown yet takes the current page's text at full alpha, so it appears
    // without a fade from an older name.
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

bool XHudInventory::ResolveTag(XHudTextChannel& text, KWWideString& tag)
{
    char name[32] = {};
    if (!XHudTextChannel::TagName(tag, name, int(sizeof name)) || std::strcmp(name, "(MISSIONSTATUS)") != 0)
        return XHudScriptWnd::ResolveTag(text, tag);
    for (int32_t row : kMissionRowTexts) {
        if (text.m_Id != row) continue;
        tag.AssignText("");
        return true;
    }
    return XHudScriptWnd::ResolveTag(text, tag);
}
