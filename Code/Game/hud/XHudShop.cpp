/*
 * Runs the shop screen in two forms, a keeper scene (states 0 to 4) and a kiosk (states 5 to 10),
 * both stepped through m_ShopState. OpenShop loads the tables, turns the matching list into rows
 * and takes over the game mode, the HUD and, for a kiosk, the music. Update then moves the state,
 * the fades and the input of an open shop. Buy changes the player's inventory and rebuilds the
 * rows, which are a snapshot of it. CloseShop merely starts the closing: CanClose carries it
 * through the remaining states over several ticks, and Exit hands the game back.
 */
#include "Code/Game/hud/XHudShop.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameLog.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Shop.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWWideString.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/world/KWItem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Doubles as the element's owner pointer, so it is nulled when the shop deletes itself. Until then
// it is not null, even while the shop is closing, and OpenShop makes no second one.
XHudShop* g_pHudShop = nullptr;
// m_pShopList points into this array, so the array must not be freed or refilled without clearing
// that pointer, as FreeTables does.
GrowableArray<XShopList> XHudShop::s_Lists{0, 16};
GrowableArray<XShopItemDef> XHudShop::s_Definitions{0, 16};
uint32_t XHudShop::s_SuspendedMask = 0;

// The order matters: buying the collectible row gives the first id in this list that the player
// lacks.
const uint32_t XHudShop::kCollectibleIds[kCollectibles] = {0x4700001f, 0x47000020, 0x47000021, 0x47000024,
                                                           0x4700002e, 0x4700002f, 0x47000030, 0x47000031};

namespace {

// One ramp of the kiosk cover takes 30 updates, so opening (up in state 5, down in state 6) takes
// about 60.
constexpr float kCoverStep = 1.0f / 30.0f;
constexpr int32_t kUpAction = 18, kDownAction = 19, kLeftAction = 20, kRightAction = 21;
constexpr int32_t kBackAction = 38;

XGameApp* App() { return XGameApp::Get(); }

// Null without a player, which callers treat as holding nothing.
XInventoryTable* TableOf(uint32_t item)
{
    XItemHandler_Player* player = g_PlayerHandler;
    return player ? player->GetInventoryTable(HashCode(item)) : nullptr;
}

bool Holds(uint32_t item)
{
    XInventoryTable* table = TableOf(item);
    return table && table->GetCount(HashCode(item)) > 0;
}

int32_t Scrap()
{
    XInventoryTable* table = TableOf(uint32_t(XHudShop::kScrap));
    return table ? table->GetCount(XHudShop::kScrap) : 0;
}

// The first of n consecutive or listed items the player lacks (-1 none).
int32_t FirstMissing(const uint32_t* ids, int n)
{
    for (int i = 0; i < n; ++i)
        if (!Holds(ids[i])) return int32_t(ids[i]);
    return -1;
}

// The ids are consecutive, so the table is computed. It lives in a static array refilled with the
// same values on each call, so the returned pointer stays valid.
const uint32_t* WeaponParts()
{
    static uint32_t parts[XHudShop::kWeaponParts];
    for (int i = 0; i < XHudShop::kWeaponParts; ++i) parts[i] = XHudShop::kFirstWeaponPart + uint32_t(i);
    return parts;
}

int32_t CountHeld(const uint32_t* ids, int n)
{
    int32_t held = 0;
    for (int i = 0; i < n; ++i) held += Holds(ids[i]) ? 1 : 0;
    return held;
}

bool ModeOnTop(int32_t mode)
{
    XGameApp* app = App();
    return app && app->GetTopMode() == mode;
}

// The keeper scene script's entry start: while a row is selected the entry of the
// hidden sub-item is handled here (never created); everything else starts as usual.
int SceneChannelStart(KWItemAnimator_Script* script, KWScriptChannel* channel, const KWGeoScript* resource,
                      const KWScriptEvent* event)
{
    const XHudShop* shop = g_pHudShop;
    if (shop && shop->HasSelectedRow() && event && event->NameHash() == XHudShop::kSelectionHidden) return 1;
    const KWScriptCallbacks& usual = XItemHandler::DefaultScriptCallbacks();
    return usual.m_ChannelStart ? usual.m_ChannelStart(script, channel, resource, event) : 0;
}

// Accepts null and answers null for an item without a script animator, so callers can chain
// lookups without testing each step.
KWItemAnimator_Script* ScriptOf(KWItem* item)
{
    KWItemAnimator* animator = item ? item->FindAnimatorByClass(&KWItemAnimator_Script::s_Class) : nullptr;
    return static_cast<KWItemAnimator_Script*>(animator);
}

void FormatNumber(KWWideString& tag, int32_t value)
{
    // The longest value, -2147483648, needs 12 characters with its terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    tag.AssignText(buffer);
}

}  // namespace

XHudShop::XHudShop(XHudScriptWnd** owner) : XMenuScreen(owner)
{
    m_NavMode = kNavHorizontal;
}

// The scene is detached before the swap list is deleted, because the scene item still refers to
// that list until then. After a normal Exit the trigger list is already empty and the call does
// nothing.
XHudShop::~XHudShop()
{
    DetachScene();
    StopAmbient();
    m_Rows.FreeArrayStorage();
    m_TriggerViews.FreeArrayStorage();
    delete m_pPictureSwap;
    m_pPictureSwap = nullptr;
}

// ----- Data -----

