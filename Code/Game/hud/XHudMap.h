#pragma once
// XHudMap: the inventory's live map, a child view window of the inventory's owning
// window. It renders the level's map model (an entity of the shared file 0x010000c2)
// from above with a camera of its own that follows the player, lets the player scroll
// it up to 20 units each way while the inventory is open, and draws icons over it: the
// player's arrow and one icon for each pickup, NPC and map-highlight trigger of the
// level. Icons whose trigger left the trigger manager are hidden and never read again.
#include "Code/Game/hud/XHudMapIcon.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/pc/PCCamera.h"
#include "Kordwell/render/KWViewWnd.h"

#include <cstdint>

class KWGeoFile;
class KWItem;

class XHudMap : public KWViewWnd {
public:
    static constexpr HashCode kMapFile = 0x010000c2;
    // Icon textures of the map file by kind.
    static constexpr HashCode kIconTextures[6] = {0x06000021, 0x06000023, 0x0600001a,
                                                  0x0600001b, 0x06000024, 0x06000022};
    static constexpr float kPlayerIconSize = 7.5f, kIconSize = 5.0f;
    static constexpr float kScrollLimit = 20.0f, kCameraHeight = 43.0f, kIconHeight = 0.1f;
    static constexpr float kFieldOfView = 0.7853982f;
    static constexpr uint16_t kClipSize = 1024;
    // The camera's command-log bit.
    static constexpr uint32_t kCameraLogBit = 0x1;
    // Scroll axes: left/right and up/down action pairs.
    static constexpr int kScrollLeft = 24, kScrollRight = 25, kScrollUp = 22, kScrollDown = 23;
    // Lists by icon kind: 3, 4, 2, 1 and 5 (NPCs and NPC-like highlights).
    enum List { kList3, kList4, kList2, kList1, kListNpc, kListCount };

    XHudMap();
    // Deletes the map item, leaves the global pointer when it names this map and frees
    // the icon lists.
    ~XHudMap() override;

    // CreateMapItem, BuildIconLists, SetUpCamera; false when the map item cannot be made.
    bool Init(int32_t mapEntity);
    // The map model as an item of its own; false (and no item) when the map file is not
    // loaded or the entity makes no animator.
    bool CreateMapItem(int32_t entity);
    void BuildIconLists();
    // Clip size, position above the player, target below, field of view.
    void SetUpCamera() override;
    void RefreshIcons();
    // One frame of scrolling while the inventory is on top.
    void Scroll();
    void DrawIcons();
    void DrawIcon(const XHudMapIcon& icon);
    // The first rectangle activates the map and asks for an icon refresh.
    void SetRect(const int32_t rect[4]);
    void SetAlpha(float alpha) { m_Alpha = alpha; }

    bool OnUpdate() override;
    bool OnDraw() override;

    // The list an icon kind goes to (-1: none).
    static int ListOfKind(int32_t kind);
    const GrowableArray<XHudMapIcon>& GetList(List list) const { return m_Lists[list]; }

    PCCamera m_Camera;
    float m_Alpha = 0.0f;
    KWItem* m_pMapItem = nullptr;
    XHudMapIcon m_PlayerMarker;
    float m_ScrollX = 0.0f, m_ScrollZ = 0.0f;
    uint8_t m_Active = 0;
    uint8_t m_IconsDirty = 0;
    uint8_t m_Moved = 0;
    GrowableArray<XHudMapIcon> m_Lists[kListCount];

private:
    void LogCamera(const char* format, const KWVector& v);
    // The icon's source trigger, or null when it left the trigger manager.
    static KWTrigger* LiveSource(const XHudMapIcon& icon);
    KWGeoFile* m_pMapFile = nullptr;
};

// The live map; null when there is none.
extern XHudMap* g_HudMap;
