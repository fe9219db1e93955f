#pragma once
// XHud: the in-level HUD manager. It keeps one slot per element kind, each named by one
// bit of a 13-bit element mask, creates an element on demand by loading its script from
// the HUD geometry file, closes elements through the elements' closing protocol, lets
// menus and cut-scenes suspend a set of elements and restore them later, runs the
// per-frame HUD logic (the inventory on the Inventory action, the marker overlay
// request), queues the messages the message box shows and draws the aiming crosshair.
#include "Code/Game/hud/XHudMessage.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class KWItemHandler;
class KWTrigger;
class KWViewWnd;
class XHudCountdown;
class XHudGadgetProgress;
class XHudHealthBar;
class XHudHighlightOverlay;
class XHudInventory;
class XHudMarkerOverlay;
class XHudMessageBox;
class XHudMissionDisplay;
class XHudRaceTrackMap;
class XHudScriptWnd;
class XHudTimer;

class XHud {
public:
    // Element bits.
    enum : uint32_t {
        kHealthBar = 0x1,
        kGadgetProgress = 0x2,
        kInventory = 0x4,
        kMessageBox = 0x8,
        kMissionDisplay = 0x10,
        kTimer = 0x20,
        kCountdown = 0x40,
        kHighlightOverlay = 0x80,
        kMarkerOverlay = 0x100,
        kBossBar = 0x200,
        kRaceTrackMap = 0x400,
        kRaceTrackMap2 = 0x800,
        kSecondHealthBar = 0x1000,
        kAllElements = 0x1FFF,
    };
    static constexpr uint32_t kHudFile = 0x01000006;
    static constexpr uint32_t kCrossHairTexture = 0x06000027;
    // Display layers of the window order list.
    static constexpr int32_t kBarLayer = 3, kInventoryLayer = 4, kMessageLayer = 6;
    // The Inventory action and the sound of a page whose gadget is not owned.
    static constexpr int kInventoryAction = 7;
    static constexpr uint32_t kNotOwnedSound = 0x1af002c5;

    XHud() = default;
    ~XHud();
    XHud(const XHud&) = delete;
    XHud& operator=(const XHud&) = delete;

    // ----- Element creators: each creates its element when the slot is empty -----
    void ShowHealthBar();
    void ShowSecondHealthBar();
    void ShowGadgetProgress();
    void ShowInventory();
    void ShowMessageBox();
    void ShowMessageBoxForced();
    void ShowMissionDisplay();
    void ShowTimerElement();
    void ShowCountdown();
    void ShowHighlightOverlay();
    void ShowMarkerOverlay();
    void ShowBossHealthBar();
    void ShowRaceTrackMap();
    void ShowRaceTrackMap2();

    // ----- Masks -----
    // Clears the bits from the suspended mask and creates the elements of the mask.
    void Show(uint32_t mask);
    // Clears the bits from the suspended mask and closes the existing elements of the mask.
    void Hide(uint32_t mask);
    void HideAll();
    // Marks the existing, not closing elements of the mask suspended; returns the bits
    // that were not suspended before.
    uint32_t SuspendElements(uint32_t mask);
    uint32_t GetClosingMask() const;
    uint32_t UpdateElementMask();

    // Once per level frame, before the world update.
    void Update();

    // ----- Messages -----
    // Queues a message for the message box (duration in ticks, 0 none); false for text
    // -1 or when no message box can be made.
    bool ShowMessage(int32_t textRef, float duration, int32_t choiceCount, int32_t choiceText1, int32_t choiceText2,
                     bool forced);
    // Dismisses the current message and empties the queue; returns the bit it suspended
    // (0x8 or 0).
    uint32_t CloseMessageBox();
    bool IsChoicePending() const;

    // ----- Displays -----
    // Shows the timer display with a value in seconds (noted as "ShowTimer", the value's
    // bits); true when it exists.
    bool ShowTimer(float value);
    // Forwarded to the first race map when it exists.
    void UpdateRaceTrackMap(const float pointA[4], const float pointB[4], int32_t lapCount);
    XHudCountdown* GetCountdown() const;
    XHudHealthBar* GetHealthBar() const;
    XHudHealthBar* GetSecondHealthBar() const;
    XHudMessageBox* GetMessageBox() const;
    XHudMissionDisplay* GetMissionDisplay() const;
    XHudTimer* GetTimer() const;
    XHudInventory* GetInventory() const;
    XHudHighlightOverlay* GetHighlightOverlay() const;
    XHudMarkerOverlay* GetMarkerOverlay() const;
    XHudRaceTrackMap* GetRaceTrackMap(int kind) const;
    // The mission display rebuilds its list, then both health bars their item slots.
    void RefreshInventoryViews();
    // A counter pop-up (1 scrap, 2 weapon counter, 3 item counter, 6 upgrade parts).
    bool PopUpCounter(int32_t kind);
    void PopUpItem(uint32_t itemId);
    // The aiming crosshair at the view's centre; true when drawn.
    bool DrawCrossHair(KWViewWnd* view);
    // Entries of the mission display (0 without one).
    int32_t GetMissionEntries() const;
    // The elements' common fade: alpha rises by 0.1 x frame factor a frame, or falls while
    // the watched bit is suspended; it never rises while the element closes; 0..1.
    static void FadeElement(XHudScriptWnd& element, uint32_t watchedBit);
    // The HUD's suspended mask holds the bit (false without a HUD).
    static bool IsSuspended(uint32_t bit);
    // The display's safe rectangle {x, y, w, h} (zeros without a display).
    static void GetSafeRect(int32_t safe[4]);
    // {x, y, w, w x display height / width} of an element of width w at (x, y).
    static void ElementRect(int32_t rect[4], int32_t x, int32_t y, int32_t w);

