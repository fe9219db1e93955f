#pragma once
// XHudInventory: the inventory element (bit 0x4). While the Inventory action is held it
// shows a carousel of seven gadget pages that the page actions turn (wrapping through
// key 7, a copy of page 0), fades the page name as the page changes, lists up to three
// active missions, shows the level's live map (XHudMap, a child of its owning window)
// inside the map frame, and suspends most other HUD elements while it is open. The HUD
// manager applies the page on close.
#include "Code/Game/hud/XHudScriptWnd.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class XHudInventory : public XHudScriptWnd {
public:
    static constexpr uint32_t kScript = 0x0400000b, kBallScript = 0x04000271;
    static constexpr int32_t kPages = 7, kEmptyPage = 7;
    // The page table: the weapon or gadget of each page (entry 7: the empty page).
    static constexpr HashCode kPageItems[8] = {0x48000000, 0x48000005, 0x48000003, 0x48000004,
                                               0x48000006, 0x48000009, 0x4800001e, 0x48000000};
    static constexpr int32_t kPageNames[8] = {0x45000028, 0x4500002a, 0x4500002c, 0x4500002b,
                                              0x4500002d, 0x4500016e, 0x450002a5, 0x4500002e};
    static constexpr int32_t kNameText = 0x45000027;
    static constexpr int32_t kMissionRowTexts[3] = {0x45000205, 0x45000206, 0x45000207};
    static constexpr int32_t kMissionRowModels[3] = {0x150000b0, 0x150000b1, 0x150000b2};
    // Page model bindings (none for the empty page) and page name model bindings.
    static constexpr int32_t kPageModels[7] = {0x15000002, 0x15000006, 0x15000004, 0x15000005,
                                               0x15000003, 0x15000040, 0x15000041};
    static constexpr int32_t kPageNameModels[7] = {0x1500009d, 0x1500009e, 0x150000a1, 0x1500009f,
                                                   0x150000a0, 0x150000a3, 0x150000a2};
    // The models shown for a page whose gadget is not held, and the first models of the
    // exclusive upgrade's page and page name.
    static constexpr int32_t kLockedModel = 0x02000069;
    static constexpr int32_t kExclusivePageModel = 0x0200018d, kExclusiveNameModel = 0x02000189;
    // The map's window (its frame) and the map frame drawn over it.
    static constexpr int32_t kMapWindowBinding = 0x150000ac, kMapFrameBinding = 0x150000bd;
    static constexpr HashCode kMapFrameTexture = 0x06000025;
    static constexpr int32_t kMaxActiveMissions = 10;
    static constexpr HashCode kFirstExclusiveUpgrade = 0x48000021;
    // Page actions: back to page 0, page left, page right.
    static constexpr int kFirstPageAction = 19, kPageLeftAction = 20, kPageRightAction = 21;
    // HUD bits the inventory leaves alone while it is open.
    static constexpr uint32_t kKeptBits = 0x1 | 0x4 | 0x10 | 0x200 | 0x400 | 0x1000;

    explicit XHudInventory(XHudScriptWnd** owner = nullptr);
    // Sets the music volume back to 100 percent, leaves the HUD's slot and removes the
    // map window from the owning window.
    ~XHudInventory() override;

    // The page shown for a page counter: modulo 7, negative values counting from 6 down.
    static int32_t PageOf(int32_t page) { return ((page % kPages) + kPages) % kPages; }

    void Update() override;
    // The alpha falls by 0.1 x frame factor; true once it is below 0.001.
    bool CanClose() override;
    void OnScriptLoaded() override;
    // Opens on the page of the player's waiting (else current) weapon.
    float GetDefaultStartKey() override;
    void OnKeyReached(int32_t key) override;
    bool OnTextEnter(XHudTextChannel& text) override;
    // A mission row shows the mission's name: the progress tag that mission names carry
    // for the pause screen's panel becomes empty here, as on the load screen.
    bool ResolveTag(XHudTextChannel& text, KWWideString& tag) override;
    bool OnModelEnter(XHudModelBinding& binding) override;
    void OnModelLeave(XHudModelBinding& binding) override;
    void PreDraw() override;
    // The map frame sprite over the measured frame rectangle.
    void DrawExtra(KWViewWnd* view) override;
    const char* GetName() override { return "Inventory"; }

    void RefreshOwnedMask();
    // True when it moved the timeline.
    bool HandlePageInput();
    // The rows of the player's first three active missions that have a definition.
    void RefreshMissionRows();
    // The level's map in a child window of the owning window; false (and no map) without
    // the map window binding, the level's map entity, an owning window or a map model.
    bool CreateMapView();
    // The map window takes the screen rectangle of its binding; the map follows the alpha.
    void UpdateMapRect();

    int32_t m_MissionRows[3] = {-1, -1, -1};
    int32_t m_MapRect[4] = {};
    float m_PageNameAlpha = 1.0f;
    uint32_t m_OwnedMask = 0;
    int32_t m_Page = 0;
    int32_t m_PageNameShown = kEmptyPage;
    int32_t m_ExclusiveUpgrade = -1;
    uint8_t m_MapRectKnown = 0;
    uint8_t m_PageChanged = 0;
    uint32_t m_SuspendedByInventory = 0;

private:
    // The page shown, or the empty page when its gadget is not held.
    int32_t ShownEntry() const;
    bool Owns(int32_t page) const { return (m_OwnedMask & (1u << page)) != 0; }
    static int32_t IndexIn(const int32_t (&ids)[7], int32_t id);
};