bool XHudShop::LoadTables()
{
    // Starting from empty tables keeps a second load from adding each record twice. It also clears
    // the open shop's m_pShopList, which Setup looks up again afterwards.
    FreeTables();
    XGeoFileHandle handle;
    if (!handle.Open(kFile, kDataEntity, false)) {
        XLogError("XHudShop: geometry file 0x%08x has no shop data entity 0x%08x", uint32_t(kFile), uint32_t(kDataEntity));
        return false;
    }
    int32_t listCount = -1, definitionCount = -1;
    const uint8_t* lists = handle.GetItemRecords(0, sizeof(XShopList), listCount);
    const uint8_t* definitions = handle.GetItemRecords(1, sizeof(XShopItemDef), definitionCount);
    // Each item's records must end where the other item starts when that one follows it
    // (the handle checks the end of the part).
    const auto fits = [](const uint8_t* records, int32_t count, size_t size, const uint8_t* other) {
        // An item is taken to start 4 bytes before its first record. For example, three 16-byte
        // records at offset 4 end at 52, which fits when the other records begin at 56 (56 - 4 =
        // 52); a count of four would end at 68 and be refused. An item lying before these records
        // sets no limit here.
        const uint8_t* otherStart = other ? other - 4 : nullptr;
        return !otherStart || otherStart < records || records + size * size_t(count) <= otherStart;
    };
    if (!lists || !definitions || listCount < 0 || definitionCount < 0 ||
        !fits(lists, listCount, sizeof(XShopList), definitions) ||
        !fits(definitions, definitionCount, sizeof(XShopItemDef), lists)) {
        XLogError("XHudShop: the shop data of geometry file 0x%08x is malformed (a record count does not fit its item)",
                  uint32_t(kFile));
        handle.Release();
        return false;
    }
    // Records are copied out with memcpy, which needs no alignment in the file data, and the
    // copies outlive the handle. Records with id -1 are dropped.
    for (int32_t i = 0; i < listCount; ++i) {
        XShopList list;
        std::memcpy(&list, lists + sizeof(XShopList) * size_t(i), sizeof list);
        if (list.m_ShopId != -1) s_Lists.Add(list);
    }
    for (int32_t i = 0; i < definitionCount; ++i) {
        XShopItemDef definition;
        std::memcpy(&definition, definitions + sizeof(XShopItemDef) * size_t(i), sizeof definition);
        if (definition.m_Item != -1) s_Definitions.Add(definition);
    }
    handle.Release();
    return true;
}

// Pointers from FindDefinition and m_pShopList die here. The rows survive, but their definitions
// can no longer be found, so SelectRow and Buy do nothing afterwards.
void XHudShop::FreeTables()
{
    s_Lists.FreeArrayStorage();
    s_Definitions.FreeArrayStorage();
    if (g_pHudShop) g_pHudShop->m_pShopList = nullptr;
}

// A linear search in which the first of duplicate items wins. The result points into the table and
// is good until FreeTables.
const XShopItemDef* XHudShop::FindDefinition(int32_t item)
{
    for (int i = 0; i < s_Definitions.GetCount(); ++i)
        if (s_Definitions[i].m_Item == item) return &s_Definitions[i];
    return nullptr;
}

// ----- Opening and closing -----

bool XHudShop::OpenShop(int32_t shopId, bool hasKeeper, KWTrigger* trigger, KWItemHandler* keeperHandler)
{
    // A shop that already exists counts as success, and the arguments are then ignored. A false
    // answer covers both files that are not ready and a failed setup.
    if (g_pHudShop) return true;
    const HashCode subFile = hasKeeper ? kKeeperSubFile : kKioskSubFile;
    // Both requests are made before either answer is tested, so a main file that is not ready does
    // not hold back the request for the sub-file.
    const bool fileReady = EnsureGeoFileLoading(kFile, "XHudShop");
    const bool subFileReady = EnsureGeoSubFileLoading(kFile, subFile, "XHudShop");
    if (!fileReady || !subFileReady) {
        CloseShop();
        return false;
    }
    auto* shop = new XHudShop(reinterpret_cast<XHudScriptWnd**>(&g_pHudShop));
    // Set before loading, since FreeTables and the scene callback reach the shop through this
    // pointer.
    g_pHudShop = shop;
    bool ready = false;
    if (shop->LoadScript(uint32_t(hasKeeper ? kKeeperScript : kKioskScript), uint32_t(kFile), -1, kDefaultStart)) {
        shop->m_pKeeper = keeperHandler;
        shop->m_pTrigger = trigger;
        ready = shop->Setup(shopId);
    }
    // The mode, the HUD and the music are taken further down, so a failure here has none of them
    // to give back. The element is not deleted directly; it goes through StartClose, which also
    // nulls the global.
    if (!ready) {
        shop->m_ShopState = -1;  // never opened: the screen goes at its first tick
        shop->StartClose(reinterpret_cast<XHudScriptWnd**>(&g_pHudShop));
        return false;
    }
    XGameApp* app = App();
    if (app) app->PushMode(kShopMode);
    // Keeps the answer of the suspension, so that RestoreGame brings back those elements and no
    // others.
    s_SuspendedMask = g_Hud ? g_Hud->SuspendElements(0xFFFFFFFFu) : 0;
    if (app) app->m_WindowOrder.SetWindowDepth(shop->GetWindow(), kShopLayer);
    if (!shop->IsKeeperShop()) {
        // With no music playing, the quiet track is remembered instead, so RestoreMusic has a
        // valid id to play. The old lock value is saved before the lock is set, because it may
        // already have been held.
        shop->m_SavedMusic = g_SoundClient && g_SoundClient->m_MusicId != -1 ? g_SoundClient->m_MusicId
                                                                               : int32_t(uint32_t(kQuietMusic));
        shop->m_SavedMusicLock = g_GameItemEnv.m_MusicLock;
        g_GameItemEnv.m_MusicLock = 1;
        if (g_SoundClient) g_SoundClient->PlayMusic(kKioskMusic, 20, 20, 1, 0);
        shop->m_MusicTaken = 1;
    }
    return true;
}

