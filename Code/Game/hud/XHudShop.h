#pragma once
// XHudShop: the shop screen, where the player spends scrap on pickups, gadget parts and
// upgrades. Its rows are the interactive items of its script, one per offered item of
// the open shop list. Two kinds: the keeper shop (script 0x400006c), in which the camera
// frames the shopkeeper, the keeper animates on purchases and the item's name and
// description run as a marquee; and the kiosk (script 0x4000018), which covers the game
// with a fade of full-screen effect 2, plays its own music and shows name and
// description in two texts. While the shop is open the game is in mode 11 and the other
// HUD elements are suspended. One shop is open at a time (g_pHudShop); its data (the
// shop lists and item definitions of geometry file 0x1000022) is loaded each time a shop
// opens.
#include "Code/Game/app/XSoundEmitter.h"
#include "Code/Game/hud/XMenuScreen.h"
#include "Kordwell/render/KWTextureSwapList.h"

#include <cstdint>

class KWItemHandler;
class KWTrigger;
class KWWnd;
struct KWScriptCallbacks;

// A shop list record (68 bytes of the data entity's item 0).
struct XShopList {
    static constexpr int kEntries = 8;
    int32_t m_ShopId;
    struct Entry {
        int32_t m_Item;  // -1 empty
        int32_t m_Price;
    } m_Entries[kEntries];
};
static_assert(sizeof(XShopList) == 68);

// An item definition (36 bytes of the data entity's item 1).
struct XShopItemDef {
    int32_t m_Item;
    uint32_t m_Icon;
    uint32_t m_Picture;
    uint32_t m_Model;
    uint32_t m_ModelFile;
    int32_t m_NameText;
    int32_t m_DescriptionText;
    int32_t m_Amount;
    int32_t m_Unused;
};
static_assert(sizeof(XShopItemDef) == 36);

// One offered item, rebuilt after every purchase.
struct XShopRow {
    int32_t m_Item = -1;
    int32_t m_Price = 0;
    uint8_t m_Affordable = 0;
    uint8_t m_Tracked = 0;
    int32_t m_Maximum = -1;
    int32_t m_Count = -1;
    uint8_t m_CanAdd = 1;
    uint8_t m_Buyable = 0;
};

class XHudShop : public XMenuScreen {
public:
    static constexpr HashCode kFile = 0x01000022;
    static constexpr HashCode kDataEntity = 0x14000004;
    static constexpr HashCode kKeeperSubFile = 0x08000002, kKioskSubFile = 0x08000001;
    static constexpr int32_t kKeeperScript = 0x0400006c, kKioskScript = 0x04000018;
    static constexpr HashCode kScrap = 0x47000001;
    static constexpr int32_t kCollectibleRow = 0x47000022, kWeaponPartRow = 0x48000009;
    static constexpr uint32_t kFirstWeaponPart = 0x4800000e;
    static constexpr int kWeaponParts = 16, kCollectibles = 8, kRowSlots = 8;
    static const uint32_t kCollectibleIds[kCollectibles];
    // Texts, children and bindings.
    static constexpr int32_t kPriceText = 0x4500009d, kScrapText = 0x4500009e, kCountText = 0x4500009f;
    static constexpr int32_t kNameText = 0x45000011, kDescriptionText = 0x45000012;
    static constexpr int32_t kKeeperTextA = 0x4500004f, kKeeperTextB = 0x45000051;
    static constexpr int32_t kDisplayChild = 0x1500003d, kUpArrow = 0x15000076, kDownArrow = 0x15000077;
    static constexpr int32_t kFullMarker = 0x150000aa, kFirstHighlight = 0x1500006e;
    static constexpr int32_t kHighlightOn = 0x02000077, kHighlightOff = 0x02000078;
    static constexpr int32_t kFreeText = 0x450002b2;
    static constexpr int32_t kFullNotice = 0x450000aa, kPoorNotice = 0x450000a9, kBoughtNotice = 0x450000a8;
    static constexpr HashCode kRefusedSound = 0x1af002c5, kMoveSound = 0x1af002c6, kBoughtSound = 0x1af002c7;
    static constexpr HashCode kAmbientSound = 0x1af002ba;
    static constexpr HashCode kKioskMusic = 0x1b000023, kQuietMusic = 0x1b000025;
    static constexpr HashCode kKeeperGreeting = 0x09000009, kKeeperThanks = 0x0900000a;
    static constexpr uint32_t kPictureTexture = 0x06000006;
    // The keeper scene: the item of the trigger of this entity shows the picture swap;
    // its script drops the sub-item kSelectionHidden while a row is selected.
    static constexpr HashCode kSceneEntity = 0x040000ba;
    static constexpr HashCode kSelectionHidden = 0x150000a4;
    static constexpr uint16_t kSwapFlag = 0x80;
    static constexpr uint32_t kCoveredFlag = 0x100000;
    static constexpr int32_t kShopMode = 11, kShopLayer = 7;
    static constexpr int32_t kNoticeFrames = 180;

    explicit XHudShop(XHudScriptWnd** owner = nullptr);
    ~XHudShop() override;