    // ----- The shop (XHudShop) -----
    // A shop screen exists.
    bool IsShopOpen() const;
    // The shop screen's state (-1 without one) and script entity (0 without one).
    int32_t GetShopState() const;
    uint32_t GetShopScript() const;
    // XHudShop::CloseShop and XHudShop::OpenShop.
    void CloseShop();
    bool OpenShop(HashCode stock, bool keeper, KWTrigger* shop, KWItemHandler* keeperHandler);

    // The three leading bytes, cleared again when the application enters a level.
    uint8_t m_HealthMeterForced = 0;
    uint8_t m_CrossHairOn = 0;
    uint8_t m_ScrapCounterSymbol = 0;
    uint32_t m_SuspendedMask = 0;
    uint32_t m_ExistingMask = 0;
    // The element slots (their classes in the element table; read them through the
    // typed accessors below).
    XHudScriptWnd* m_pHealthBar = nullptr;
    XHudScriptWnd* m_pGadgetProgress = nullptr;
    XHudScriptWnd* m_pInventory = nullptr;
    XHudScriptWnd* m_pMissionDisplay = nullptr;
    XHudScriptWnd* m_pMessageBox = nullptr;
    uint8_t m_ForcedMessageBox = 0;
    XHudScriptWnd* m_pTimer = nullptr;
    XHudScriptWnd* m_pCountdown = nullptr;
    XHudScriptWnd* m_pHighlightOverlay = nullptr;
    XHudScriptWnd* m_pMarkerOverlay = nullptr;
    // The player asks for the marker overlay to stay open; cleared when the demo ends.
    uint8_t m_MarkerRequested = 0;
    XHudScriptWnd* m_pBossBar = nullptr;
    XHudScriptWnd* m_pRaceTrackMap = nullptr;
    XHudScriptWnd* m_pRaceTrackMap2 = nullptr;
    XHudScriptWnd* m_pSecondHealthBar = nullptr;
    // Set by PopUpCounter(6); the second health bar's slot 3 shows and clears it.
    uint8_t m_UpgradePartsFlag = 0;

private:
    // The slot of an element bit (null for an unknown bit).
    XHudScriptWnd** Slot(uint32_t bit);
    // Marks the element of the slot closing with its owner pointer set to the slot.
    static void CloseSlot(XHudScriptWnd** slot);
    // Loads an element's script from the HUD file; on failure closes it through its slot.
    static bool LoadElement(XHudScriptWnd* element, XHudScriptWnd** slot, uint32_t script);
    // An empty slot gets a new element of the class with its script loaded; false when
    // that load failed (the element then closes).
    template <class Element>
    static bool MakeElement(XHudScriptWnd*& slot, uint32_t script);
    void SetLayer(XHudScriptWnd* element, int32_t layer);
    void CloseInventory(uint32_t* slotMask);
    void UpdateInventory();
};

// The application's HUD; null when there is none.
extern XHud* g_Hud;

// The message queue the message box takes its messages from, front first.
extern GrowableArray<XHudMessage> g_HudMessageQueue;
// Empties the message queue and frees its storage.
void ClearHudMessageQueue();

// The index of the mission picture table row of a mission or item key (0 none).
int32_t FindMissionPictureRow(int32_t key);

// The mode-13 window slot (nothing fills it): closes its window; true when it is empty.
extern XHudScriptWnd* g_HudMode13Window;
bool CloseMode13Window();

// The counter object the HUD keeps for mission 0x5400000b: its total and how many are
// done. Null while there is none.
struct XHudMissionCounter {
    int32_t m_Total = 0;
    int32_t m_Done = 0;
};
extern XHudMissionCounter* g_SpecialMissionCounter;
// Suppresses the counter-2 pop-up.
extern uint8_t g_HudNoCounter2PopUp;