// May be called with or without a shop. With one, the music returns at once while the element
// closes over later ticks, and RestoreGame pops the mode. Without one, a shop mode left on top is
// popped here.
void XHudShop::CloseShop()
{
    if (XGameView* view = XGameView::GetCurrent()) view->m_SkipScene = 0;
    FreeTables();
    if (XHudShop* shop = g_pHudShop) {
        shop->RestoreMusic();
        shop->StartClose(reinterpret_cast<XHudScriptWnd**>(&g_pHudShop));
        return;
    }
    XGameApp* app = App();
    if (app && app->GetTopMode() == kShopMode) app->PopMode(kShopMode, false);
}

// True without a shop and while one opens or closes; false in the two open states, 2 (keeper) and
// 7 (kiosk).
bool XHudShop::IsActive()
{
    const XHudShop* shop = g_pHudShop;
    return !shop || (shop->m_ShopState != 2 && shop->m_ShopState != 7);
}

// The flag makes a second call harmless and keeps a keeper shop, which does not take the music,
// from touching it.
void XHudShop::RestoreMusic()
{
    if (!m_MusicTaken) return;
    m_MusicTaken = 0;
    g_GameItemEnv.m_MusicLock = m_SavedMusicLock;
    if (g_SoundClient) g_SoundClient->PlayMusic(HashCode(uint32_t(m_SavedMusic)), 20, 20, 1, 0);
}

bool XHudShop::Setup(int32_t shopId)
{
    if (!LoadTables()) return false;
    m_pShopList = nullptr;
    // The search does not stop at a match, so the last list with this id is used.
    for (int i = 0; i < s_Lists.GetCount(); ++i)
        if (s_Lists[i].m_ShopId == shopId) m_pShopList = &s_Lists[i];
    if (!m_pShopList) return false;
    m_ShopId = shopId;
    if (!m_pPictureSwap) m_pPictureSwap = new KWTextureSwapList;
    // Rows must exist before the surplus menu items are cut from the end: with five rows, a menu
    // of eight items loses its last three.
    BuildRows();
    while (m_Items.GetCount() > m_Rows.GetCount()) RemoveItemAt(m_Items.GetCount() - 1);
    if (IsKeeperShop()) {
        m_ShopState = 0;
        m_Fade = 0.0f;
        m_Timeline.m_Rate = 0.5f;
        KeeperAnimation(kKeeperGreeting);
        AttachScene();
    } else {
        m_ShopState = 5;
        m_Timeline.m_Rate = 5.0f;
        // Centres the items among the slots, rounding down, and so must follow the trimming above.
        // With eight slots and five items the first used slot is (8 - 5) / 2 = 1, and the items
        // take slots 1 to 5.
        m_FirstVisibleRow = (kRowSlots - m_Items.GetCount()) / 2;
        if (g_SoundClient) g_SoundClient->FadeSfxDown(4, 1);
    }
    return true;
}

void XHudShop::KeeperAnimation(HashCode animation)
{
    // A keeper shop without a keeper handler (or with one that is no AI character) skips
    // the keeper's animations.
    if (!m_pKeeper || !IsKindOf(m_pKeeper, &XItemHandler_AI_Character::s_Class)) return;
    static_cast<XItemHandler_AI_Character*>(m_pKeeper)->PauseAIAndPlayAnimation(animation, false);
}

const KWScriptCallbacks* XHudShop::SceneCallbacks()
{
    // The table is static because the script keeps a pointer to it, and because
    // RestoreSceneCallbacks compares that address to tell whether the shop's callbacks are still
    // installed.
    static KWScriptCallbacks table{};
    const KWScriptCallbacks& usual = XItemHandler::DefaultScriptCallbacks();
    table = {&SceneChannelStart, usual.m_ChannelEnd, usual.m_CameraStart, nullptr};
    return &table;
}

void XHudShop::AttachScene()
{
    // The shop works without its scene: if the trigger, its item or the swap list is missing,
    // nothing is attached and nothing is recorded for DetachScene.
    int32_t index = -1;
    KWTrigger* trigger = g_TriggerManager.FindTriggerByEntity(kSceneEntity, &index);
    XItem* item = trigger ? trigger->GetItem() : nullptr;
    if (!item || index < 0 || !m_pPictureSwap) return;
    // An item that owns a swap list of its own frees it with itself, so the shop's list
    // must not take its place there.
    item->ShareTextureSwapList(m_pPictureSwap);
    // The index is stored rather than the item, so detaching looks the item up again and passes
    // over one that is gone.
    m_TriggerViews.Add(index);
    if (KWItemAnimator_Script* script = ScriptOf(item)) script->m_pCallbacks = SceneCallbacks();
}

// Touches a script only while it still carries the shop's table, so callbacks installed by others
// in the meantime stay. CanClose calls this on each closing tick, so it has to be repeatable.
void XHudShop::RestoreSceneCallbacks()
{
    for (int i = 0; i < m_TriggerViews.GetCount(); ++i) {
        KWTrigger* trigger = g_TriggerManager.GetTrigger(m_TriggerViews[i]);
        KWItemAnimator_Script* script = ScriptOf(trigger ? trigger->GetItem() : nullptr);
        if (script && script->m_pCallbacks == SceneCallbacks()) XItemHandler::InstallScriptCallbacks(script);
    }
}

// Restoring the callbacks walks the same index list, so the list is emptied last. Exit and the
// destructor both call this; the second call finds an empty list.
void XHudShop::DetachScene()
{
    for (int i = 0; i < m_TriggerViews.GetCount(); ++i) {
        KWTrigger* trigger = g_TriggerManager.GetTrigger(m_TriggerViews[i]);
        if (XItem* item = trigger ? trigger->GetItem() : nullptr) item->UnshareTextureSwapList(m_pPictureSwap);
    }
    RestoreSceneCallbacks();
    m_TriggerViews.SetCount(0);
}

// ----- Rows -----

