#pragma once
// XHudMarkerOverlay: the HUD element of bit 0x100. It puts a small sprite above every
// nearby target of the weapon the player holds, and above pickups and map highlights
// when the player owns the detector upgrades. Markers grow as their target comes
// closer, go at once beyond 80 units and fade out when their target goes away.
#include "Code/Game/hud/XHudItemSet.h"
#include "Code/Game/hud/XHudScriptWnd.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWGeoFile;
class KWTrigger;
class XItem;

struct XHudMarker {
    int32_t kind = 0;
    uint8_t onScreen = 0;
    float screenX = 0, screenY = 0;
    XItem* item = nullptr;
    KWTrigger* trigger = nullptr;
    KWVector offset{0, 0, 0, 0};
    float scale = 0;
    float alpha = 0;
};

class XHudMarkerOverlay : public XHudScriptWnd {
public:
    static constexpr uint32_t kScript = 0x0400016f;
    static constexpr uint32_t kTextures[6] = {0x06000013, 0x06000014, 0x06000015, 0x0600001a, 0x0600001b, 0x0600001b};
    static constexpr float kReachSq = 5625.0f, kKeepSq = 6400.0f;
    // The detector upgrades: pickups, and the other detectable items.
    static constexpr HashCode kPickupDetector = 0x4800001f, kItemDetector = 0x48000020;

    explicit XHudMarkerOverlay(XHudScriptWnd** owner = nullptr);
    ~XHudMarkerOverlay() override;

    void Update() override;
    // True at once without markers; otherwise the alpha falls by 0.1 a call (not scaled
    // by the frame factor) and the overlay may go once it is below 0.
    bool CanClose() override;
    const char* GetName() override { return "Marker Overlay"; }
    void DrawExtra(KWViewWnd* view) override;

    void CollectTargets();
    void AgeMarkers();
    // A marker for the item (or, without one, the trigger) when it lies within 75 units
    // of the player item.
    void AddMarker(XItem* item, int32_t kind, const KWVector& offset, KWTrigger* trigger);
    // The screen positions of the markers' targets; called after the world is drawn.
    void ProjectMarkers();
    bool HasMarkers() const { return m_Markers.GetCount() > 0; }
    // The index of the item's (or trigger's) marker, -1 none.
    int32_t FindMarker(const void* target) const;

    GrowableArray<XHudMarker> m_Markers{0, 16};
    KWGeoFile* m_pHudFile = nullptr;

private:
    bool GetTargetPosition(const XHudMarker& marker, KWVector& out) const;
    // The targets that have a marker now.
    void CollectMarked();

    // Per frame: the world's items, and the targets with a marker.
    XHudItemSet m_LiveItems;
    // Set while Update runs: its two steps share one collection of the world's items.
    bool m_LiveItemsFresh = false;
    XHudItemSet m_Marked;
};
