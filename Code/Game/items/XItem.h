#pragma once
// XItem: the game's item. On top of the engine item it sits in up to 17 game item lists
// (through its own nodes) so that game code finds items by role, keeps the activity
// state and the handler's words (the low byte of the second is the item kind), a fade
// toward a target alpha, and the point its contact probe found.
#include "Kordwell/core/HashCode.h"
#include "Kordwell/world/KWItem.h"

#include <cstdint>

class XItem : public KWItem {
public:
    static constexpr int kListCount = 17;
    // Placement flags of the game: killed (deleted on a later world update), to be
    // removed on the next world update, one-shot (cleared after the item's update).
    enum : uint16_t { FLAG_ONE_SHOT = 0x0008, FLAG_KILLED = 0x0010, FLAG_GAME_REMOVE = 0x0100 };
    // Update flags: run UpdateFade every frame; run the physics post-update.
    enum : uint8_t { UPDATE_FADE = 0x01, UPDATE_PHYSICS_POST = 0x02 };
    // The translucent bit of the render state: the colour's alpha scales the item.
    static constexpr uint16_t kTranslucentFlag = 0x0002;
    // The locator an item's animators answer with its contact probe.
    static constexpr uint32_t kContactProbeLocator = 0x10000002;

    XItem();
    // Leaves the game lists; clears the owner trigger's item when it is this one.
    ~XItem() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    const char* GetName() const override { return "XItem"; }
    int GetSize() const override { return int(sizeof(XItem)); }

    static void* Create();
    static const KWClassRecord s_Class;

    // Links and unlinks the item's nodes so that it is in game list i exactly when bit
    // i of the mask is set; new members go to the front.
    void SetListMask(uint32_t mask);
    float GetDistanceSquared(const KWVector& point) const;
    float GetDistanceSquaredXZ(const KWVector& point) const;
    // Stores the zone code of the position; a change calls the handler's zone change
    // with the previous code.
    void UpdateLocation(const KWVector& position);
    // The hash code in the loaded image of the item's geometry file; -1 when not loaded.
    HashCode GetGeoFileCode() const;
    // Sets or clears bit 2 of the engine list membership.
    void SetEnvListBit2(bool flag);
    // One frame of the fade toward the target; at 1 the fade stops being updated.
    void UpdateFade();
    // The target fade, clamped to 0..1; the fade-changed bit (UPDATE_FADE) is set when
    // it differs from the current fade.
    void SetFadeLevel(float level);
    // The current fade at once, clamped to 0..1; the fade-changed bit is set when it
    // differs from the target. Neither clears the bit.
    void SetCurrentFade(float value);
    // Asks the item's animators for the contact probe locator and tests its sphere (a
    // capsule for a capsule locator) against the map and the collidable items. False
    // without a locator; true otherwise. Only a probe clear of everything stores its
    // position as the probe point and sets the probe flag.
    bool ProbeContactPoint();
    // Marks the item killed and tells its owner trigger, once.
    void Kill();
    bool IsKilled() const { return (m_Flags & FLAG_KILLED) != 0; }
    uint8_t GetKind() const { return uint8_t(m_HandlerWords[1] & 0xFF); }
    // The item whose node i this is (the node's data word), or null.
    static XItem* FromGameNode(KWListNode* node)
    {
        void* data = node ? static_cast<KWListNodeEx*>(node)->m_pOwnerOrData : nullptr;
        return data != node ? static_cast<XItem*>(data) : nullptr;
    }

    KWListNodeEx m_GameNodes[kListCount];
    int32_t m_RequestedActivity = 0;
    int32_t m_CurrentActivity = 0;
    KWVector m_ProbePoint{0, 0, 0, 0};
    float m_HandlerFloat = -1.0f;
    float m_TargetFade = 1.0f;
    float m_CurrentFade = 0.0f;
    int32_t m_HandlerWords[2] = {0, -1};
    uint32_t m_GameListMask = 0;
    uint8_t m_ProbeFlag = 0;
    // The contact-probe mode (the watch-bot sets 2).
    uint8_t m_ProbeMode = 0;
    uint8_t m_UpdateFlags = 0;

    // Resets every game node to unlinked (data word = the node).
    void ResetGameNodes();
};

// XItem::SetListMask for a non-null item.
void SetItemListMask(XItem* item, uint32_t mask);
// The fade's smoothing step from c toward t at rate r, scaled by the frame factor.
float SmoothFadeStep(float c, float t, float r, float frameFactor);