void XHudShop::BuildRows()
{
    // Without a shop list or a player the result is no rows.
    m_Rows.SetCount(0);
    if (!m_pShopList || !g_PlayerHandler) return;
    const int32_t scrap = Scrap();
    for (const XShopList::Entry& entry : m_pShopList->m_Entries) {
        // Skipped entries leave no gap, so a row number can differ from the entry number. What is
        // skipped depends on the tables alone, not on the inventory, so a rebuild after a purchase
        // keeps each item on its row.
        if (entry.m_Item == -1 || entry.m_Item == 0x48000007 || entry.m_Item == 0x4700001f) continue;
        const XShopItemDef* definition = FindDefinition(entry.m_Item);
        if (!definition) continue;
        XShopRow row;
        row.m_Item = entry.m_Item;
        row.m_Price = entry.m_Price;
        row.m_Affordable = scrap >= entry.m_Price ? 1 : 0;
        FillRowState(row, *definition);
        // A tracked item must be both affordable and addable. With 50 scrap and a price of 40, an
        // item already at its maximum is affordable but not buyable. An untracked item needs only
        // the scrap.
        row.m_Buyable = row.m_Affordable;
        if (row.m_Affordable && row.m_Tracked) row.m_Buyable = row.m_CanAdd;
        m_Rows.Add(row);
    }
}

// The collectible and weapon part rows stand for sets, so their count is the number of different
// members held, not the amount of one item. Other rows ask the player's table; without a table or
// a maximum they are untracked and can be added at any time.
void XHudShop::FillRowState(XShopRow& row, const XShopItemDef& definition)
{
    if (row.m_Item == kCollectibleRow || row.m_Item == kWeaponPartRow) {
        const bool parts = row.m_Item == kWeaponPartRow;
        row.m_Tracked = 1;
        row.m_Maximum = parts ? kWeaponParts : kCollectibles;
        row.m_Count = parts ? CountHeld(WeaponParts(), kWeaponParts) : CountHeld(kCollectibleIds, kCollectibles);
        row.m_CanAdd = row.m_Count < row.m_Maximum ? 1 : 0;
        return;
    }
    const HashCode item(uint32_t(row.m_Item));
    XInventoryTable* table = TableOf(uint32_t(row.m_Item));
    const int32_t maximum = table ? table->GetMaxCount(item) : -1;
    if (!table || maximum == -1) {
        row.m_Tracked = 0;
        row.m_Count = row.m_Maximum = -1;
        row.m_CanAdd = 1;
        return;
    }
    row.m_Tracked = 1;
    row.m_Maximum = maximum;
    row.m_Count = table->GetCount(item);
    // These are the same two answers that Buy accepts from Add, so keep both places in step.
    const int32_t answer = table->CanAdd(item, definition.m_Amount);
    row.m_CanAdd = answer == 1 || answer == 4 ? 1 : 0;
}

// Two id ranges form one row sequence: 0x46000015 to 0x46000018 give rows 0 to 3, and 0x4600002c
// to 0x4600002f give 4 to 7, so 0x4600002d is row 5. Other ids give -1, which SelectRow and Buy
// refuse.
int32_t XHudShop::RowOfKeyId(int32_t id)
{
    if (id >= 0x46000015 && id < 0x46000015 + 4) return id - 0x46000015;
    if (id >= 0x4600002c && id < 0x4600002c + 4) return 4 + (id - 0x4600002c);
    return -1;
}

const XShopItemDef* XHudShop::SelectedDefinition() const
{
    if (m_SelectedRow < 0 || m_SelectedRow >= m_Rows.GetCount()) return nullptr;
    return FindDefinition(m_Rows[m_SelectedRow].m_Item);
}

void XHudShop::SetTextAlpha(int32_t id, float alpha)
{
    if (XHudTextChannel* text = FindText(id)) text->SetAlpha(alpha);
}

// Redraws everything that depends on the selected row. It also serves as the refresh after a
// purchase and as the way back from a notice, so it must stay callable for the row already
// selected.
void XHudShop::SelectRow(int32_t index)
{
    if (index < 0 || index >= m_Rows.GetCount() || IsClosing()) return;
    const XShopItemDef* definition = FindDefinition(m_Rows[index].m_Item);
    if (!definition) return;
    m_SelectedRow = index;
    const XShopRow& row = m_Rows[index];
    for (int32_t id : {kPriceText, kScrapText}) {
        // The channel's id is also its text id. Setting it again expands its tags afresh, which
        // needs m_SelectedRow to be updated first because ResolveTag reads the row from there.
        SetText(id, id);
        SetTextAlpha(id, 1.0f);
    }
    XGameApp* app = App();
    if (IsKeeperShop()) {
        KWWideString name, description;
        if (app) {
            app->GetText(definition->m_NameText, name, "");
            app->GetText(definition->m_DescriptionText, description, "");
        }
        // The keeper shop shows name and description in a single scrolling channel, and the
        // trailing blanks leave a gap behind the text. The kiosk has a channel for each.
        name.AppendText(" - ");
        name.Append(description);
        name.AppendText("                ");
        SetText(kNameText, name);
    } else {
        SetText(kNameText, definition->m_NameText);
        SetText(kDescriptionText, definition->m_DescriptionText);
        SetTextAlpha(kDescriptionText, 1.0f);
    }
    SetTextAlpha(kNameText, 1.0f);
    if (row.m_Tracked) {
        SetText(kCountText, kCountText);
        SetTextAlpha(kCountText, 1.0f);
    } else {
        // An untracked row holds -1 for count and maximum, so the text is emptied instead of
        // showing those.
        SetText(kCountText, "");
    }
    if (XHudModelBinding* marker = FindModelBinding(kFullMarker)) marker->SetShown(!row.m_CanAdd);
    if (XHudScriptWnd* display = FindChild(kDisplayChild))
        display->SetObjectModel(kDisplayChild, int32_t(definition->m_Model), int32_t(definition->m_ModelFile));
    SetObjectModel(kDisplayChild, int32_t(definition->m_Model), int32_t(definition->m_ModelFile));
    // Highlights are numbered by slot, not by row: row 2 with a first slot of 1 lights slot 3.
    for (int i = 0; i < kRowSlots; ++i)
        SetModelModel(kFirstHighlight + i, i == index + m_FirstVisibleRow ? kHighlightOn : kHighlightOff, -1);
    ShowArrows();
    if (m_pPictureSwap) m_pPictureSwap->Add(kPictureTexture, nullptr, HashCode(definition->m_Picture));
    // Ends what OnItemDeselected started (sound and fading texts) and drops a running notice. A
    // caller that wants a notice must therefore show it after selecting.
    StopAmbient();
    m_FlashTexts = 0;
    m_NoticeCountdown = -1;
}