    // ----- The shop's global operations -----
    // Opens the shop of the list shopId; true when open (or one already was). False
    // while its files are not loaded (the trigger tries again later) or when the shop
    // cannot be set up.
    static bool OpenShop(int32_t shopId, bool hasKeeper, KWTrigger* trigger, KWItemHandler* keeperHandler);
    static void CloseShop();
    // False in the open states (2 and 7), true in every other one and without a shop.
    static bool IsActive();
    // The data tables (copies of the file's records, -1 records dropped).
    static GrowableArray<XShopList> s_Lists;
    static GrowableArray<XShopItemDef> s_Definitions;
    static uint32_t s_SuspendedMask;
    // Loads both tables; false (tables empty, an error naming the file) when the data is
    // missing or malformed.
    static bool LoadTables();
    static void FreeTables();
    static const XShopItemDef* FindDefinition(int32_t item);

    bool IsKeeperShop() const { return m_EntityId == kKeeperScript; }
    bool Setup(int32_t shopId);
    void BuildRows();
    void FillRowState(XShopRow& row, const XShopItemDef& definition);
    void SelectRow(int32_t index);
    bool Buy(int32_t index);
    bool SpecialPurchase(int32_t& itemId);
    void AfterPurchase(int32_t index, bool purchased);
    void ShowNotice(int32_t textId);
    void Exit();
    // The row slot (0-7) of an item key id, -1 for other ids.
    static int32_t RowOfKeyId(int32_t id);
    // The alpha of the notice text with n frames left.
    static float NoticeAlpha(int32_t n);
    KWWnd* GetEffectWindow();
    bool HasSelectedRow() const { return m_SelectedRow >= 0 && m_SelectedRow < m_Rows.GetCount(); }
    // The keyframe callbacks the keeper scene's script runs with while the shop is open.
    static const KWScriptCallbacks* SceneCallbacks();

    // ----- Overrides -----
    void Update() override;
    bool CanClose() override;
    void OnScriptLoaded() override;
    bool IsVisible() override { return m_ShopState != 5 && m_ShopState != 9 && m_ShopState != 10; }
    bool OnObjectEnter(XHudObjectBinding& binding) override;
    bool OnChildEnter(XHudChildLink& link) override;
    void OnChildAttached(XHudChildLink& link) override;
    bool OnModelEnter(XHudModelBinding& binding) override;
    bool OnTextEnter(XHudTextChannel& text) override;
    bool ResolveTag(XHudTextChannel& text, KWWideString& tag) override;
    uint32_t GetViewFlags() override { return IsKeeperShop() ? 0 : 0x100000; }
    bool OnItemAction(XHudMenuItem* item, int32_t action, XHudScriptWnd* window) override;
    void OnItemSelected(XHudMenuItem* item, XHudScriptWnd* window) override;
    void OnItemDeselected(XHudMenuItem* item, XHudScriptWnd* window) override;
    bool CanTakeInput(bool& blockedByBusyItem) override;
    bool SelectItem(int32_t index, bool jump, bool deferred) override;
    void GetNavigationActions(int32_t& up, int32_t& down, int32_t& left, int32_t& right) override;
    const char* GetName() override { return "XHudShop"; }

    int32_t m_ShopId = -1;
    const XShopList* m_pShopList = nullptr;
    GrowableArray<XShopRow> m_Rows{0, 16};
    int32_t m_SelectedRow = -1;
    int32_t m_ShopState = -1;
    float m_Fade = 0.0f;
    uint8_t m_FlashTexts = 0;
    int32_t m_FirstVisibleRow = 0;
    int32_t m_AmbientTimer = 0;
    int32_t m_AmbientLength = 0;
    int32_t m_NoticeCountdown = -1;
    KWTextureSwapList* m_pPictureSwap = nullptr;
    GrowableArray<int32_t> m_TriggerViews{0, 4};
    KWTrigger* m_pTrigger = nullptr;
    KWItemHandler* m_pKeeper = nullptr;
    XSoundEmitter m_Ambient;
    int32_t m_SavedMusic = -1;
    uint8_t m_SavedMusicLock = 0;
    int32_t m_InputLockFrames = 0;
    // Whether the kiosk took the music (restored once), and whether the closing already
    // started the trigger's cut-scenes and restored the HUD.
    uint8_t m_MusicTaken = 0;
    uint8_t m_Restored = 0;

private:
    void KeeperFlow();
    void KioskFlow();
    void Ambient(float volume);
    void StopAmbient();
    void RestoreMusic();
    void KeeperAnimation(HashCode animation);
    // Starts the trigger's cut-scenes, leaves mode 11 and shows the suspended HUD, once.
    void RestoreGame();
    void SetTextAlpha(int32_t id, float alpha);
    void ShowArrows();
    const XShopItemDef* SelectedDefinition() const;
    // The keeper scene: attaches the picture swap and the shop's script callbacks to the
    // scene item; the detaching twin gives back what is still the shop's.
    void AttachScene();
    void DetachScene();
    void RestoreSceneCallbacks();
};

// The open shop screen (null: none).
extern XHudShop* g_pHudShop;