// Bit 1 is XHudChildLink::kShown. The up arrow goes on the first row and the down arrow on the
// last, so a single row shows neither. OnChildEnter applies the same rule.
void XHudShop::ShowArrows()
{
    const int32_t last = m_Rows.GetCount() - 1;
    if (XHudChildLink* up = FindChildLink(kUpArrow)) up->flags = m_SelectedRow != 0 ? up->flags | 1 : up->flags & ~1;
    if (XHudChildLink* down = FindChildLink(kDownArrow))
        down->flags = m_SelectedRow != last ? down->flags | 1 : down->flags & ~1;
}

// Turns a set row into the first member the player lacks and returns false, so the purchase goes
// on with that item. True means the set is complete and there is nothing to buy. Any other item
// passes through unchanged with false.
bool XHudShop::SpecialPurchase(int32_t& itemId)
{
    int32_t missing;
    if (itemId == kCollectibleRow) missing = FirstMissing(kCollectibleIds, kCollectibles);
    else if (itemId == kWeaponPartRow) missing = FirstMissing(WeaponParts(), kWeaponParts);
    else return false;
    if (missing == -1) return true;
    itemId = missing;
    return false;
}

bool XHudShop::Buy(int32_t index)
{
    if (index < 0 || index >= m_Rows.GetCount()) return false;
    const XShopItemDef* definition = FindDefinition(m_Rows[index].m_Item);
    if (!definition) return false;
    // A copy, so the price and item do not depend on m_Rows, which AfterPurchase rebuilds.
    const XShopRow row = m_Rows[index];
    if (!row.m_Buyable) {
        // A full item is reported before a lack of scrap: when both apply, the player sees the
        // full notice.
        if (!row.m_CanAdd) ShowNotice(kFullNotice);
        else if (!row.m_Affordable) ShowNotice(kPoorNotice);
        PlayMenuSound(kRefusedSound);
        return false;
    }
    int32_t item = row.m_Item;
    if (SpecialPurchase(item)) return true;
    XInventoryTable* table = TableOf(uint32_t(item));
    // The item is added before the scrap is taken, so a refusal by the table costs nothing. For a
    // set row the amount comes from the row's own definition, while the item is the missing
    // member.
    const int32_t answer = table ? table->Add(HashCode(uint32_t(item)), definition->m_Amount) : 0;
    if (answer == 1 || answer == 4) {
        // A purchase clamped by the table's maximum (4) costs the full price.
        if (XInventoryTable* scrap = TableOf(uint32_t(kScrap))) scrap->Remove(kScrap, row.m_Price);
        AfterPurchase(index, true);
        PlayMenuSound(kBoughtSound);
        return true;
    }
    PlayMenuSound(kRefusedSound);
    return false;
}

void XHudShop::AfterPurchase(int32_t index, bool purchased)
{
    // The order matters: the rows take in the new counts and scrap, SelectRow shows them and
    // clears any notice, and only then can the purchase notice be set.
    BuildRows();
    SelectRow(index);
    if (!purchased) return;
    KeeperAnimation(kKeeperThanks);
    ShowNotice(kBoughtNotice);
}

// Borrows the text channel that normally shows the item; when the countdown ends, Update calls
// SelectRow to put the item's text back.
void XHudShop::ShowNotice(int32_t textId)
{
    SetText(IsKeeperShop() ? kNameText : kDescriptionText, textId);
    m_NoticeCountdown = kNoticeFrames;
}

// n counts down from kNoticeFrames. The notice fades in by 0.1 per update while n is at least 170,
// stays at full strength down to 41, then fades out: 40 gives 1.0, 20 gives 0.5.
float XHudShop::NoticeAlpha(int32_t n)
{
    if (n >= 170) return float(kNoticeFrames - n) * 0.1f;
    if (n >= 41) return 1.0f;
    return float(n) * 0.025f;
}

// ----- Per frame -----

KWWnd* XHudShop::GetEffectWindow() { return GetFirstItemView(); }

// Starts the sound if it is not playing and otherwise only adjusts its volume, so it can be called
// on each update. With an effects volume of 80 and a volume of 0.5, the kiosk plays at 40 and the
// keeper shop at 20.
void XHudShop::Ambient(float volume)
{
    if (!m_Ambient.FindVoice(kAmbientSound)) m_Ambient.m_Voices.Play(kAmbientSound);
    const int32_t sfx = g_SoundClient ? g_SoundClient->GetSfxVolume() : 100;
    const float scale = IsKeeperShop() ? 0.5f : 1.0f;
    m_Ambient.m_Voices.SetVolumeOfSound(kAmbientSound, int32_t(float(sfx) * volume * scale));
}

void XHudShop::StopAmbient()
{
    if (m_Ambient.FindVoice(kAmbientSound)) m_Ambient.StopSound(kAmbientSound);
}

// States 0 and 1 open, 2 is open, 3 and 4 close. State 1 lasts until the camera has settled on the
// scene.
void XHudShop::KeeperFlow()
{
    KWItemHandler* camera = g_CameraItem ? g_CameraItem->m_pHandler : nullptr;
    if (!camera) {
        // Without a camera the opening ends at once and the closing still proceeds.
        if (m_ShopState == 0 || m_ShopState == 1) m_ShopState = 2;
        else if (m_ShopState == 3) m_ShopState = 4;
    } else if (!(m_ShopState == 2 && m_Fade >= 1.0f)) {
        // One state step per update. The shop drives the camera itself here until it is open and
        // fully faded in, and again while closing.
        if (m_ShopState == 0) m_ShopState = 1;
        else if (m_ShopState == 1 && g_CameraHandler && g_CameraHandler->IsCameraSettled(0.05f)) m_ShopState = 2;
        else if (m_ShopState == 3) m_ShopState = 4;
        camera->Update();
    }
    // Ten updates for a full fade. It runs independently of the state steps, so closing early
    // fades out from whatever value was reached.
    m_Fade = m_ShopState <= 2 ? std::min(1.0f, m_Fade + 0.1f) : std::max(0.0f, m_Fade - 0.1f);
    for (int32_t id : {kPriceText, kCountText, kKeeperTextB, kKeeperTextA, kScrapText}) SetTextAlpha(id, m_Fade);
}

// The cover rises and falls twice: 5 up and 6 down to open, 8 up and 9 down to close. State 7 is
// the open shop and 10 the end, which CanClose waits for.
void XHudShop::KioskFlow()
{
    KWWnd* window = GetEffectWindow();
    switch (m_ShopState) {
    case 5:
        m_Fade += kCoverStep;
        if (m_Fade >= 1.0f) m_Fade = 1.0f, m_ShopState = 6;
        break;
    case 6:
        m_Fade -= kCoverStep;
        if (m_Fade <= 0.0f) {
            m_Fade = 0.0f;
            m_ShopState = 7;
            if (window) window->m_Flags |= kCoveredFlag;
        }
        break;
    case 7: m_Fade = 0.0f; break;
    case 8:
        if (window) window->m_Flags &= ~kCoveredFlag;
        m_Fade += kCoverStep;
        if (m_Fade >= 1.0f) {
            m_Fade = 1.0f;
            m_ShopState = 9;
            if (g_SoundClient) g_SoundClient->FadeSfxUp(4);
        }
        break;
    case 9:
        m_Fade -= kCoverStep;
        if (m_Fade <= 0.0f) {
            m_Fade = 0.0f;
            m_ShopState = 10;
            if (window) window->m_Flags &= ~kCoveredFlag;
        }
        break;
    default: m_Fade = 0.0f; break;
    }
    // Rewrites the effect on each update. In state 7 the fade is 0, so the effect is cleared here
    // first, and Update may then switch on its flicker for the same frame.
    if (window) {
        if (m_Fade > 0.0f) {
            window->m_Effects = 0x2;
            window->m_EffectParams.strength2 = m_Fade;
            window->m_EffectParams.reserved3 = 1;
        } else {
            window->m_Effects = 0;
        }
    }
    // Set while the kiosk is fully open and cleared in every other kiosk state, so the scene is
    // back as soon as closing begins.
    if (XGameView* view = XGameView::GetCurrent()) view->m_SkipScene = m_ShopState == 7 ? 1 : 0;
    if (m_ShopState == 5 || m_ShopState == 6 || m_ShopState == 8 || m_ShopState == 9) Ambient(m_Fade);
    else StopAmbient();
}

void XHudShop::Update()
{
    if (m_ShopState >= 0 && m_ShopState <= 4) KeeperFlow();
    else if (m_ShopState >= 5 && m_ShopState <= 10) KioskFlow();
    // Only an open shop (keeper 2, kiosk 7) takes input: nothing is bought or left while
    // it opens or closes.
    if (m_ShopState != 2 && m_ShopState != 7) return;
    XGameApp* app = App();
    if (IsKeeperShop()) {
        const bool covered = (app && (app->IsPauseScreenOpen() || app->IsPadScreenOpen())) ||
                             (g_SaveGameManager && g_SaveGameManager->IsBusy());
        // Scaled by the frame factor: at 1.0 the screen fades out or in over ten updates when a
        // pause or pad screen or a busy save covers it.
        const float step = 0.1f * g_FrameRate.frameFactor;
        m_Alpha = std::clamp(m_Alpha + (covered ? -step : step), 0.0f, 1.0f);
    } else if (ModeOnTop(XGameApp::kModeDemoExit)) {
        StopAmbient();
    } else {
        // The timer comes round every 160 updates, and then one time in six a flicker of 20 to 39
        // updates begins.
        if (m_AmbientTimer-- <= 1) {
            if (g_Random.Next() % 6 == 0) m_AmbientLength = 20 + int32_t(g_Random.Next() % 20);
            m_AmbientTimer = 160;
        }
        KWWnd* window = GetEffectWindow();
        if (m_AmbientLength > 0) {
            --m_AmbientLength;
            if (window) {
                window->m_Effects |= 0x2;
                window->m_EffectParams.strength2 = 0.2f;
                window->m_EffectParams.reserved3 = 0;
            }
            Ambient(1.0f);
        } else {
            if (window) window->m_Effects &= ~0x2u;
            StopAmbient();
        }
    }
    // The colour's top byte counts 128 as full, so a text at 128 is set to 0.75 and one at 64 to
    // 0.25. This runs from a keeper row's deselection until the next SelectRow.
    if (m_FlashTexts) {
        for (int32_t id : {kNameText, kDescriptionText}) {
            XHudTextChannel* text = FindText(id);
            if (text) text->SetAlpha(float(text->m_Colour >> 24) / 128.0f - 0.25f);
        }
    }
    // -1 means no notice is running. When the count runs out, selecting the same row again
    // restores the borrowed text and its alpha.
    if (m_NoticeCountdown != -1) {
        if (--m_NoticeCountdown <= 0) {
            m_NoticeCountdown = -1;
            SelectRow(m_SelectedRow);
        } else {
            SetTextAlpha(IsKeeperShop() ? kNameText : kDescriptionText, NoticeAlpha(m_NoticeCountdown));
        }
    }
    if (!IsKeeperShop()) {
        // OnItemSelected sets 10 frames in a kiosk, so the lock opens on the tenth update after a
        // move.
        if (m_InputLockFrames > 0) {
            --m_InputLockFrames;
            m_InputLocked = m_InputLockFrames > 0;
        }
        ShowArrows();
    }
    XMenuScreen::Update();
}

// ----- Closing -----

void XHudShop::RestoreGame()
{
    // Runs once, as both CanClose and Exit may reach it.
    if (m_Restored) return;
    m_Restored = 1;
    if (m_pTrigger) static_cast<XTrigger_Shop*>(m_pTrigger)->StartCutscenes();
    XGameApp* app = App();
    if (app && app->GetTopMode() == kShopMode) app->PopMode(kShopMode, false);
    // Shows only elements that this shop suspended and that are still suspended: a saved mask of
    // 0x7 against a current 0x5 shows 0x5.
    if (g_Hud) g_Hud->Show(s_SuspendedMask & g_Hud->m_SuspendedMask);
    s_SuspendedMask = 0;
}

// More than a question: each call while closing may push the shutdown one step on. False keeps the
// element alive so that its fades and timeline can finish.
bool XHudShop::CanClose()
{
    if (m_ShopState < 0) return true;  // never opened
    if (!XHudInteractiveWnd::CanClose()) return false;
    if (m_pPictureSwap) m_pPictureSwap->Remove(kPictureTexture);
    if (IsKeeperShop()) {
        RestoreSceneCallbacks();
        // Closing may begin in any state up to 3, even before the shop is open. The timeline then
        // plays back to before its first key instead of jumping, and KeeperFlow moves 3 on to 4.
        if (m_ShopState <= 3 && m_ShopState != 4) {
            m_ShopState = 3;
            m_Timeline.m_Rate = 0.6f;
            XHudScriptWnd::GoToKey(float(kBeforeFirst), false);
            return false;
        }
        // State 4 waits for the timeline played back above.
        if (GetCurrentKey() != kBeforeFirst) return false;
        Exit();
        return true;
    }
    // Closing starts from state 7 alone, so a kiosk closed during its opening first finishes
    // opening.
    if (m_ShopState == 7) m_ShopState = 8;
    // The game gets its mode and HUD back while the cover is still fading out. If another mode
    // lies on top, this waits, and Exit does it at the latest.
    if ((m_ShopState == 9 || m_ShopState == 10) && ModeOnTop(kShopMode)) RestoreGame();
    if (m_ShopState != 10) return false;
    Exit();
    return true;
}

void XHudShop::Exit()
{
    // The trigger may have been removed while the shop was open, so it is checked against the
    // manager before RestoreGame uses it.
    if (m_pTrigger && g_TriggerManager.IndexOfTrigger(m_pTrigger) < 0) m_pTrigger = nullptr;
    RestoreGame();
    DetachScene();
    StopAmbient();
    if (!IsKeeperShop() && g_SoundClient) g_SoundClient->FadeSfxUp(1);
}

// ----- Hooks -----

void XHudShop::OnScriptLoaded()
{
    for (int32_t id : {kDisplayChild, kUpArrow, kDownArrow}) AttachChild(id);
    XMenuScreen::OnScriptLoaded();
}

void XHudShop::OnChildAttached(XHudChildLink& link)
{
    if (!link.element) return;
    if (link.id == kDisplayChild) {
        // Jumps to the first key, then plays to the end from there.
        link.element->GoToKey(0.0f, true);
        link.element->GoToKey(float(kTimelineEnd), false);
        if (const XShopItemDef* definition = SelectedDefinition()) {
            link.element->SetObjectModel(kDisplayChild, int32_t(definition->m_Model), int32_t(definition->m_ModelFile));
            // The model is drawn in item view A, so the element's own binding of the same id is
            // hidden to avoid a second copy.
            if (XHudObjectBinding* own = FindObjectBinding(kDisplayChild)) own->SetShown(false);
            ShowInViewA(kDisplayChild, true);
        }
    } else if (link.id == kUpArrow || link.id == kDownArrow) {
        if (link.element->GetCurrentKey() != 1) link.element->GoToKey(1.0f, true);
        link.element->GoToKey(float(kTimelineEnd), false);
    }
}

bool XHudShop::OnChildEnter(XHudChildLink& link)
{
    // The answer becomes the link's shown state, so the arrows follow the rule of ShowArrows from
    // the moment they enter.
    if (IsKeeperShop()) return true;
    const int32_t last = m_Rows.GetCount() - 1;
    if (link.id == kUpArrow) return m_SelectedRow != 0;
    if (link.id == kDownArrow) return m_SelectedRow != last;
    return true;
}

bool XHudShop::OnObjectEnter(XHudObjectBinding& binding)
{
    // Nothing is shown before Setup has given the shop its id, and the display object is left to
    // item view A.
    if (m_ShopId < 0 || binding.id == kDisplayChild) return false;
    int32_t slot = -1;
    // Three id ranges make up eight slots: 0 to 3, then 4, then 5 to 7. For example 0x15000068 is
    // slot 6. Slots beyond the last row stay hidden.
    if (binding.id >= 0x1500000a && binding.id < 0x1500000a + 4) slot = binding.id - 0x1500000a;
    else if (binding.id == 0x1500003c) slot = 4;
    else if (binding.id >= 0x15000067 && binding.id < 0x15000067 + 3) slot = 5 + (binding.id - 0x15000067);
    if (slot < 0) return XMenuScreen::OnObjectEnter(binding);
    if (slot >= m_Rows.GetCount()) return false;
    if (const XShopItemDef* definition = FindDefinition(m_Rows[slot].m_Item))
        SetObjectModel(binding.id, int32_t(definition->m_Icon), int32_t(uint32_t(kFile)));
    return true;
}

bool XHudShop::OnModelEnter(XHudModelBinding& binding)
{
    const int32_t highlight = binding.id - kFirstHighlight;
    // Only highlights under a menu item appear: with a first slot of 1 and five items, those are 1
    // to 5.
    if (highlight >= 0 && highlight < kRowSlots)
        return highlight >= m_FirstVisibleRow && highlight < m_FirstVisibleRow + m_Items.GetCount();
    if (binding.id == kFullMarker)
        return m_SelectedRow >= 0 && m_SelectedRow < m_Rows.GetCount() && !m_Rows[m_SelectedRow].m_CanAdd;
    return XMenuScreen::OnModelEnter(binding);
}

bool XHudShop::OnTextEnter(XHudTextChannel& text)
{
    // In the keeper shop the texts start blank until SelectRow fills them, and the name channel is
    // made to scroll along its first axis.
    if (!IsKeeperShop()) return true;
    if (text.m_Id == kNameText) {
        text.SetLiteralText(" ");
        text.m_ScrollSpeed[0] = -30.0f;
        text.m_Flags |= XHudTextChannel::kScrolling;
    } else if (text.m_Id == kPriceText || text.m_Id == kScrapText || text.m_Id == kCountText) {
        text.SetLiteralText(" ");
    }
    return true;
}

bool XHudShop::ResolveTag(XHudTextChannel& text, KWWideString& tag)
{
    char name[32] = {};
    if (!XHudTextChannel::TagName(tag, name, int(sizeof name))) return XMenuScreen::ResolveTag(text, tag);
    // Tags about the current item index m_Rows, so without a valid selection they fall through to
    // the base class. Each tag is answered only in its own text channel.
    const bool selected = m_SelectedRow >= 0 && m_SelectedRow < m_Rows.GetCount();
    if (text.m_Id == kScrapText && std::strcmp(name, "(SCRAPCOUNT)") == 0) {
        FormatNumber(tag, Scrap());
        return true;
    }
    if (text.m_Id == kCountText && selected) {
        if (std::strcmp(name, "(CURRENTITEMCOUNT)") == 0) {
            FormatNumber(tag, m_Rows[m_SelectedRow].m_Count);
            return true;
        }
        if (std::strcmp(name, "(CURRENTITEMMAX)") == 0) {
            FormatNumber(tag, m_Rows[m_SelectedRow].m_Maximum);
            return true;
        }
    }
    if (text.m_Id == kPriceText && selected && std::strcmp(name, "(CURRENTITEMCOST)") == 0) {
        const int32_t price = m_Rows[m_SelectedRow].m_Price;
        // A price of 0 is shown as a word, with a built-in fallback for when the text cannot be
        // fetched.
        if (price != 0) {
            FormatNumber(tag, price);
        } else {
            KWWideString free;
            XGameApp* app = App();
            if (!app || !app->GetText(kFreeText, free, nullptr)) free.AssignText("!!FREE!!");
            tag.Assign(free);
        }
        return true;
    }
    return XMenuScreen::ResolveTag(text, tag);
}

bool XHudShop::OnItemAction(XHudMenuItem* item, int32_t action, XHudScriptWnd* window)
{
    (void)window;
    if (action == kBackAction) {
        CloseShop();
        return true;
    }
    // A select on a row counts as handled even if the purchase is refused; Buy gives the player
    // the feedback itself.
    const int32_t row = RowOfKeyId(item->id);
    if (action == kActionSelect && row >= 0) {
        Buy(row);
        return true;
    }
    return false;
}

void XHudShop::OnItemSelected(XHudMenuItem* item, XHudScriptWnd* window)
{
    (void)window;
    if (IsKeeperShop()) m_Timeline.m_Rate = 0.2f;
    SelectRow(RowOfKeyId(item->id));
    if (!IsKeeperShop()) {
        m_InputLockFrames = 10;
        m_InputLocked = true;
    }
}

// m_SelectedRow stays as it was. In the keeper shop the texts fade, the picture goes and the
// ambient sound plays until SelectRow ends this state.
void XHudShop::OnItemDeselected(XHudMenuItem* item, XHudScriptWnd* window)
{
    (void)item, (void)window;
    if (IsKeeperShop()) {
        m_FlashTexts = 1;
        if (m_pPictureSwap) m_pPictureSwap->Remove(kPictureTexture);
        Ambient(1.0f);
        if (!IsClosing()) PlayMenuSound(kMoveSound);
        if (XHudModelBinding* marker = FindModelBinding(kFullMarker)) marker->SetShown(false);
        return;
    }
    if (!IsClosing()) PlayMenuSound(kMoveSound);
}

bool XHudShop::CanTakeInput(bool& blockedByBusyItem)
{
    blockedByBusyItem = false;
    // Input needs the shop mode on top, so a screen opened over the shop or a running save blocks
    // it.
    if (!ModeOnTop(kShopMode) || (g_SaveGameManager && g_SaveGameManager->IsBusy())) return false;
    return XHudInteractiveWnd::CanTakeInput(blockedByBusyItem);
}

bool XHudShop::SelectItem(int32_t index, bool jump, bool deferred)
{
    (void)deferred;
    // Selection is never deferred here, whatever the caller asks for.
    return XHudInteractiveWnd::SelectItem(index, jump, false);
}

void XHudShop::GetNavigationActions(int32_t& up, int32_t& down, int32_t& left, int32_t& right)
{
    up = kUpAction;
    down = kDownAction;
    left = kLeftAction;
    right = kRightAction;
}
